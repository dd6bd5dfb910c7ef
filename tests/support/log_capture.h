/*
 * Diverts Qt's log messages into in-memory lists through one process-wide message handler.
 * Captures may nest: each links to the one that was current before it, and a message goes only to
 * the innermost. They must therefore end in the reverse order of their creation. One static mutex
 * guards both that chain and the lists, so a test can read while other threads log.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace wrenfal::testing {

// Collects what is logged while it exists, from whichever thread logs it, each message as
// "category: text". What it collects is not printed.
class LogCapture {
public:
    LogCapture() {
        std::lock_guard guard(lock_);
        outer_ = current_;
        current_ = this;
        // For a nested capture the previous handler is handle() itself, so putting it back leaves
        // the outer capture collecting.
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        std::lock_guard guard(lock_);
        qInstallMessageHandler(previous_);
        current_ = outer_;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList all() const { return read(all_); }
    QStringList critical() const { return read(critical_); }
    QStringList warnings() const { return read(warnings_); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard guard(lock_);
        // A thread can be waiting for the lock while the outermost capture ends; it then finds no
        // current one.
        if (current_ == nullptr)
            return;
        const QString line = QString::fromUtf8(context.category) + QStringLiteral(": ") + message;
        current_->all_.append(line);
        if (type == QtCriticalMsg)
            current_->critical_.append(line);
        else if (type == QtWarningMsg)
            current_->warnings_.append(line);
    }
    QStringList read(const QStringList& lines) const {
        std::lock_guard guard(lock_);
        return lines;
    }

    static inline std::mutex lock_;
    static inline LogCapture* current_ = nullptr;
    LogCapture* outer_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QStringList all_;
    QStringList critical_;
    QStringList warnings_;
};

} // namespace wrenfal::testing
