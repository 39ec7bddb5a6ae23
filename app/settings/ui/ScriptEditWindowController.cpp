/*
 * Runs a modal editor for the privacy rule script, working on the text box alone until the user
 * finishes. Loading, testing and the default text come from the AdvancePrivacyManager, which is
 * held by reference and must outlive the dialog. Only doneClicked writes a script back, and only
 * after testScript reports no error for that same text.
 */
#include "app/settings/ui/ScriptEditWindowController.h"

#include "capture/privacy/AdvancePrivacyManager.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

ScriptEditWindowController::ScriptEditWindowController(AdvancePrivacyManager& manager, QWidget* parent)
    : QDialog(parent), manager_(manager) {
    setObjectName(QStringLiteral("scriptEditor"));
    setWindowTitle(QStringLiteral("隐私规则"));
    setWindowModality(Qt::WindowModal);
    resize(560, 420);
    auto* layout = new QVBoxLayout(this);
    textEditView_ = new QPlainTextEdit(this);
    textEditView_->setObjectName(QStringLiteral("ruleText"));
    textEditView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Long script lines scroll sideways instead of wrapping, so each line on screen is one line of
    // the script.
    textEditView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(textEditView_, 1);
    errorLabelView_ = new QLabel(this);
    errorLabelView_->setObjectName(QStringLiteral("ruleError"));
    errorLabelView_->setWordWrap(true);
    errorLabelView_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    errorLabelView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(errorLabelView_);
    auto* buttons = new QHBoxLayout;
    luaLabel_ = new QLabel(this);
    luaLabel_->setObjectName(QStringLiteral("luaVersion"));
    buttons->addWidget(luaLabel_);
    buttons->addStretch(1);
    auto* revert = new QPushButton(QStringLiteral("恢复默认"), this);
    revert->setObjectName(QStringLiteral("ruleRevert"));
    auto* test = new QPushButton(QStringLiteral("测试"), this);
    test->setObjectName(QStringLiteral("ruleTest"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("ruleCancel"));
    auto* done = new QPushButton(QStringLiteral("完成"), this);
    done->setObjectName(QStringLiteral("ruleDone"));
    for (auto* b : {revert, test, cancel, done}) {
        // Push buttons in a QDialog are auto-default, so without this Enter pressed outside the
        // text box could trigger one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(revert, &QPushButton::clicked, this, &ScriptEditWindowController::revertDefault);
    connect(test, &QPushButton::clicked, this, &ScriptEditWindowController::testClicked);
    connect(cancel, &QPushButton::clicked, this, &ScriptEditWindowController::cancelClicked);
    connect(done, &QPushButton::clicked, this, &ScriptEditWindowController::doneClicked);
    // Comes last because it writes into the text box and both labels, which must exist by then.
    windowDidLoad();
}

// If the manager has no script, the editor opens empty.
void ScriptEditWindowController::windowDidLoad() {
    errorLabelView_->setText(QString());
    textEditView_->setPlainText(QString::fromStdString(manager_.scriptContent().value_or("")));
    luaLabel_->setText(QStringLiteral("lua:%1").arg(QString::fromStdString(manager_.luaVersion())));
}

// An empty optional from testScript means success, so a passing test also wipes the message of an
// earlier failure. The script is not stored here.
void ScriptEditWindowController::testClicked() {
    const auto error = manager_.testScript(textEditView_->toPlainText().toStdString());
    errorLabelView_->setText(QString::fromStdString(error.value_or("")));
}

// Replaces just the text in the box; the stored script stays as it was until doneClicked accepts
// the new one, and cancelling drops the change.
void ScriptEditWindowController::revertDefault() {
    textEditView_->setPlainText(QString::fromStdString(manager_.defaultScript().value_or("")));
}

// The text is tested here whether or not the test button was used. On an error the sheet shows the
// reason and the editor stays open with the text intact, so nothing is lost or stored.
void ScriptEditWindowController::doneClicked() {
    const std::string text = textEditView_->toPlainText().toStdString();
    const auto error = manager_.testScript(text);
    if (error) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QString(), QStringLiteral("错啦!"), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("ruleRefused"));
        box->setInformativeText(QStringLiteral("不能正确运行! 这里有问题:%1\n可以再改改，或者点击取消!")
                                    .arg(QString::fromStdString(*error)));
        box->addButton(QStringLiteral("我再改改"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    // The tested copy is stored, not a fresh read of the text box.
    manager_.setScriptContent(text);
    done(QDialog::Accepted);
}

// Closes without calling setScriptContent, so edits are dropped without a question.
void ScriptEditWindowController::cancelClicked() { done(QDialog::Rejected); }

}  // namespace tessaly
