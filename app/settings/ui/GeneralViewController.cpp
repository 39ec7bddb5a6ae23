#include "app/settings/ui/GeneralViewController.h"

#include "app/hotkeys/ShortcutManager.h"
#include "app/settings/ClearHistoryCalls.h"
#include "app/settings/ui/ProgressOverlay.h"
#include "app/ui/SearchShortcutViewController.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/LoginItems.h"
#include "store/settings/Utils.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tessaly {

namespace {
// Slider positions are whole tenths of a second, so 1 to 30 covers 0.1 s to 3.0 s.
constexpr int kShortestTenths = 1;
constexpr int kLongestTenths = 30;
constexpr int kFailureOverlayMilliseconds = 300;
}  // namespace

// open() returns at once, so the box lives on the heap and deletes itself on close; the caller
// carries on and gets no answer from it.
void showSheetMessage(QWidget* window, const QString& objectName, const QString& text, const QString& informative) {
    auto* box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, window);
    box->setObjectName(objectName);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

GeneralViewController::GeneralViewController(SettingsContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("generalPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(14);

    auto* shortcutRow = new QHBoxLayout;
    // The callback gives the recorder the search hot key as it is at the time of the call, not a
    // copy taken while the panel is built.
    shortcutView_ = new ShortcutRecorder(
        context_.shortcuts.registry(),
        [this] { return context_.shortcuts.shortcutForName(ShortcutManager::kSearchName); }, this);
    shortcutView_->setObjectName(QStringLiteral("mainShortcut"));
    shortcutRow->addWidget(shortcutView_, 1);
    auto* searchShortcut = new QPushButton(QStringLiteral("搜索快捷键…"), this);
    searchShortcut->setObjectName(QStringLiteral("searchShortcutButton"));
    shortcutRow->addWidget(searchShortcut);
    form->addRow(QStringLiteral("快捷键："), shortcutRow);

    startupButton_ = new QCheckBox(QStringLiteral("登录时启动"), this);
    startupButton_->setObjectName(QStringLiteral("startupButton"));
    form->addRow(QStringLiteral("启动："), startupButton_);

    setAutoPB_ = new QCheckBox(QStringLiteral("其他设备的最新内容下载后自动放入剪贴板"), this);
    setAutoPB_->setObjectName(QStringLiteral("autoSetPasteboard"));
    form->addRow(QStringLiteral("剪贴板："), setAutoPB_);

    auto* speedRow = new QHBoxLayout;
    speedSlider_ = new QSlider(Qt::Horizontal, this);
    speedSlider_->setObjectName(QStringLiteral("speedSlider"));
    speedSlider_->setRange(kShortestTenths, kLongestTenths);
    speedSlider_->setTickInterval(5);
    speedSlider_->setTickPosition(QSlider::TicksBelow);
    speedSlider_->setTracking(false);  // one monitor restart per release
    speedRow->addWidget(speedSlider_, 1);
    speedLabel_ = new QLabel(this);
    speedLabel_->setObjectName(QStringLiteral("speedLabel"));
    speedLabel_->setMinimumWidth(32);
    speedRow->addWidget(speedLabel_);
    speedRow->addWidget(new QLabel(QStringLiteral("秒"), this));
    form->addRow(QStringLiteral("检测间隔："), speedRow);

    clearButton_ = new QPushButton(QStringLiteral("清空历史纪录…"), this);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    form->addRow(QStringLiteral("历史："), clearButton_);
    layout->addLayout(form);
    layout->addStretch(1);

    // Has to run before the connects: setting the slider would otherwise reach sliderDidMove,
    // which stores the interval again and restarts the clipboard monitor while the panel is still
    // being built.
    viewDidLoad();

    connect(searchShortcut, &QPushButton::clicked, this, &GeneralViewController::showSearchShortcutSheet);
    connect(startupButton_, &QCheckBox::toggled, this, &GeneralViewController::sender);
    connect(setAutoPB_, &QCheckBox::toggled, this, &GeneralViewController::autoSet);
    // Position 25 is passed on as 2.5 seconds; dividing by an integer 10 would give 2.
    connect(speedSlider_, &QSlider::valueChanged, this, [this](int tenths) { sliderDidMove(tenths / 10.0); });
    connect(clearButton_, &QPushButton::clicked, this, &GeneralViewController::clearClicked);
}

// The recorder gets its value before its change handler, so showing the stored hot key does not
// set it again. The handler may capture this because the recorder is a child of the panel.
void GeneralViewController::viewDidLoad() {
    shortcutView_->setValue(context_.shortcuts.shortcutForNameWithName(ShortcutManager::kMainName));
    shortcutView_->setChangeHandler([this](const std::optional<platform::KeyCombination>& value) {
        if (value) {
            context_.shortcuts.setShortcutWithShortcut(*value, ShortcutManager::kMainName);
        } else {
            context_.shortcuts.offShortcutWithName(ShortcutManager::kMainName);
        }
    });
    // Looked up by the same program value that sender adds and removes, so the box reflects the
    // login items themselves and not a separately saved flag.
    startupButton_->setChecked(context_.loginItems.contains(context_.program));
    setAutoPB_->setChecked(Utils::isAutoSetPasteboard());
    const double interval = storedPollingInterval();
    // The small addend keeps rounding error from costing a step: 0.69999999999 gives 6.9999999999,
    // which would truncate to 6 but becomes 7. In-between values go down, so 0.25 lands on 2, and
    // QSlider clamps results outside 1 to 30. The label below shows the stored interval, not the
    // slider's rounded one.
    speedSlider_->setValue(static_cast<int>(std::trunc(interval * 10 + 1e-9)));
    speedLabel_->setText(QString::fromStdString(intervalText(interval)));
}

void GeneralViewController::sender(bool on) {
    if (on) {
        context_.loginItems.add(context_.program);
    } else {
        context_.loginItems.remove(context_.program);
    }
}

void GeneralViewController::autoSet(bool on) { Utils::setAutoSetPasteboard(on); }

// The value from pollingIntervalFromSlider, not the raw position, is both stored and shown. The
// restart callback takes no argument, so the new interval is stored before it runs; the callback
// may be unset.
void GeneralViewController::sliderDidMove(double seconds) {
    const double value = pollingIntervalFromSlider(seconds);
    storePollingInterval(value);
    speedLabel_->setText(QString::fromStdString(intervalText(value)));
    if (context_.restartClipMonitor) context_.restartClipMonitor();
}

void GeneralViewController::showSearchShortcutSheet() {
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("searchShortcutSheet"));
    sheet->setWindowTitle(QStringLiteral("搜索快捷键"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SearchShortcutViewController(context_.shortcuts, sheet));
    sheet->open();
}

// The online button is offered only when the log-in check is set and returns true. That answer is
// kept in onlineShown and handed to alertDidEnd, since the log-in state can change while the sheet
// is open.
void GeneralViewController::clearClicked() {
    const bool onlineShown = context_.isLogined && context_.isLogined();
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("clearQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("清空历史纪录?"));
    box->setInformativeText(QStringLiteral("点击清空将会删除您的所有历史纪录(除收藏外)"));
    auto* local = box->addButton(QStringLiteral("清空本地历史纪录"), QMessageBox::ActionRole);
    local->setObjectName(QStringLiteral("clearLocal"));
    QAbstractButton* online = nullptr;
    if (onlineShown) {
        online = box->addButton(QStringLiteral("清空全网历史纪录"), QMessageBox::ActionRole);
        online->setObjectName(QStringLiteral("clearOnline"));
    }
    auto* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::ActionRole);
    cancel->setObjectName(QStringLiteral("clearCancel"));
    // With only ActionRole buttons QMessageBox finds no escape button by itself, so Escape would
    // do nothing without this line.
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The panel may be replaced (a log-in or log-out) while the question is open.
    QPointer<GeneralViewController> self(this);
    QPointer<QAbstractButton> localButton(local), onlineButton(online);
    // The answer starts as Cancel and changes only when the pressed button is matched, so closing
    // the sheet in another way clears nothing. The null check on onlineButton covers the
    // logged-out case, where that button was not made.
    connect(box, &QMessageBox::finished, box, [self, box, localButton, onlineButton, onlineShown] {
        if (!self) return;
        const QAbstractButton* pressed = box->clickedButton();
        ClearButton answer = ClearButton::Cancel;
        if (pressed && pressed == localButton) answer = ClearButton::Local;
        if (pressed && onlineButton && pressed == onlineButton) answer = ClearButton::Online;
        self->alertDidEnd(answer, onlineShown);
    });
    box->open();
}

// Reads the log-in state again, so clearActFor can weigh what the user was offered against what
// holds now.
void GeneralViewController::alertDidEnd(ClearButton pressed, bool onlineButtonShown) {
    const bool loggedIn = context_.isLogined && context_.isLogined();
    switch (clearActFor(pressed, onlineButtonShown, loggedIn)) {
    case ClearAct::ClearLocal: clearLocalHistory(); break;
    case ClearAct::ClearOnline: clearOnlineHistory(); break;
    case ClearAct::Nothing: break;
    }
}

void GeneralViewController::clearLocalHistory() {
    ProgressOverlay::on(window())->showWithText(QStringLiteral("删除中..."));
    tessaly::clearLocalHistory([self = QPointer<GeneralViewController>(this)](std::size_t count) {
        if (self) self->finishClear(count);
    });
}

// Takes the overlay away first, so the result sheet does not open over a dimmed window.
void GeneralViewController::finishClear(std::size_t count) {
    QWidget* settingsWindow = window();
    ProgressOverlay::on(settingsWindow)->hideNow();
    showSheetMessage(settingsWindow, QStringLiteral("clearDone"), QStringLiteral("共清空了：%1条").arg(count));
}

void GeneralViewController::clearOnlineHistory() {
    QPointer<QWidget> settingsWindow(window());
    ProgressOverlay::on(settingsWindow)->showWithText(QStringLiteral("删除中..."));
    ClearHistoryCalls::shared().clearOnlineHistory([settingsWindow](std::optional<std::int64_t> count) {
        if (!settingsWindow) return;
        auto* overlay = ProgressOverlay::on(settingsWindow);
        if (!count) {
            overlay->setText(QStringLiteral("清空失败(请检查网络情况)"));
            overlay->hideAfter(kFailureOverlayMilliseconds);
            showSheetMessage(settingsWindow, QStringLiteral("clearFailed"), QStringLiteral("清空失败"));
            return;
        }
        tessaly::clearLocalHistory([settingsWindow, count = *count](std::size_t) {
            if (!settingsWindow) return;
            ProgressOverlay::on(settingsWindow)->hideNow();
            showSheetMessage(settingsWindow, QStringLiteral("clearDone"), QStringLiteral("共清空了：%1条").arg(count));
        });
    });
}

}  // namespace tessaly
