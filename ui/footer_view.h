#pragma once

// The footer under the welcome, garden and call screens: an optional notice (offline, with the address
// tried under it), an optional "End previous conversation" link and the talk button, in a centred column.

#include "paper/frame_clock.h"

#include <QRect>
#include <QWidget>

namespace wrenfal {

class PaperTextButton;
class PaperTextLabel;
class TalkButton;
class WrenfalStore;

class WrenfalFooterView : public QWidget {
public:
    WrenfalFooterView(WrenfalStore& store, FrameClock& clock, QWidget* parent = nullptr);

    // True in compact windows (height 650 or less): tighter insets and the smaller disc.
    void setCompactHeight(bool compact);
    bool compactHeight() const { return compact_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    PaperTextLabel& notice() const { return *notice_; }
    // Under the offline notice: the address that could not be reached.
    PaperTextLabel& serviceAddress() const { return *address_; }
    PaperTextButton& finishPreviousButton() const { return *finishPrevious_; }
    TalkButton& talkButton() const { return *talk_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QRect notice;
        QRect address;
        QRect finishPrevious;
        QRect talkContent; // the talk button's content box (the button has a margin around it)
        int height = 0;
    };
    Placement placementFor(int width) const;
    bool showsAddress() const;
    void readStore();
    void placeChildren();

    WrenfalStore& store_;
    bool compact_ = false;
    PaperTextLabel* notice_;
    PaperTextLabel* address_;
    PaperTextButton* finishPrevious_;
    TalkButton* talk_;
};

} // namespace wrenfal
