#pragma once

#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace tessaly::search {

// The one-line search field: frameless, with the text delivered 0.1 s after the last user edit
// (programmatic changes deliver nothing), and a hook that sees the panel's keys before the
// field edits with them.
class SearchTextField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kDebounceMilliseconds = 100;

    explicit SearchTextField(QWidget* parent = nullptr);

    // The debounced text; absent: edits schedule nothing.
    std::function<void(const QString&)> textChanged;
    // Offered every key press first; true: the field does nothing with it.
    std::function<bool(QKeyEvent*)> keyHook;

    bool hasPendingDelivery() const { return debounce_.isActive(); }
    // Drops a delivery not yet made: the search it would start has been ended.
    void cancelPendingDelivery() { debounce_.stop(); }
    // What an input method is composing, not yet part of the text.
    const QString& markedText() const { return markedText_; }

protected:
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void edited(const QString& text);

    QTimer debounce_;
    QString pendingText_;
    QString markedText_;
};

}  // namespace tessaly::search
