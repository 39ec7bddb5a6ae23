#pragma once

#include "search/ui/SearchOverlay.h"

#include <functional>

class QLabel;
class QPushButton;

namespace tessaly::search {

// A question over the panel with a confirm and a cancel button; Return confirms (the confirm
// button has the focus), Escape cancels. The block runs at most once, then the overlay goes.
class SearchConfirmOverlay : public SearchOverlay {
    Q_OBJECT
public:
    explicit SearchConfirmOverlay(const QString& title, QWidget* parent = nullptr);

    std::function<void()> confirmBlock;
    QPushButton* confirmButton() const { return confirmButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QString title() const;

    void confirmClicked();
    void cancelClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* contentView_;
    QLabel* titleLabel_;
    QPushButton* confirmButton_;
    QPushButton* cancelButton_;
};

// A spinner over the panel that swallows every key while a request runs.
class SearchLoadingOverlay : public SearchOverlay {
    Q_OBJECT
public:
    explicit SearchLoadingOverlay(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* progressBar_;
};

}  // namespace tessaly::search
