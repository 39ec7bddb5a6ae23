// The PIN and account-password sheets on the test display, typed into with real key events.
#include "tests/support/WidgetTests.h"
#include "tests/support/X11TestSession.h"
#include "vault/ui/EncryptAccountPwdViewController.h"
#include "vault/ui/PINViewController.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;
using platform::testing::pumpFor;
using platform::testing::pumpUntil;

void ensureApplication() { platform::testing::ensureWidgetApplication("vault-sheets-ui-test"); }

// Hidden message boxes can still be among the top-level widgets, so visibility is checked as well
// as the type. Null means no alert is up, and the tests poll for both states.
QMessageBox* visibleAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The same word in two Unicode forms: é as one code point here, and as e plus a combining accent
// below. QString's == finds 4 and 5 characters and calls them different, so equality in the sheet
// has to come from normalizing.
const QString kNFC = QString::fromUtf8("caf\u00e9");
const QString kNFD = QString::fromUtf8("cafe\u0301");

class VaultSheetsTest : public ::testing::Test {
protected:
    // Its windows take the focus on the shared display: not while another test counts on it.
    platform::testing::X11SessionLock x11Lock_;
    void SetUp() override {
        if (!platform::testing::hasDisplay()) GTEST_SKIP() << "no X display";
        ensureApplication();
    }
    // Closes windows still up when an ASSERT ended a test early, then runs the event loop briefly
    // so they are gone before the lock is released for another test.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        pumpFor(30ms);
    }
};

// One row per sequence: the entries typed in order, what each entry leads to, and what is
// handed over at the end.
struct Typed {
    QString text;
    QString refusal;  // the alert's text when the entry is refused, else empty
};
// The sheet starts at step first and finishes with step final. handedOver is keyed by step;
// nullopt means the entries stop short of the end and no result may come.
struct SequenceCase {
    const char* what;
    int first;
    int final;
    std::vector<Typed> typed;
    std::optional<std::map<int, QString>> handedOver;
};

TEST_F(VaultSheetsTest, PinSheetCollectsEachSequenceAndRefusesContradictions) {
    // In the change case "1234" passes step 0 and is refused at step 1 as equal to it. "5678"
    // passes step 1, "5679" is refused at step 2 for not matching, and "5678" completes the map. A
    // create sequence starts at 1, so there is no current PIN to compare with.
    const std::vector<SequenceCase> cases = {
        {"unlock: one entry, never compared", 0, 0, {{"1234", {}}}, std::map<int, QString>{{0, "1234"}}},
        {"change: the current PIN again at step 1, a mismatch at step 2",
         0,
         2,
         {{"1234", {}}, {"1234", "不能和原来的相同"}, {"5678", {}}, {"5679", "两次输入的不一样"}, {"5678", {}}},
         std::map<int, QString>{{0, "1234"}, {1, "5678"}, {2, "5678"}}},
        {"create: the first entry is never compared",
         1,
         2,
         {{"1234", {}}, {"1234", {}}},
         std::map<int, QString>{{1, "1234"}, {2, "1234"}}},
        {"NFC and NFD count as equal and the typed form is handed over",
         1,
         2,
         {{kNFC, {}}, {kNFD, {}}},
         std::map<int, QString>{{1, kNFC}, {2, kNFD}}},
        {"change: a new PIN equal to the current one in another normal form",
         0,
         2,
         {{kNFC, {}}, {kNFD, "不能和原来的相同"}},
         std::nullopt},
    };
    int shot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* sheet = new PINViewController(c.first);
        sheet->setFinalStep(c.final);
        // The handlers write to these by reference, so the sheet has to be deleted before the loop
        // body ends.
        int results = 0, cancels = 0;
        std::map<int, QString> handed;
        sheet->resultHandler = [&](std::map<int, QString> entries) {
            ++results;
            handed = entries;
        };
        sheet->cancelHandler = [&] { ++cancels; };
        sheet->show();
        ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
        for (const auto& entry : c.typed) {
            const int step = sheet->step();
            // Each entry waits for its step to be fully shown, so no keys are typed while the step
            // is still fading in.
            ASSERT_TRUE(pumpUntil([&] { return sheet->stepOpacity() > 0.99; }));
            sheet->pinField()->setFocus();
            // Typed with key events where the test keyboard has the letters; set directly otherwise.
            const bool ascii =
                std::all_of(entry.text.begin(), entry.text.end(), [](QChar c) { return c.unicode() < 128; });
            if (!ascii) {
                sheet->pinField()->setText(entry.text);
                QTest::keyClick(sheet->pinField(), Qt::Key_Return);
            } else {
                QTest::keyClicks(sheet->pinField(), entry.text);
                QTest::keyClick(sheet->pinField(), Qt::Key_Return);
            }
            if (!entry.refusal.isEmpty()) {
                // A refusal must change nothing but the alert: the step number and the typed text
                // are both compared with what they were before Return.
                QMessageBox* box = nullptr;
                ASSERT_TRUE(pumpUntil([&] { return (box = visibleAlert()) != nullptr; }))
                    << "step " << sheet->step() << " field '" << sheet->pinField()->text().toStdString() << "'";
                EXPECT_EQ(box->text(), entry.refusal);
                EXPECT_EQ(sheet->step(), step) << "a refused entry keeps the step";
                EXPECT_EQ(sheet->pinField()->text(), entry.text) << "and stays in the field";
                box->buttons().first()->click();
                ASSERT_TRUE(pumpUntil([&] { return visibleAlert() == nullptr; }, 5s)) << "the alert closes";
                // keyClicks adds to what the field holds, so the refused text has to go before the
                // next entry is typed.
                sheet->pinField()->clear();
            } else if (results == 0) {
                // Reached only while steps remain, because the last accepted entry has already
                // raised results to 1. The field must be empty for the next step, and the wait
                // lets the new title and the fade settle before the screenshot.
                EXPECT_TRUE(sheet->pinField()->text().isEmpty());
                pumpUntil([&] {
                    return sheet->titleLabel()->text() == PinSequence::titleOf(sheet->step()) &&
                           sheet->stepOpacity() > 0.99;
                });
                // shot runs on across the cases, so no screenshot overwrites an earlier one.
                const QString shotName = QStringLiteral("vault-pin-%1").arg(++shot);
                platform::testing::saveWidget(*sheet, shotName);
            }
        }
        // Return with an empty field changes nothing.
        const int step = sheet->step();
        QTest::keyClick(sheet->pinField(), Qt::Key_Return);
        EXPECT_EQ(sheet->step(), step);
        if (c.handedOver) {
            // Checked after the extra Return above, so a count of 1 also shows that the empty
            // entry did not hand the result over again.
            EXPECT_EQ(results, 1);
            EXPECT_EQ(handed, *c.handedOver);
            EXPECT_TRUE(sheet->isVisible()) << "the presenter dismisses the sheet";
        } else {
            EXPECT_EQ(results, 0);
        }
        // Cancel dismisses first, then calls only the cancel closure.
        bool hiddenWhenCancelled = false;
        // Replaces the first handler to record whether the sheet was already hidden at the moment
        // of the call; checking after the click could not show the order.
        sheet->cancelHandler = [&] {
            ++cancels;
            hiddenWhenCancelled = !sheet->isVisible();
        };
        const int resultsBefore = results;
        QTest::mouseClick(sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        // Both handlers add to the same counter, so 1 also proves that cancel was not called
        // during the entries.
        EXPECT_EQ(cancels, 1);
        EXPECT_TRUE(hiddenWhenCancelled);
        EXPECT_EQ(results, resultsBefore);
        delete sheet;
    }
}

TEST_F(VaultSheetsTest, PinSheetShowsTheTitleOfItsFirstStep) {
    // Step 3 lies past the last titled step and gives an empty title. The sheets are never shown,
    // so the title has to be set by the constructor.
    for (const auto& [step, title] : std::vector<std::pair<int, QString>>{
             {0, "输入当前PIN:"}, {1, "输入新的PIN:"}, {2, "再次输入新PIN:"}, {3, ""}}) {
        PINViewController sheet(step);
        EXPECT_EQ(sheet.titleLabel()->text(), title);
        EXPECT_EQ(sheet.pinField()->echoMode(), QLineEdit::Password);
    }
}

TEST_F(VaultSheetsTest, PasswordSheetNamesTheAccountAndHandsOverOnlyAPassword) {
    // Without an account the sheet falls back to its default prompt; with one, the address is
    // placed inside the text.
    EncryptAccountPwdViewController anonymous(std::nullopt);
    EXPECT_EQ(anonymous.infoLabel()->text(), QString::fromUtf8(EncryptAccountPwdViewController::kDefaultPrompt));

    EncryptAccountPwdViewController sheet(std::string("a@example.com"));
    EXPECT_EQ(sheet.infoLabel()->text(), QStringLiteral("请输入当前帐号(a@example.com)的*登录*密码:"));
    // A list rather than a single value, so that an unwanted extra call would show as an extra
    // element.
    std::vector<QString> handed;
    int cancels = 0;
    sheet.resultHandler = [&](QString password) { handed.push_back(password); };
    sheet.cancelHandler = [&] { ++cancels; };
    sheet.show();
    ASSERT_TRUE(pumpUntil([&] { return sheet.isVisible(); }));
    sheet.pwdTextField()->setFocus();
    QTest::keyClick(sheet.pwdTextField(), Qt::Key_Return);
    EXPECT_TRUE(handed.empty()) << "an empty password is ignored";
    // The space is part of the password and must arrive untouched, neither trimmed nor split.
    QTest::keyClicks(sheet.pwdTextField(), "secret pw");
    QTest::keyClick(sheet.pwdTextField(), Qt::Key_Return);
    EXPECT_EQ(handed, std::vector<QString>{"secret pw"});
    // Calls the slot directly instead of clicking the button. The sheet must then be hidden and
    // its field empty, so no typed password stays behind in it.
    sheet.cancelClicked();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(sheet.pwdTextField()->text().isEmpty());
}

}  // namespace
}  // namespace tessaly::test
