/*
 * Puts the store into a known state, shows a root view over it and measures what was drawn. A test
 * makes its store before calling showRoot(), which takes the context of the current one. After a
 * change of screen, flush() has to run before widgets are looked at again.
 */
#include "shell_fixture.h"

#include <QApplication>
#include <QColor>

namespace wrenfal::testing {

RootView& ShellTest::showRoot(QSize size) {
    root_ = std::make_unique<RootView>(context());
    root_->resize(size);
    root_->show();
    flush();
    return *root_;
}

WrenfalStore& ShellTest::gardenStore() {
    saveName("Ada");
    addCall(10, 2, true, true);
    return startedStore();
}

WrenfalStore& ShellTest::welcomeStore() {
    saveName("Ada");
    return startedStore();
}

void ShellTest::flush() {
    // Sent explicitly, because ordinary event processing outside a running event loop can leave
    // deferred deletions waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
}

QRect geometryIn(const QWidget& child, const QWidget& ancestor) {
    return QRect(child.mapTo(&ancestor, QPoint(0, 0)), child.size());
}

// Both ends count: light pixels at 3, 4 and 6 give the runs {3, 2} and {6, 1}.
std::vector<LightRun> lightRuns(const QImage& image, int y, int x0, int x1) {
    std::vector<LightRun> runs;
    bool inRun = false;
    for (int x = x0; x <= x1; ++x) {
        const bool light = QColor(image.pixel(x, y)).lightness() > 128;
        if (light && !inRun) {
            runs.push_back({x, 0});
        }
        if (light) {
            ++runs.back().length;
        }
        inRun = light;
    }
    return runs;
}

} // namespace wrenfal::testing
