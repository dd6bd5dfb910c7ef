/*
 * Lays out one sample text at ten font sizes and runs four date formatters on a fixed timestamp,
 * throwing every result away, since the work itself is the purpose.
 */
#include "ui/garden_warmup.h"

#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"
#include "prefs/date_formatter.h"

using namespace Qt::StringLiterals;

namespace wrenfal {

void warmGardenText(WrenfalLanguage language) {
    // The tree's labels, the timeline, the branch name, the title and the article.
    for (const qreal size : {12.0, 13.0, 14.0, 15.0, 17.0, 18.0, 22.0, 23.0, 24.0, 25.0}) {
        // Only the sizes listed above are warmed, so a size newly used in the garden belongs in
        // that list too.
        const WrappedText sample(u"Wrenfal 花园 2024年3月1日 00:20 · 0123456789"_s, PaperTheme::ctFont(size),
                                 200);
        (void)sample.height();
    }
    const QString at = u"2024-03-01T00:20:00.000Z"_s;
    (void)WrenfalDateFormatter::timelineNormalLabel(at, language);
    (void)WrenfalDateFormatter::timelineCoarseLabel(at, language);
    (void)WrenfalDateFormatter::originString(at, language);
    (void)WrenfalDateFormatter::fullDateTime(at, language);
}

} // namespace wrenfal
