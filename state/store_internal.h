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

// The string keys of what the store says: notices, the call's state, the settings sheet's status.
inline const QString keyConnecting = QStringLiteral("正在连接");
inline const QString keyEnding = QStringLiteral("正在结束");
inline const QString keyReviewing = QStringLiteral("正在回顾");
inline const QString keyReviewInterrupted = QStringLiteral("回顾中断，下次打开时重试");
inline const QString keyOfflineEmpty = QStringLiteral("连不上 Wrenfal，请检查网络后重试");
inline const QString keyOfflineWithHistory = QStringLiteral("连不上 Wrenfal，可以先看看从前的谈话");
inline const QString keyReconnecting = QStringLiteral("正在重新连接");
inline const QString keyNameNotSaved = QStringLiteral("无法保存称呼");
inline const QString keyNotReady = QStringLiteral("服务还没有准备好");
inline const QString keyMicrophoneRefused = QStringLiteral("请在系统设置中允许麦克风访问");
inline const QString keyNoMicrophone = QStringLiteral("未找到麦克风");
inline const QString keyCannotSaveCall = QStringLiteral("无法保存这次谈话，请检查存储空间");
inline const QString keyConnectionLost = QStringLiteral("连接中断，交谈可能未完成");
inline const QString keyOfflineCallKept = QStringLiteral("连不上 Wrenfal，这次交谈已保存");
inline const QString keyVoicesNotLoaded = QStringLiteral("无法读取音色列表");
inline const QString keyLibraryMissing = QStringLiteral("找不到谈话记录的文件夹");
inline const QString keyInCall = QStringLiteral("通话中的谈话不能删除");
inline const QString keyUnderReview = QStringLiteral("正在回顾这次谈话，稍后才能删除");
inline const QString keyNotTrashed = QStringLiteral("无法把这次谈话移到废纸篓");
inline const QString keyMicrophoneGone = QStringLiteral("所选的麦克风不在了，改用系统默认");
inline const QString keyNoTrashOnDisk = QStringLiteral("这次谈话所在的磁盘没有废纸篓，没有删除");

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
