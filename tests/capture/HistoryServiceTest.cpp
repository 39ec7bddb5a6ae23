/*
 * Checks the gate that lets one push run at a time and only while a login token is set. process()
 * calls the push step when the gate is open; the step's answer says whether a push is now under
 * way, and pushFinished() opens the gate again. The fixture's step counts its calls and returns a
 * preset answer, so the tests drive the whole cycle without a network.
 */
#include "capture/HistoryService.h"
#include "platform/Queues.h"
#include "store/settings/ConfigureManager.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class HistoryServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = test::installTestPlatform();
        platform::MainQueue::install(std::make_unique<platform::ManualMainQueue>());
        ConfigureManager::install(std::make_unique<ConfigureManager>());
        service_.setPushStep([this] {
            ++pushes_;
            return answer_;
        });
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    std::filesystem::path home_;
    HistoryService service_;
    int pushes_ = 0;
    bool answer_ = true;
};

TEST_F(HistoryServiceTest, NobodyLoggedInClearsTheBusyFlagAndPushesNothing) {
    ConfigureManager::sharedInstance().setLoginUserToken("token");
    service_.process();
    ASSERT_TRUE(service_.isBusy());
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
    service_.process();
    EXPECT_FALSE(service_.isBusy());
    EXPECT_EQ(pushes_, 1);
}

TEST_F(HistoryServiceTest, OnePushAtATimeWhileLoggedIn) {
    ConfigureManager::sharedInstance().setLoginUserToken("token");
    service_.process();
    service_.process();
    EXPECT_EQ(pushes_, 1);
    service_.pushFinished();
    service_.process();
    EXPECT_EQ(pushes_, 2);

    answer_ = false;  // nothing was waiting: not busy afterwards
    service_.pushFinished();
    service_.process();
    EXPECT_FALSE(service_.isBusy());
    // A step that answered false needs no pushFinished() before the next try, so this call makes
    // the fourth push.
    service_.process();
    EXPECT_EQ(pushes_, 4);
}

TEST_F(HistoryServiceTest, APushThatFinishesAtOnceCanGoOnFromInsideItself) {
    ConfigureManager::sharedInstance().setLoginUserToken("token");
    int left = 3;
    // The push ends before its own step returns, so the later true must not raise the busy flag
    // again. With left at 3 the calls nest three deep, and the innermost brings it to 0 and stops.
    service_.setPushStep([&] {
        ++pushes_;
        service_.pushFinished();
        if (--left > 0) service_.process();
        return true;
    });
    service_.process();
    EXPECT_EQ(pushes_, 3);
    EXPECT_FALSE(service_.isBusy());
}

}  // namespace
}  // namespace tessaly
