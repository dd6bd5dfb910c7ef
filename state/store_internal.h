#pragma once

// What the store's own files share. Only state/store_*.cpp include it.

#include "state/wrenfal_store.h"

#include <QLoggingCategory>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal {

Q_DECLARE_LOGGING_CATEGORY(lcLibrary)

// Said while a call connects, and before the first call.
inline const QString keyConnecting = QStringLiteral("正在连接");

// A listing as the listing cache gives it: each summary shared with the cache.
using Listed = std::vector<std::shared_ptr<const CallSummary>>;

// The insight of `call` to open: the one asked for, else the first.
const InsightEntry* chosenInsight(const TimelineCall& call, const std::optional<std::string>& insightID);
const TimelineCall* timelineCall(const TreeSnapshot& tree, const std::string& conversation);

template <class Work> QFuture<std::invoke_result_t<Work>> WrenfalStore::onWorker(Work work) {
    return QtConcurrent::run(&worker_, std::move(work));
}

template <class Work>
QFuture<std::invoke_result_t<Work, ListingCache&>> WrenfalStore::withListing(Work work) {
    return onWorker([work = std::move(work), cache = &listingCache_]() mutable { return work(*cache); });
}

} // namespace wrenfal
