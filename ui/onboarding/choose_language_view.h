#pragma once

// The first page: the greeting alternates between English and Simplified Chinese, and touching the
// window anywhere picks the language showing when the touch began. For the keyboard and screen readers
// each language is a button named by its greeting: Return or Space picks the focused one.

#include "paper/frame_clock.h"
#include "prefs/language.h"

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

namespace wrenfal {

class ReduceMotion;

class ChooseLanguageView : public QWidget {
public:
    using OnSelect = std::function<void(WrenfalLanguage)>;

    // The page's time starts now, on `clock`. Sizes follow `window` (the window's content) when given,
    // else the page itself.
    ChooseLanguageView(FrameClock& clock, const ReduceMotion& reduceMotion, OnSelect onSelect,
                       const QWidget* window = nullptr, QWidget* parent = nullptr);
    ~ChooseLanguageView() override;

    // As of the last frame.
    WrenfalLanguage shownLanguage() const;
    qreal columnOpacity() const;
    std::optional<WrenfalLanguage> pressedLanguage() const { return pressedLanguage_; }
    // The keyboard's choices, in Tab order.
    QAbstractButton* choice(WrenfalLanguage language) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double secondsAt(FrameTime time) const;
    void onFrame(FrameTime time);
    void touch();
    void select();
    void choose(WrenfalLanguage language);
    void pin(std::optional<WrenfalLanguage> language);

    FrameClock& clock_;
    FrameSubscription frames_;
    const ReduceMotion& reduceMotion_;
    OnSelect onSelect_;
    FrameTime startDate_;
    FrameTime shownAt_; // the last frame's time
    std::optional<WrenfalLanguage> pressedLanguage_;
    std::optional<WrenfalLanguage> pinnedLanguage_; // the choice the keyboard moved to
    std::array<QAbstractButton*, 2> choices_;
    const QWidget* window_; // outlives the page (it is an ancestor), or null
};

} // namespace wrenfal
