#pragma once

#include "search/ui/BaseSearchOverlyViewController.h"

class QProgressBar;

namespace tessaly::search {

// A spinner over the panel while a request runs: it swallows every key, Escape included; only
// its presenter takes it off.
class SearchLoadingViewController : public BaseSearchOverlyViewController {
    Q_OBJECT
public:
    explicit SearchLoadingViewController(QWidget* parent = nullptr);

    QProgressBar* progressBar() const { return progressBar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QProgressBar* progressBar_;
};

}  // namespace tessaly::search
