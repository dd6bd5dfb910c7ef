#pragma once

// The application's look: a warm paper surface, near-black inks, a family of greys, one serif font role
// for every text, and the widest a text column may grow. Every screen takes its colours and font here.

#include <QColor>
#include <QFont>
#include <QLatin1StringView>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

namespace wrenfal::PaperTheme {

inline constexpr QColor paper{254, 253, 249};
// The same paper colour, for the native window background.
inline constexpr QColor paperWindowColor{254, 253, 249};
inline constexpr QColor ink{23, 22, 18};
inline constexpr QColor orbInk{22, 21, 17};
inline constexpr QColor circleBg{24, 23, 19};
inline constexpr QColor dotNormal{35, 34, 31};
inline constexpr QColor dotActiveText{17, 17, 17};
inline constexpr QColor introBody{81, 78, 70};
inline constexpr QColor noticeText{93, 91, 85};
inline constexpr QColor settingsMuted{98, 95, 86};
inline constexpr QColor stateText{102, 99, 94};
inline constexpr QColor muted{104, 101, 93};
inline constexpr QColor advanceText{113, 110, 102};
inline constexpr QColor unrelatedText{130, 126, 117};
inline constexpr QColor subtleStroke{146, 143, 135};
inline constexpr QColor timelineLine{182, 179, 169};
inline constexpr QColor settingsRule{222, 219, 211};

// Points (device-independent pixels).
inline constexpr qreal maxContentWidth = 580;

// max(min(value, max), min): unlike std::clamp, defined (it yields min) when min > max.
constexpr qreal clamp(qreal value, qreal min, qreal max) {
    return std::max(std::min(value, max), min);
}

// The optional font file shipped with the application; its faces are registered once per process.
inline constexpr QLatin1StringView fontFileName{"PaperSerif.otf"};

// Family order: Latin in the first face present, Chinese from the first CJK face present.
QStringList fontFamilies();

// The serif font at `size` points (device-independent pixels). The first call registers the font file.
QFont ctFont(qreal size);
// The same font, as the widgets take it.
QFont serif(qreal size);

} // namespace wrenfal::PaperTheme
