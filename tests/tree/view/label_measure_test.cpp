#include "paper/paper_theme.h"
#include "tree/view/label_measure.h"

#include <QFontMetricsF>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace wrenfal {
namespace {

// The real label font, at both label sizes: what the layout's boxes are made of.
TEST(LabelMeasure, ALineIsAsWideAsItsTextAndWrappedLinesStandAtOnePointFourFiveTimesThePitch) {
    for (const qreal size : {15.0, 18.0}) {
        SCOPED_TRACE(size);
        const QFontMetricsF metrics(PaperTheme::ctFont(size));
        const qreal pitch = metrics.lineSpacing();
        const LabelSize one = measureLabelText("记忆 and work", size, 8 * size);
        EXPECT_EQ(one.width, std::ceil(metrics.horizontalAdvance(QStringLiteral("记忆 and work"))));
        EXPECT_LT(one.width, 8 * size);
        EXPECT_EQ(one.height, std::ceil(pitch));

        // Lines of Chinese at the compact width: a gap of 0.45 pitch between each two.
        const std::string long_ = "我们今天谈到了工作与家庭之间的边界以及睡眠";
        const QString title = QString::fromStdString(long_);
        const LabelSize wrapped = measureLabelText(long_, size, 4.4 * size);
        EXPECT_EQ(wrapped.width, std::ceil(4.4 * size));
        const int lines = labelText(title, size, 4.4 * size).lineCount();
        EXPECT_GE(lines, 3);
        EXPECT_EQ(wrapped.height, std::ceil(lines * pitch + (lines - 1) * 0.45 * pitch));
        EXPECT_EQ(wrapped.height, std::ceil(labelText(title, size, 4.4 * size).height()));
        // The underline of a hovered label draws in the same box.
        EXPECT_EQ(labelText(title, size, 4.4 * size, true).height(),
                  labelText(title, size, 4.4 * size).height());
        EXPECT_EQ(labelText(title, size, 4.4 * size, true).lineCount(), lines);
        // The set text gives the same box, at either width.
        for (const std::string& text : {std::string("记忆 and work"), long_}) {
            for (const double width : {4.4 * size, 8 * size}) {
                EXPECT_EQ(labelSize(labelText(QString::fromStdString(text), size, width), width),
                          measureLabelText(text, size, width));
            }
        }
    }
}

} // namespace
} // namespace wrenfal
