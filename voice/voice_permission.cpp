#include "voice_permission.h"

#include "voice/rtc/capture_devices.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace wrenfal {

QCoro::Task<VoicePermission::Value> VoicePermission::request() {
    const bool present = co_await QtConcurrent::run([] { return rtc::hasMicrophone(); });
    co_return present ? granted : denied;
}

} // namespace wrenfal
