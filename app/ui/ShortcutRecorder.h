#pragma once

#include "platform/KeyCombination.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace tessaly {
namespace platform {
class HotKeyRegistry;
class HotKeySuspension;
}  // namespace platform

// The shortcut recorder control: shows a combination ("Ctrl+Alt+V"); a click starts recording,
// the next acceptable combination becomes its value, Escape stops, Backspace/Delete or the clear
// button empties it. While it records, the registry's grabs are suspended so that the keys reach
// it. Refusals (a key outside the key table, no Ctrl/Alt/Meta, the other hot key's combination)
// are shown in the control and keep it recording.
class ShortcutRecorder : public QWidget {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(const std::optional<platform::KeyCombination>&)>;
    using OtherCombination = std::function<std::optional<platform::KeyCombination>()>;

    ShortcutRecorder(platform::HotKeyRegistry& registry, OtherCombination otherCombination, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    std::optional<platform::KeyCombination> value() const { return value_; }
    // Sets the value without calling the change handler.
    void setValue(const std::optional<platform::KeyCombination>& value);
    // Called after the user recorded or cleared a combination.
    void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }

    bool isRecording() const { return suspension_ != nullptr; }
    void startRecording();
    void stopRecording();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void userChanged(const std::optional<platform::KeyCombination>& value);
    void showText(const QString& text);
    void markRecording(bool recording);

    platform::HotKeyRegistry& registry_;
    OtherCombination otherCombination_;
    std::optional<platform::KeyCombination> value_;
    ChangeHandler changeHandler_;
    std::unique_ptr<platform::HotKeySuspension> suspension_;
    QLabel* label_ = nullptr;
    QToolButton* clearButton_ = nullptr;
};

}  // namespace tessaly
