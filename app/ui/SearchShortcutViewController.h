#pragma once

#include <QWidget>

namespace tessaly {

class ShortcutManager;
class ShortcutRecorder;

// The small window that edits the "search" hot key: a recorder and a "完成" button.
class SearchShortcutViewController : public QWidget {
    Q_OBJECT

public:
    explicit SearchShortcutViewController(ShortcutManager& manager, QWidget* parent = nullptr);

    ShortcutRecorder* shortcutView() const { return shortcutView_; }
    void setShortcutView(ShortcutRecorder* view) { shortcutView_ = view; }

    // Fills the recorder with the stored "search" combination and installs its change handler.
    void viewDidLoad();

public Q_SLOTS:
    // Closes the window that holds the view; nothing is saved here.
    void done();

private:
    ShortcutManager& manager_;
    ShortcutRecorder* shortcutView_ = nullptr;
};

}  // namespace tessaly
