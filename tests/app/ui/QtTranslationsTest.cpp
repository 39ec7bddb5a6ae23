// Qt's own texts in a Chinese interface. The program runs with LANG=zh_CN.UTF-8 here.
#include "app/QtTranslations.h"
#include "tests/support/WidgetTests.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly {
namespace {

// Builds a new button box on each call, because the standard texts are looked up through the
// translators installed at that moment. The text can carry an & for the mnemonic, which the
// callers remove.
QString buttonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return box.button(which)->text();
}

// The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr. Only
// the start of the text is compared, since Qt can append a tab and the key combination to it.
bool editMenuHas(const QString& text) {
    QLineEdit edit;
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    for (const QAction* action : menu->actions()) {
        if (action->text().startsWith(text)) return true;
    }
    return false;
}

TEST(QtTranslationsTest, QtsTextsFollowTheSystemLocaleAndElseAreChinese) {
    // German must give "Abbrechen" where the fallback gives "取消", which shows that the locale
    // passed in is used and that Chinese is not simply fixed.
    const struct {
        const char* what;
        QLocale locale;
        const char* ok;
        const char* cancel;
    } cases[] = {
        {"the system locale, zh_CN", QLocale::system(), "确定", "取消"},
        {"English falls back to Chinese", QLocale(QLocale::English, QLocale::UnitedStates), "确定", "取消"},
        {"a language Qt has a catalog for", QLocale(QLocale::German, QLocale::Germany), "OK", "Abbrechen"},
        {"a language without a catalog falls back to Chinese", QLocale(QLocale::Tongan), "确定", "取消"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The translator lives for one pass of the loop. Qt removes a translator when it is
        // destroyed, so each case starts without the catalog of the one before.
        const auto translator = installQtTranslations(c.locale);
        ASSERT_TRUE(translator) << "qt6-translations-l10n is not installed";
        EXPECT_EQ(buttonText(QDialogButtonBox::Ok).remove('&'), QString::fromUtf8(c.ok));
        EXPECT_EQ(buttonText(QDialogButtonBox::Cancel).remove('&'), QString::fromUtf8(c.cancel));
    }
    EXPECT_EQ(buttonText(QDialogButtonBox::Cancel).remove('&'), QStringLiteral("Cancel"))
        << "the catalog goes with the translator";
}

TEST(QtTranslationsTest, TheTextFieldsEditMenuIsChinese) {
    // The translator has to stay in scope until the menus are built, because its texts go when it
    // does.
    const auto translator = installQtTranslations();
    ASSERT_TRUE(translator);
    EXPECT_TRUE(editMenuHas(QStringLiteral("全选")));
    EXPECT_FALSE(editMenuHas(QStringLiteral("Select All")));
}

// The file dialog of "从文件添加...": its labels and buttons (a picture of it goes to
// build/test-screens/).
TEST(QtTranslationsTest, TheFileDialogIsChinese) {
    const auto translator = installQtTranslations();
    ASSERT_TRUE(translator);
    QFileDialog dialog(nullptr, QStringLiteral("从文件添加..."));
    // A native dialog would have no Qt labels and buttons to search, and its texts would not come
    // from Qt's catalog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(640, 420);
    dialog.show();
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
    // Joined into one string, so that a single search covers the labels and buttons together and a
    // failure prints them all.
    const QString joined = texts.join('|');
    EXPECT_TRUE(joined.contains(QStringLiteral("文件名"))) << joined.toStdString();
    EXPECT_TRUE(joined.contains(QStringLiteral("取消"))) << joined.toStdString();
    EXPECT_FALSE(joined.contains(QStringLiteral("File name"))) << joined.toStdString();
    EXPECT_FALSE(joined.contains(QStringLiteral("Cancel"))) << joined.toStdString();
    platform::testing::saveWidget(dialog, "qt-file-dialog-zh");
}

}  // namespace
}  // namespace tessaly
