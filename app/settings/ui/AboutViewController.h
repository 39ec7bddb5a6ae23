#pragma once

#include "app/settings/SettingsContext.h"
#include "app/settings/UpdateFeed.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tessaly {

// The About panel: the running version, the home page, the new-features page and the update
// check (the feed's newest release against the running version; nothing is downloaded).
class AboutViewController : public QWidget {
    Q_OBJECT

public:
    AboutViewController(SettingsContext& context, QWidget* parent = nullptr);
    ~AboutViewController() override;

    QLabel* verNumberLabel() const { return verNumberLabel_; }
    QPushButton* checkUpdate() const { return checkUpdate_; }
    QPushButton* homeButton() const { return homeButton_; }
    QPushButton* newFeaturesButton() const { return newFeaturesButton_; }

    void check_update();
    void homesite();
    void showNewFeatures();

    // "homepage" when it holds a text, else the service's home page; nothing without either.
    static std::optional<std::string> homePageAddress();
    // Whether a welcome page address exists ("welcomeURL" text or the service's welcome page).
    static bool hasWelcomeAddress();

private:
    void showResult(const UpdateCheckResult& result);

    SettingsContext& context_;
    QLabel* verNumberLabel_ = nullptr;
    QPushButton* checkUpdate_ = nullptr;
    QPushButton* homeButton_ = nullptr;
    QPushButton* newFeaturesButton_ = nullptr;
    std::unique_ptr<UpdateChecker> updater_;
};

}  // namespace tessaly
