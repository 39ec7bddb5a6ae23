#pragma once

#include <QWidget>

class QLabel;

namespace tessaly {

// A dimming overlay over a window's content with a spinner-less text: shown while a long act
// runs on the GUI thread (painted at once), its text changed, hidden at once or after a delay.
class ProgressOverlay : public QWidget {
    Q_OBJECT

public:
    // The window's overlay, made on first use.
    static ProgressOverlay* on(QWidget* window);

    explicit ProgressOverlay(QWidget* window);

    // Shows the overlay with the text and paints it now, before the caller blocks.
    void showWithText(const QString& text);
    void setText(const QString& text);
    QString text() const;
    void hideNow();
    void hideAfter(int milliseconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
    int generation_ = 0;  // a later show cancels an earlier delayed hide
};

}  // namespace tessaly
