#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tessaly {

// Qt's own texts (standard buttons, the file dialog, the edit menus of text fields) in the user's
// language: Debian's qtbase_<locale>.qm for the locale, else the Chinese one, since the program's
// own texts are Chinese. Installed into the application while the answer lives; none when neither
// catalog is installed (then Qt speaks English).
std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace tessaly
