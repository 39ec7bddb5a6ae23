/*
 * Builds the about panel and carries out its three buttons: check for updates, open the home page,
 * show the new features. Each button is enabled at construction only if it has an address to work
 * with. An update check goes to the UpdateChecker and comes back to showResult() on the main
 * queue, which opens one message box per outcome. Web addresses leave through ClipAppHelper, the
 * new features through the settings context.
 */
#include "app/settings/ui/AboutViewController.h"

#include "app/welcome/WelcomeAddress.h"
#include "core/DeviceInfo.h"
#include "service/ServiceSettings.h"
#include "store/desktop/ClipAppHelper.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Utils.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// A page that is absent from the settings and one stored as an empty string both give nothing, so
// callers need only test the optional.
std::optional<std::string> servicePage(const std::string& name) {
    const auto settings = service::ServiceConfig::current();
    if (!settings) return std::nullopt;
    const auto found = settings->pages.find(name);
    if (found == settings->pages.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

}  // namespace

// A non-empty "homepage" in the user defaults wins over the service's "home" page; an empty stored
// value counts as not set.
std::optional<std::string> AboutViewController::homePageAddress() {
    const auto stored = ClipUserDefaults::stringForKey("homepage");
    if (stored && !stored->empty()) return stored;
    return servicePage("home");
}

bool AboutViewController::hasWelcomeAddress() { return welcomeBase().has_value(); }

AboutViewController::AboutViewController(SettingsContext& context, QWidget* parent)
    : QWidget(parent), context_(context), updater_(std::make_unique<UpdateChecker>()) {
    setObjectName(QStringLiteral("aboutPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 36, 28, 28);
    layout->setSpacing(12);
    auto* name = new QLabel(QStringLiteral("Tessaly"), this);
    QFont big = name->font();
    // Scaled from the widget's own font, so the title follows the desktop's text size: 10 points
    // become 18.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* versionLable = new QLabel(QStringLiteral("版本"), this);
    versionLable->setAlignment(Qt::AlignCenter);
    layout->addWidget(versionLable);
    verNumberLabel_ = new QLabel(this);
    verNumberLabel_->setObjectName(QStringLiteral("versionNumber"));
    verNumberLabel_->setAlignment(Qt::AlignCenter);
    verNumberLabel_->setText(QString::fromStdString(appVersionString()));
    layout->addWidget(verNumberLabel_);
    layout->addSpacing(12);
    checkUpdate_ = new QPushButton(QStringLiteral("检查更新"), this);
    checkUpdate_->setObjectName(QStringLiteral("checkUpdate"));
    homeButton_ = new QPushButton(QStringLiteral("访问主页"), this);
    homeButton_->setObjectName(QStringLiteral("homeSite"));
    newFeaturesButton_ = new QPushButton(QStringLiteral("新功能介绍"), this);
    newFeaturesButton_->setObjectName(QStringLiteral("newFeatures"));
    // Added in array order, which is the order on screen.
    for (auto* b : {checkUpdate_, homeButton_, newFeaturesButton_}) {
        b->setMinimumWidth(180);
        layout->addWidget(b, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    // These three states are taken once, while the panel is built; a service address that appears
    // later does not enable a button on an existing panel.
    checkUpdate_->setEnabled(UpdateChecker::feedURL().has_value());
    homeButton_->setEnabled(homePageAddress().has_value());
    newFeaturesButton_->setEnabled(hasWelcomeAddress());
    connect(checkUpdate_, &QPushButton::clicked, this, &AboutViewController::check_update);
    connect(homeButton_, &QPushButton::clicked, this, &AboutViewController::homesite);
    connect(newFeaturesButton_, &QPushButton::clicked, this, &AboutViewController::showNewFeatures);
    // Comes last because check_update() touches the update button and the checker, which must
    // exist by then.
    if (Utils::isNeedShowUpdate()) check_update();
}

// Destroying the panel destroys its checker, and with it the report of a check still in flight.
AboutViewController::~AboutViewController() = default;

void AboutViewController::check_update() {
    // The completion may outlive the panel, so it holds a QPointer, which turns null when the
    // widget is destroyed, rather than a bare this.
    QPointer<AboutViewController> self(this);
    // A false return means no request was started and no report will come, so the button must keep
    // its state; disabling it would leave it disabled for good.
    if (!updater_->check([self](const UpdateCheckResult& result) {
            if (self) self->showResult(result);
        })) {
        return;
    }
    // Blocks a second click while a check runs. The report reaches the GUI thread only after this
    // method has returned, so showResult() re-enables the button after this line, not before it.
    checkUpdate_->setEnabled(false);
}

// Runs for every outcome, failures included, so the button comes back each time. Each case sets
// its texts and adds at least one button before the box is shown at the end.
void AboutViewController::showResult(const UpdateCheckResult& result) {
    checkUpdate_->setEnabled(true);
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("updateResult"));
    // The box is opened without blocking, so no code here waits to delete it; closing it does.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Information);
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::Newer: {
        // The release may be dereferenced without a test because judgeFeed() fills it whenever it
        // reports Newer.
        box->setText(QStringLiteral("发现新版本 %1").arg(QString::fromStdString(result.release->version)));
        box->setInformativeText(QStringLiteral("当前版本 %1").arg(QString::fromStdString(appShortVersion())));
        auto* open = box->addButton(QStringLiteral("查看"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("updateOpen"));
        // The reject role lets Escape or closing the box count as this answer, which opens
        // nothing.
        box->addButton(QStringLiteral("以后再说"), QMessageBox::RejectRole);
        // Copied because the result is gone by the time the user answers: open() below returns at
        // once.
        const std::string link = result.release->link;
        QPointer<QAbstractButton> openButton(open);
        // finished() fires for either button and for closing the box, so the clicked button is
        // compared before the link is opened.
        connect(box, &QMessageBox::finished, box, [box, openButton, link] {
            if (openButton && box->clickedButton() == openButton) ClipAppHelper::sharedInstance().openURL(link);
        });
        break;
    }
    case UpdateCheckResult::Outcome::UpToDate:
        box->setText(QStringLiteral("已是最新版本"));
        box->setInformativeText(QString::fromStdString(appShortVersion()));
        box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        break;
    case UpdateCheckResult::Outcome::Failed:
        box->setText(QStringLiteral("检查更新失败"));
        box->setInformativeText(QStringLiteral("请检查网络情况"));
        box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        break;
    case UpdateCheckResult::Outcome::FeedMissing:
        box->setText(QStringLiteral("检查更新失败"));
        // The server's status replaces %1, so a missing feed shows 404, for example, and can be
        // told apart from a network failure.
        box->setInformativeText(
            QStringLiteral("更新服务器上没有更新信息（服务器答复 %1），请稍后再试").arg(result.status));
        box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        break;
    case UpdateCheckResult::Outcome::FeedUnreadable:
        box->setText(QStringLiteral("检查更新失败"));
        box->setInformativeText(QStringLiteral("更新服务器答复的更新信息无法读取，请稍后再试"));
        box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
        break;
    }
    // Over the settings window, and the keys go to it: Return answers it at once.
    box->open();
    box->raise();
    box->activateWindow();
}

void AboutViewController::homesite() {
    // The address is looked up again at the click, so a change since the panel was built takes
    // effect; if it has gone, the click does nothing.
    if (const auto address = homePageAddress()) ClipAppHelper::sharedInstance().openURL(*address);
}

void AboutViewController::showNewFeatures() {
    // The callback comes from the context and may be empty; calling an empty std::function would
    // throw.
    if (context_.showWelcome) context_.showWelcome(3);
}

}  // namespace tessaly
