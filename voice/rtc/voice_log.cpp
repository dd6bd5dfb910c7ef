#include "voice/rtc/voice_log.h"

namespace wrenfal {

Q_LOGGING_CATEGORY(voiceLog, "org.wrenfal.Wrenfal.voice")

} // namespace wrenfal
