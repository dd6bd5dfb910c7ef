#pragma once

#include "state/store_platform.h"

#include <QFuture>
#include <memory>

namespace wrenfal {

namespace rtc {
class MediaEngine;
}

// Call sessions over the real voice session, all sharing `engine`. Without an
// engine, or on an event loop that cannot run GStreamer's callbacks, every
// call closes at once as lost, and the reason is logged.
CallSessionFactory voiceCallSessions(std::shared_ptr<rtc::MediaEngine> engine);

// The microphone check of the voice session.
MicrophonePermission voiceMicrophonePermission();

// The sound server's capture sources, as the microphone check sees them.
MicrophoneSources voiceMicrophoneSources();

// The platform of the real program: GStreamer's engine (started, and its DTLS
// certificate made, on a worker thread at once), the microphone check and
// timer sleeps.
StorePlatform voicePlatform();

// The same over an engine that becomes ready when `engine` finishes (null: none could start).
// A call waits for it without blocking; a session is made only from a finished engine.
StorePlatform voicePlatformOver(QFuture<std::shared_ptr<rtc::MediaEngine>> engine);

} // namespace wrenfal
