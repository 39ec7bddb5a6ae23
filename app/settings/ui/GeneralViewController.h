#pragma once

#include "app/settings/GeneralSettings.h"
#include "app/settings/SettingsContext.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tessaly {

class ShortcutRecorder;

// The General panel: the "main" hot key and a sheet for the "search" one, start at login,
// auto-set-pasteboard, the clipboard polling interval and clearing the history.
class GeneralViewController : public QWidget {
    Q_OBJECT

public:
    GeneralViewController(SettingsContext& context, QWidget* parent = nullptr);

    ShortcutRecorder* shortcutView() const { return shortcutView_; }
    QCheckBox* startupButton() const { return startupButton_; }
    QCheckBox* autoSetPasteboardBox() const { return setAutoPB_; }
    QSlider* speedSlider() const { return speedSlider_; }
    QLabel* speedLabel() const { return speedLabel_; }
    QPushButton* clearButton() const { return clearButton_; }

    void sender(bool on);   // start at login
    void autoSet(bool on);  // auto-set-pasteboard
    void sliderDidMove(double seconds);
    void clearClicked();  // asks, as a sheet on the settings window
    void alertDidEnd(ClearButton pressed, bool onlineButtonShown);
    void clearLocalHistory();
    void clearOnlineHistory();
    void showSearchShortcutSheet();

private:
    void viewDidLoad();
    void finishClear(std::size_t count);

    SettingsContext& context_;
    ShortcutRecorder* shortcutView_ = nullptr;
    QCheckBox* startupButton_ = nullptr;
    QCheckBox* setAutoPB_ = nullptr;
    QSlider* speedSlider_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};

// Shows an informational message as a window-modal sheet of the window (deleted on close).
void showSheetMessage(QWidget* window, const QString& objectName, const QString& text, const QString& informative = {});

}  // namespace tessaly
