#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tessaly {

class AdvancePrivacyManager;

// The editor of the privacy rule, a window-modal sheet: the rule text (monospace), the result
// of the last test, the Lua version. Test tries the text; Revert puts the default text in the
// editor (nothing saved); Done saves a text that passes its trial and closes with 1, else says
// why and stays open; Cancel closes with 0 and saves nothing.
class ScriptEditWindowController : public QDialog {
    Q_OBJECT

public:
    ScriptEditWindowController(AdvancePrivacyManager& manager, QWidget* parent = nullptr);

    QPlainTextEdit* textEditView() const { return textEditView_; }
    QLabel* errorLabelView() const { return errorLabelView_; }
    QLabel* luaLabel() const { return luaLabel_; }

    void cancelClicked();
    void doneClicked();
    void testClicked();
    void revertDefault();

private:
    void windowDidLoad();

    AdvancePrivacyManager& manager_;
    QPlainTextEdit* textEditView_ = nullptr;
    QLabel* errorLabelView_ = nullptr;
    QLabel* luaLabel_ = nullptr;
};

}  // namespace tessaly
