#include "paper/paper_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <mutex>

using namespace Qt::StringLiterals;

namespace wrenfal::PaperTheme {
namespace {

// Looks for the font file beside the executable. A missing or unreadable file is not an error: the
// families below still apply.
void registerFontFileOnce() {
    // Fonts can only be registered once the GUI application exists; until then, keep the chance.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(fontFileName);
        if (QFile::exists(path)) {
            QFontDatabase::addApplicationFont(path);
        }
    });
}

// Qt sizes fonts in typographic points; the look is specified in device-independent pixels.
qreal logicalDpi() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            return screen->logicalDotsPerInchY();
        }
    }
    return 96;
}

} // namespace

QStringList fontFamilies() {
    // Noto Serif stands in for Georgia where Georgia is not installed; the SC face is named explicitly
    // because the CJK default picks Japanese glyph forms.
    return {u"Georgia"_s, u"Noto Serif"_s, u"Noto Serif CJK SC"_s, u"Source Han Serif SC"_s};
}

QFont ctFont(qreal size) {
    registerFontFileOnce();
    QFont font;
    font.setFamilies(fontFamilies());
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(size * 72.0 / logicalDpi());
    return font;
}

QFont serif(qreal size) {
    return ctFont(size);
}

} // namespace wrenfal::PaperTheme
