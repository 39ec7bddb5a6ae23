/*
 * Loads one Qt base catalog, the one for the given locale or else the Chinese one, and installs it
 * into the application; the caller owns the result and so decides how long it applies.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <spdlog/spdlog.h>

namespace tessaly {

std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // English needs no catalog, but the interface around Qt's texts is Chinese.
    const bool found = (locale.language() != QLocale::English && locale.language() != QLocale::C &&
                        translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) ||
                       translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                                        QStringLiteral("_"), folder);
    if (!found) {
        spdlog::warn("Start-up: Qt's translations are not installed (qt6-translations-l10n); its texts stay English");
        return nullptr;
    }
    // The application doesn't take ownership, and a QTranslator removes itself when destroyed, so
    // dropping the returned pointer takes the texts away again.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace tessaly
