#pragma once

#include "service/proto/calls.pb.h"
#include "sync/ui/MBHisCountViewController.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly::sync {

class TrafficManager;
class TrafficView;

// The usage window: today's upload and download volume against their daily limits, the cloud
// storage in use, the favourites' share of it and the non-favourite history clips kept in the
// cloud. Every opening fetches a fresh answer through the quota state (none while one of its
// fetches is in flight); only an answer with code 0 changes what it shows.
class TrafficWindowController : public QWidget {
public:
    using SheetServices = std::function<MBHisCountViewController::Services()>;

    TrafficWindowController(TrafficManager& traffic, SheetServices sheetServices, QWidget* parent = nullptr);

    // One window for the process, over the process's quota state.
    static TrafficWindowController& sharedInstance();

    void showWindow();
    void refreshTraffic();
    void showTraffic(const TrafficResponse& answer);
    void showHistoryCountSheet();
    void historyLimitChanged(std::int64_t limit);

    TrafficView* uploadTrafficView() const { return uploadTrafficView_; }
    TrafficView* downloadTrafficView() const { return downloadTrafficView_; }
    QLabel* alertLabel() const { return alertLabel_; }
    QLabel* labelTotal() const { return labelTotal_; }
    QProgressBar* progressTotal() const { return progressTotal_; }
    QLabel* labelFav() const { return labelFav_; }
    QProgressBar* progressFav() const { return progressFav_; }
    QLabel* labelNonFav() const { return labelNonFav_; }
    QProgressBar* progressNonFav() const { return progressNonFav_; }
    QPushButton* hisCountButton() const { return hisCountButton_; }
    const std::optional<TrafficResponse>& trafficRes() const { return trafficRes_; }

    static constexpr int kBarSteps = 1000;  // a bar's range is 0 to kBarSteps over the fraction

private:
    TrafficManager& traffic_;
    SheetServices sheetServices_;
    TrafficView* uploadTrafficView_;
    TrafficView* downloadTrafficView_;
    QLabel* alertLabel_;
    QLabel* labelTotal_;
    QProgressBar* progressTotal_;
    QLabel* labelFav_;
    QProgressBar* progressFav_;
    QLabel* labelNonFav_;
    QProgressBar* progressNonFav_;
    QPushButton* hisCountButton_;
    std::optional<TrafficResponse> trafficRes_;
};

}  // namespace tessaly::sync
