#pragma once

// Notices (the footer's line, the settings status line, the name page's notice) are spoken by screen
// readers on their own, without the focus going there: a marked widget is exposed as an alert, the
// role that AT-SPI readers announce when it appears.

class QWidget;

namespace wrenfal {

// Marks `notice` as a notice. Its accessible name is its accessible name when set, else a label's text.
// Call before the widget is first shown.
void markAsNotice(QWidget& notice);

// Has a shown notice spoken again, after its text changed without it hiding first.
void announceNotice(QWidget& notice);

} // namespace wrenfal
