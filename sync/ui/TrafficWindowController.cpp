#include "sync/ui/TrafficWindowController.h"

#include "sync/TrafficDisplay.h"
#include "sync/TrafficManager.h"
#include "sync/ui/ColouredText.h"
#include "sync/ui/TrafficView.h"
#include "widgets/WindowPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaly::sync {
namespace {

QProgressBar* makeBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, TrafficWindowController::kBarSteps);
    bar->setTextVisible(false);
    bar->setValue(0);
    return bar;
}

// Rounds to the nearest step, then limits it to the bar's range: 0.2537 gives 254, and 1.4 gives
// 1000 rather than 1400. The limit is applied while the value is still a double, so a very large
// fraction cannot overflow the int.
void setFraction(QProgressBar* bar, double fraction) {
    const double steps = std::round(fraction * TrafficWindowController::kBarSteps);
    bar->setValue(static_cast<int>(std::clamp(steps, 0.0, static_cast<double>(TrafficWindowController::kBarSteps))));
}

// Sets the format explicitly so that QLabel does not interpret the text as markup.
void setPlainText(QLabel* label, const std::string& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
}

}  // namespace

TrafficWindowController::TrafficWindowController(TrafficManager& traffic, SheetServices sheetServices, QWidget* parent)
    : QWidget(parent),
      traffic_(traffic),
      sheetServices_(std::move(sheetServices)),
      uploadTrafficView_(new TrafficView(QStringLiteral("上传"), this)),
      downloadTrafficView_(new TrafficView(QStringLiteral("下载"), this)),
      alertLabel_(new QLabel(QStringLiteral("注: 用量超过限额停止同步,第二天重置用量"), this)),
      labelTotal_(new QLabel(QStringLiteral("云端空间用量"), this)),
      progressTotal_(makeBar(this)),
      labelFav_(new QLabel(QStringLiteral("云端收藏占比"), this)),
      progressFav_(makeBar(this)),
      labelNonFav_(new QLabel(QStringLiteral("云端非收藏历史记录"), this)),
      progressNonFav_(makeBar(this)),
      hisCountButton_(new QPushButton(QStringLiteral("历史记录条数设置"), this)) {
    setWindowTitle(QStringLiteral("用量"));
    setWindowFlag(Qt::Window);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(uploadTrafficView_);
    boxes->addWidget(downloadTrafficView_);
    auto* historyRow = new QHBoxLayout;
    historyRow->addWidget(labelNonFav_);
    historyRow->addStretch();
    historyRow->addWidget(hisCountButton_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(boxes);
    column->addWidget(alertLabel_);
    column->addSpacing(8);
    column->addWidget(labelTotal_);
    column->addWidget(progressTotal_);
    column->addWidget(labelFav_);
    column->addWidget(progressFav_);
    column->addLayout(historyRow);
    column->addWidget(progressNonFav_);
    column->addStretch();
    setMinimumWidth(460);
    connect(hisCountButton_, &QPushButton::clicked, this, [this] { showHistoryCountSheet(); });

    adjustSize();
    centreOnPrimaryScreen(*this);
}

// Built on the first call, which must come after the QApplication exists, as for any widget. It is
// not deleted, so no widget is torn down during static destruction. defaultServices is passed as a
// function and runs anew for each sheet.
TrafficWindowController& TrafficWindowController::sharedInstance() {
    static auto* controller =
        new TrafficWindowController(TrafficManager::sharedInstance(), MBHisCountViewController::defaultServices);
    return *controller;
}

void TrafficWindowController::showWindow() {
    show();
    // Asked for after show(), so the window appears without waiting for the answer and holds its
    // earlier figures until then.
    refreshTraffic();
    raise();
    activateWindow();
}

void TrafficWindowController::refreshTraffic() {
    // The manager can be shared, so the running fetch need not have been started by this window.
    if (traffic_.processing()) return;
    QPointer<TrafficWindowController> self(this);
    traffic_.refresh([self](const TrafficResponse& answer) {
        if (!self) return;
        // Kept before drawing, so that historyLimitChanged() has an answer to work on.
        self->trafficRes_ = answer;
        self->showTraffic(answer);
    });
}

// Draws the given answer without storing it; a caller that wants later limit changes to build on
// it must set trafficRes_ itself.
void TrafficWindowController::showTraffic(const TrafficResponse& answer) {
    const TrafficFigures figures = trafficFiguresOf(answer);
    uploadTrafficView_->showUsage(answer.upload_size(), answer.upload_limit());
    downloadTrafficView_->showUsage(answer.download_size(), answer.download_limit());
    setColouredText(alertLabel_, {figures.alert});
    setColouredText(labelTotal_, figures.total);
    labelTotal_->adjustSize();
    setFraction(progressTotal_, figures.totalFraction);
    setPlainText(labelFav_, figures.favourites);
    labelFav_->adjustSize();
    setFraction(progressFav_, figures.favouriteFraction);
    setPlainText(labelNonFav_, figures.nonFavourites);
    labelNonFav_->adjustSize();
    setFraction(progressNonFav_, figures.nonFavouriteFraction);
}

// Makes a new sheet for each opening, and the sheet deletes itself on closing. An empty
// sheetServices_ gives empty Services, which the sheet accepts: no local counts and no cloud
// request.
void TrafficWindowController::showHistoryCountSheet() {
    auto* sheet =
        new MBHisCountViewController(sheetServices_ ? sheetServices_() : MBHisCountViewController::Services{}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TrafficWindowController> self(this);
    sheet->limitChanged = [self](std::int64_t limit) {
        if (self) self->historyLimitChanged(limit);
    };
    // Placed over the window here: left to itself, the first sheet after the window was shown
    // again lands in the screen's corner.
    sheet->adjustSize();
    sheet->move(frameGeometry().center() - sheet->rect().center());
    // Returns at once rather than waiting for the sheet to close, so the callback and the delete
    // attribute have to be set before it.
    sheet->open();
}

void TrafficWindowController::historyLimitChanged(std::int64_t limit) {
    // Before the first answer there are no figures to combine the limit with, so nothing is drawn.
    if (!trafficRes_) return;
    trafficRes_->set_history_limit(limit);
    showTraffic(*trafficRes_);
}

}  // namespace tessaly::sync
