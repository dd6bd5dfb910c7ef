#pragma once

#include <QEventLoop>
#include <optional>
#include <qcoro/qcorotask.h>

namespace wrenfal::testing {

// Runs the event loop until the task is done. QCoro::waitFor wants a
// default-constructible result, which Result is not.
template <class T> T wait(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto finish = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = finish();
    if (!result)
        loop.exec();
    return std::move(*result);
}

} // namespace wrenfal::testing
