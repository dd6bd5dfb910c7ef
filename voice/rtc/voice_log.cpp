/*
 * Defines the logging category for calls, named from WRENFAL_APP_ID plus ".voice".
 */
#include "voice/rtc/voice_log.h"

namespace wrenfal {

Q_LOGGING_CATEGORY(voiceLog, WRENFAL_APP_ID ".voice")

} // namespace wrenfal
