#pragma once

// The footer's round talk button: a dark disc with a white icon above its label. The disc alone grows a
// little while the pointer is over the enabled button.

#include "paper/animated_value.h"
#include "paper/frame_clock.h"
#include "paper/painted_button.h"
#include "prefs/language.h"
#include "state/wrenfal_screen.h"

#include <QFont>
#include <QRectF>

namespace wrenfal {

enum class TalkButtonIcon { bars, square };

// The white square while a call can be ended or has ended, the five bars otherwise.
TalkButtonIcon talkButtonIcon(WrenfalTalkButtonMode mode);

// The button's label in `language`; empty for `hidden`.
QString talkButtonLabel(WrenfalTalkButtonMode mode, WrenfalLanguage language);

class TalkButton : public PaintedButton {
public:
    static constexpr double hoverScale = 1.08;
    static constexpr EasingTiming hoverTiming{EasingCurve::easeOut, 0, 0.2};

    explicit TalkButton(FrameClock& clock, QWidget* parent = nullptr);

    void setMode(WrenfalTalkButtonMode mode);
    WrenfalTalkButtonMode mode() const { return mode_; }
    TalkButtonIcon icon() const { return talkButtonIcon(mode_); }

    // 50 in compact windows, else 62; the gap under the disc follows the same switch.
    void setCompactHeight(bool compact);
    qreal discDiameter() const { return compact_ ? 50 : 62; }
    qreal labelSpacing() const { return compact_ ? 5 : 13; }

    static QFont labelFont();

    // The disc, its icon and the label sit in the content box; the margin around it leaves room for the
    // enlarged disc. The footer lays out the content box.
    int contentMargin() const;
    QSizeF contentSize() const;
    QRectF contentRect() const;
    // The disc at rest, in widget coordinates.
    QRectF discRect() const;
    QRectF labelRect() const;

    // The disc's scale now (1 at rest).
    double discScale() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override;
    void changeEvent(QEvent* event) override;

private:
    void retarget();
    void onFrame(FrameTime time);
    qreal labelWidth() const;

    FrameClock& clock_;
    FrameSubscription frames_;
    WrenfalTalkButtonMode mode_ = WrenfalTalkButtonMode::newStory;
    bool compact_ = false;
    AnimatedValue scale_{1};
};

} // namespace wrenfal
