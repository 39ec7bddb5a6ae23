#pragma once

#include "service/proto/calls.pb.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QProgressBar;
class QPushButton;

namespace tessaly::sync {

// The history-count sheet: the local history-count limit (stored at once for the logged-in user)
// and the cloud limit of non-favourite history clips, chosen among the values the service offers.
// Both lists act only on a user's choice (`activated`): filling them stores and sends nothing.
// A call that fails leaves the cloud list hidden and the spinner running until the sheet closes.
class MBHisCountViewController : public QDialog {
public:
    using GetCallback = std::function<void(std::optional<ConfigGetHistoryLimitResponse>, int status)>;
    using SetCallback = std::function<void(std::optional<ConfigSetHistoryLimitResponse>, int status)>;
    struct Services {
        std::vector<std::int32_t> countList;
        std::function<std::int32_t()> maxHistoryCount;
        std::function<void(std::int32_t)> setMaxHistoryCount;
        std::function<void(GetCallback)> fetchCloudLimits;
        std::function<void(std::int64_t limit, SetCallback)> setCloudLimit;
    };
    // The login state's limits and the service's remote calls.
    static Services defaultServices();

    explicit MBHisCountViewController(Services services, QWidget* parent = nullptr);

    // Called with the new cloud limit after the service accepted it.
    std::function<void(std::int64_t limit)> limitChanged;

    void selected(int index);
    void cloudSelected(int index);
    void fetchCloudLimits();
    void showCloudLimits(const ConfigGetHistoryLimitResponse& answer);

    QComboBox* listButton() const { return listButton_; }
    QComboBox* cloudListButton() const { return cloudListButton_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* closeButton() const { return closeButton_; }
    const std::vector<std::int32_t>& onlineRuleList() const { return onlineRuleList_; }
    std::int64_t onlineLimit() const { return onlineLimit_; }

private:
    void viewDidLoad();
    void showSpinner(bool spinning);

    Services services_;
    QComboBox* listButton_;
    QComboBox* cloudListButton_;
    QProgressBar* progressBar_;
    QPushButton* closeButton_;
    std::vector<std::int32_t> onlineRuleList_;
    std::int64_t onlineLimit_ = 0;
};

}  // namespace tessaly::sync
