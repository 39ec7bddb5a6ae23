/*
 * Lets the user pick a local and a cloud history count through the function objects in Services.
 * Construction fills the local list and starts the cloud fetch, with a spinner in place of the
 * cloud list until an answer arrives. A local choice goes straight to its setter, while a cloud
 * choice makes a round trip and shows the limit the service answers with. Cloud answers are passed
 * through the main queue before the sheet is touched. Row numbers serve as indexes into
 * services_.countList and onlineRuleList_, so each combo box must keep the order of its vector.
 */
#include "sync/ui/MBHisCountViewController.h"

#include "platform/Queues.h"
#include "store/settings/ConfigureManager.h"
#include "sync/HistoryLimitCalls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly::sync {

// The count list is copied now, but the lambdas look up the settings instance at each call, so a
// sheet built from these services reads the count current at that moment.
MBHisCountViewController::Services MBHisCountViewController::defaultServices() {
    Services services;
    services.countList = ConfigureManager::historyCountList();
    services.maxHistoryCount = [] { return ConfigureManager::sharedInstance().maxHistoryCount(); };
    services.setMaxHistoryCount = [](std::int32_t count) {
        ConfigureManager::sharedInstance().setMaxHistoryCount(count);
    };
    services.fetchCloudLimits = [](GetCallback callback) { fetchCloudHistoryLimits(std::move(callback)); };
    services.setCloudLimit = [](std::int64_t limit, SetCallback callback) {
        setCloudHistoryLimit(limit, std::move(callback));
    };
    return services;
}

// Ends with viewDidLoad(), so services_ must be set by then and the cloud request is already under
// way when the constructor returns.
MBHisCountViewController::MBHisCountViewController(Services services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      listButton_(new QComboBox(this)),
      cloudListButton_(new QComboBox(this)),
      progressBar_(new QProgressBar(this)),
      closeButton_(new QPushButton(QStringLiteral("关闭"), this)) {
    setWindowTitle(QStringLiteral("历史记录条数"));
    setWindowModality(Qt::WindowModal);
    progressBar_->setRange(0, 0);  // a spinner: no known end
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(120);

    auto* cloudRow = new QHBoxLayout;
    cloudRow->addWidget(cloudListButton_);
    cloudRow->addWidget(progressBar_);
    cloudRow->addStretch();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("本地保存条数:"), listButton_);
    form->addRow(QStringLiteral("云端非收藏条数:"), cloudRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addLayout(buttons);

    connect(listButton_, &QComboBox::activated, this, [this](int index) { selected(index); });
    connect(cloudListButton_, &QComboBox::activated, this, [this](int index) { cloudSelected(index); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
    viewDidLoad();
}

void MBHisCountViewController::viewDidLoad() {
    listButton_->clear();
    const std::int32_t current = services_.maxHistoryCount ? services_.maxHistoryCount() : 0;
    for (const auto count : services_.countList) {
        listButton_->addItem(QString::number(count));
        // The row just added is the last one, hence count() - 1.
        if (count == current) listButton_->setCurrentIndex(listButton_->count() - 1);
    }
    listButton_->setEnabled(true);
    showSpinner(true);
    fetchCloudLimits();
}

// The list and the spinner share one row and swap places; hiding the list also keeps the user from
// sending a second choice while one is pending.
void MBHisCountViewController::showSpinner(bool spinning) {
    cloudListButton_->setVisible(!spinning);
    progressBar_->setVisible(spinning);
}

void MBHisCountViewController::selected(int index) {
    // The sign is tested before the cast, since -1 as a size_t would be a huge number. With three
    // counts, rows 0 to 2 pass.
    if (index < 0 || static_cast<std::size_t>(index) >= services_.countList.size()) return;
    if (services_.setMaxHistoryCount)
        services_.setMaxHistoryCount(services_.countList[static_cast<std::size_t>(index)]);
}

void MBHisCountViewController::fetchCloudLimits() {
    if (!services_.fetchCloudLimits) return;
    QPointer<MBHisCountViewController> self(this);
    // The callback leaves the widgets alone and posts to the main queue. The sheet may be closed
    // and deleted before the answer comes, so self is tested there, right before use.
    services_.fetchCloudLimits([self](std::optional<ConfigGetHistoryLimitResponse> answer, int status) {
        if (status != 200 || !answer || answer->code() != 0) return;
        platform::MainQueue::shared().async([self, answer = std::move(*answer)] {
            if (self) self->showCloudLimits(answer);
        });
    });
}

void MBHisCountViewController::showCloudLimits(const ConfigGetHistoryLimitResponse& answer) {
    // Replaced together with the combo box rows, because cloudSelected() turns a row into a value
    // through this vector.
    onlineRuleList_.assign(answer.rule_list().begin(), answer.rule_list().end());
    cloudListButton_->clear();
    for (const auto value : onlineRuleList_) {
        cloudListButton_->addItem(QString::number(value));
        if (value == answer.limit()) cloudListButton_->setCurrentIndex(cloudListButton_->count() - 1);
    }
    onlineLimit_ = answer.limit();
    showSpinner(false);
}

void MBHisCountViewController::cloudSelected(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= onlineRuleList_.size()) return;
    const std::int64_t chosen = onlineRuleList_[static_cast<std::size_t>(index)];
    // Tested before the spinner starts: choosing the limit already in force sends no request, so
    // no answer would come to bring the list back.
    if (chosen == onlineLimit_ || !services_.setCloudLimit) return;
    showSpinner(true);
    QPointer<MBHisCountViewController> self(this);
    services_.setCloudLimit(chosen, [self](std::optional<ConfigSetHistoryLimitResponse> answer, int status) {
        if (status != 200 || !answer || answer->code() != 0) return;
        platform::MainQueue::shared().async([self, limit = answer->limit()] {
            if (!self) return;
            // The answered limit counts, not the chosen one: if 500 was sent and 300 comes back,
            // 300 is kept and its row selected. A limit outside the rules leaves the selection as
            // it is.
            self->onlineLimit_ = limit;
            const auto& list = self->onlineRuleList_;
            if (const auto it = std::find(list.begin(), list.end(), limit); it != list.end())
                self->cloudListButton_->setCurrentIndex(static_cast<int>(it - list.begin()));
            self->showSpinner(false);
            // Called last, when the sheet already shows the new limit.
            if (self->limitChanged) self->limitChanged(limit);
        });
    });
}

}  // namespace tessaly::sync
