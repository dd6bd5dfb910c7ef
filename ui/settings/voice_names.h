#pragma once

// How voice identifiers read on the settings sheet.

#include <QString>

namespace wrenfal {

// An option of the voice picker: the first character upper-cased, the rest as it is.
QString voiceOptionTitle(const QString& voice);

// The voice shown without a picker: each word's first letter upper-cased, its other letters lower-cased.
QString voicePlainTitle(const QString& voice);

} // namespace wrenfal
