#pragma once

// The call screen: a breathing orb of ink dots that swells with the voice, above the call's state text, and
// beside it the mute control (also the key M). While muted the orb is drawn in faded ink, and a note under
// the state text says so.

#include "paper/frame_clock.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;

namespace wrenfal {

class ReduceMotion;

inline constexpr int orbDotCount = 5200;
// The orb is drawn in a square of this many units, scaled to its canvas.
inline constexpr double orbUnits = 620;
// The farthest a dot's far edge gets from the orb's centre, in orb units: at full voice and breath the
// radius scale is 174, a dot's radius at most 1.2 times that, and a dot 7 units wide.
inline constexpr double orbReach = 1.2 * 174 + 7;
// Points between the orb and the state text.
inline constexpr qreal callViewSpacing = 12;

// Side of the orb's square canvas for the space offered: min(0.85 W, 0.48 H, 310).
qreal orbSide(QSizeF area);

// How strongly the orb should swell for an audio level: 1 - e^(-6 level), 0 for negative levels.
double orbTarget(double level);

// One step of the orb's smoothing after `dtSeconds` (clamped to [0, 0.1]): rising towards `target` with a
// time constant of 0.25 s, falling with 0.6 s.
double orbSmoothedPower(double power, double target, double dtSeconds);

// The radius scale R at power p and t seconds: it swells by up to 50 units with the voice and breathes by
// 6 units with a period of pi seconds.
double orbRadiusScale(double power, double t);

// Dot i of the orb in orb units: the top-left corner of its square and its opacity.
struct OrbDot {
    QPointF topLeft;
    double opacity = 0;

    bool operator==(const OrbDot&) const = default;
};
OrbDot orbDot(int i, double radiusScale, double t);

// The orb's ink opacity while the microphone is muted.
inline constexpr double mutedOrbOpacity = 0.38;

// Fills the orb's 5,200 dots into `canvas` (a square), the ink at `inkOpacity`.
void paintOrb(QPainter& painter, const QRectF& canvas, double power, double t, double inkOpacity = 1);

class MuteButton;

class VoiceCallView : public QWidget {
public:
    // `levelProvider` is asked for the current audio level once per frame.
    VoiceCallView(std::function<float()> levelProvider, FrameClock& clock, const ReduceMotion& reduceMotion,
                  QWidget* parent = nullptr);

    QString statusText() const { return statusText_; }
    void setStatusText(const QString& text);
    // A smaller line under the state text; empty for none.
    QString noteText() const { return noteText_; }
    void setNoteText(const QString& text);

    // The mute control shows `muted`; pressing it, or M, asks `onMuteRequest` for the other state.
    bool muted() const { return muted_; }
    void setMuted(bool muted);
    void setMuteRequestHandler(std::function<void(bool muted)> onMuteRequest);
    // The control's accessible names for muting and unmuting.
    void setMuteNames(const QString& mute, const QString& unmute);
    MuteButton* muteButton() const { return muteButton_; }

    // The power the orb is drawn with: the smoothed one, or 0 with reduce motion on.
    double drawnPower() const;
    // Seconds since the view was created, at the last frame.
    double orbTime() const { return orbTime_; }

    // Where the orb and the state text sit in the view.
    QRectF orbRect() const;
    QRectF statusRect() const;
    QRectF noteRect() const;
    QRectF muteRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrameRequest();
    void onFrame(FrameTime time);
    qreal statusHeight() const;
    void requestMute(bool muted);

    std::function<float()> levelProvider_;
    FrameClock& clock_;
    FrameSubscription frames_;
    const ReduceMotion& reduceMotion_;
    QString statusText_;
    QString noteText_;
    bool muted_ = false;
    MuteButton* muteButton_;
    std::function<void(bool)> onMuteRequest_;

    FrameTime startDate_;
    FrameTime lastFrame_;
    double smoothedPower_ = 0;
    double orbTime_ = 0;
};

} // namespace wrenfal
