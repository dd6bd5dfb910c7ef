#include "ui/settings/voice_names.h"

namespace wrenfal {

QString voiceOptionTitle(const QString& voice) {
    if (voice.isEmpty()) {
        return voice;
    }
    // A character outside the basic plane is two code units; upper-case it whole.
    const qsizetype first = voice.at(0).isHighSurrogate() && voice.size() > 1 ? 2 : 1;
    return voice.left(first).toUpper() + voice.mid(first);
}

QString voicePlainTitle(const QString& voice) {
    QString result = voice.toLower();
    bool wordStart = true;
    for (qsizetype index = 0; index < result.size(); ++index) {
        const QChar c = result.at(index);
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            result[index] = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

} // namespace wrenfal
