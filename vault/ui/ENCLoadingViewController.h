#pragma once

#include <QDialog>

class QProgressBar;

namespace tessaly {

// The loading sheet: a busy bar shown while a vault request runs; one per vault page, shown and
// dismissed again and again. It cannot be closed by the user.
class ENCLoadingViewController : public QDialog {
    Q_OBJECT

public:
    explicit ENCLoadingViewController(QWidget* parent = nullptr);

    void present();
    void dismissSheet();
    void reject() override {}  // Escape does not end a running request

    QProgressBar* loadingView() const { return loadingView_; }

private:
    QProgressBar* loadingView_ = nullptr;
};

}  // namespace tessaly
