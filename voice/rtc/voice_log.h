#pragma once

// The one logging category of calls, shared by the media engine and the session that starts it.

#include <QLoggingCategory>

namespace wrenfal {

Q_DECLARE_LOGGING_CATEGORY(voiceLog)

} // namespace wrenfal
