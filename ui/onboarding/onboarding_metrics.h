#pragma once

// The figures of the three onboarding pages, as plain functions of the page size and of time, so that
// the views and their tests share one definition.

#include "prefs/language.h"

#include <QSizeF>
#include <QtGlobal>

namespace wrenfal::Onboarding {

// The continue hint on all three pages.
inline constexpr qreal hintFontSize = 15;

// Language page.
inline constexpr double languageCycleSeconds = 4;
inline constexpr qreal greetingPadding = 24; // left and right of the greeting

struct ChooseLanguageMetrics {
    qreal greetingSize = 0;
    qreal hintSpacing = 0; // between the greeting and the hint

    bool operator==(const ChooseLanguageMetrics&) const = default;
};
ChooseLanguageMetrics chooseLanguageMetrics(QSizeF page);

// The language shown `seconds` after the page appeared: English first, switching every 4 s.
WrenfalLanguage shownLanguage(double seconds);
// Opacity of the greeting column: a smoothstep fade in over the first 0.72 s of each language's 4 s and
// out over the last 0.72 s; 1 throughout with reduce motion.
qreal greetingOpacity(double seconds, bool reduceMotion);

// Name page.
inline constexpr qreal nameFontSize = 16;
inline constexpr qreal nameFieldPadding = 10; // above and below the field's text
inline constexpr qreal nameSpacing = 16;      // between the column's elements
inline constexpr qreal nameHintMinHeight = 44;
inline constexpr qreal noticeFontSize = 13;
inline constexpr qreal dimmedOpacity = 0.35;
inline constexpr int nameFocusDelayMs = 80;

qreal nameColumnWidth(qreal pageWidth);

// Intro page.
inline constexpr qreal introTitleSize = 24;
inline constexpr qreal introTitleTracking = -0.96;
inline constexpr qreal introTextMaxHeight = 220;
inline constexpr qreal introHintMinHeight = 52;
inline constexpr qreal skipFontSize = 14;
inline constexpr qreal skipMinWidth = 48;
inline constexpr qreal skipMinHeight = 44;
inline constexpr double introTextSeconds = 0.68;
inline constexpr qreal introTextDrop = 6; // the new text starts this far below its place

struct IntroMetrics {
    qreal bodySize = 0;
    qreal headingSize = 0;
    qreal sproutSize = 0;
    qreal textWidth = 0;
    qreal titleTop = 0;      // space above the product name
    qreal titleBottom = 0;   // space below it
    qreal textPadding = 0;   // above and below the text block
    qreal headingBottom = 0; // below the heading
    qreal paragraphGap = 0;  // above every paragraph after the first
    qreal lineGap = 0;       // extra space between the lines of a paragraph
    qreal hintBottom = 0;    // below the continue hint
    qreal skipTop = 0;       // the skip button's inset from the top
    qreal skipRight = 0;     // and from the right

    bool operator==(const IntroMetrics&) const = default;
};
IntroMetrics introMetrics(QSizeF page);

// The intro text's animation progress (0 hidden, 1 in place) `seconds` after the scene appeared: the
// timing curve (0.32, 0, 0.16, 1) over 0.68 s.
qreal introTextProgress(double seconds);

} // namespace wrenfal::Onboarding
