/*
 * Gives each test in-memory platform services and control over when main-queue work runs. What the
 * manager posts waits in the manual queue until a test drains it, so state can be checked before
 * and after delivery.
 */
#pragma once

#include "core/Notifications.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/Queues.h"
#include "platform/Settings.h"
#include "store/files/LocalClipsWiper.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/LocalClipsWipe.h"
#include "store/settings/VaultPort.h"
#include "tests/support/StoreSeams.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::test {

// Per test: a fresh keychain, settings store and manual main queue, then a fresh
// ConfigureManager made from them; the login notifications are recorded as they are delivered.
class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Keychain::install(platform::makeMemoryKeychain(true));
        platform::SettingsStore::install(platform::makeMemorySettingsStore());
        auto queue = std::make_unique<platform::ManualMainQueue>();
        // The pointer is taken before the move, because the installed queue then belongs to
        // MainQueue. It can be used only as long as that queue stays installed.
        mainQueue_ = queue.get();
        platform::MainQueue::install(std::move(queue));
        // Connects the settings side to the code that deletes clips, so that a log-out in a test
        // reaches the real wipe.
        LocalClipsWipe::install(wipeLocalClips);
        for (const char* name : {kUserLoginedNotification, kUserLogoutedNotification, kZeroChangedNotification})
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& n) { delivered_.push_back(n.name); }));
    }
    void TearDown() override {
        // The observers capture this, so they have to be gone before the fixture is destroyed.
        for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
        test::resetStoreSeams();
    }

    // The shared manager, made afresh from the current keychain and settings.
    ConfigureManager& freshManager() {
        // The new manager replaces the shared one, so fetch the reference again instead of using
        // one from before the call.
        ConfigureManager::install(std::make_unique<ConfigureManager>());
        return ConfigureManager::sharedInstance();
    }
    void logIn(const std::string& token, const std::string& userId) {
        auto& manager = ConfigureManager::sharedInstance();
        manager.setLoginUserToken(token);
        manager.setLoginUserId(userId);
        manager.setLoginUserEmail(userId + "@example.org");
        // Delivers the log-in's own notifications and drops them, so a test sees just what its
        // later steps post.
        mainQueue_->drain();
        delivered_.clear();
    }
    std::vector<std::string> drainNotifications() {
        mainQueue_->drain();
        // The exchange empties the record, so a second call returns only what arrived since the
        // first.
        return std::exchange(delivered_, {});
    }

    platform::ManualMainQueue* mainQueue_ = nullptr;
    std::vector<platform::NotificationCenter::Token> tokens_;
    std::vector<std::string> delivered_;
};

}  // namespace tessaly::test
