/*
 * Switches Qt's own texts between its Chinese catalogue and the built-in English by installing or
 * removing one translator. The installed_ flag tells both the next switch and the destructor
 * whether there is one to remove.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace wrenfal {

namespace {
Q_LOGGING_CATEGORY(lcTranslation, WRENFAL_APP_ID ".translation")
}

QtTranslation::~QtTranslation() {
    if (installed_)
        QCoreApplication::removeTranslator(&translator_);
}

void QtTranslation::follow(WrenfalLanguage language) {
    if (installed_) {
        QCoreApplication::removeTranslator(&translator_);
        installed_ = false;
    }
    if (language != WrenfalLanguage::zhCN)
        return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Without the catalogue installed_ stays false, and Qt's texts stay in English.
    if (!translator_.load(u"qt_zh_CN"_s, folder)) {
        qCWarning(lcTranslation, "Qt's Chinese catalogue is not in %s (qt6-translations-l10n)",
                  qPrintable(folder));
        return;
    }
    installed_ = QCoreApplication::installTranslator(&translator_);
}

} // namespace wrenfal
