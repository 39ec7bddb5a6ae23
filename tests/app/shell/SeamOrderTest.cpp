// The order in which start-up fills the seams that wrap one another.
#include "ShellRecorders.h"

#include "app/CloudSyncWiring.h"
#include "capture/ServiceCalls.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaly::test {
namespace {

// One process, one order: the seams cannot be emptied again, so the wrong order comes first.
TEST(SeamOrder, TheCloudSyncWrapsTheServiceCallsInstalledBeforeItAndTellsWhenNoneWere) {
    const auto home = makeTempHome();
    ASSERT_FALSE(ServiceCalls::isInstalled());
    EXPECT_FALSE(wireCloudSync()) << "wired over the local-only default";

    auto recorder = std::make_unique<RecordingService>();
    auto& client = *recorder;
    ServiceCalls::install(std::move(recorder));
    EXPECT_TRUE(wireCloudSync());
    EXPECT_NE(&ServiceCalls::shared(), &client) << "the cloud sync answers the shell";
    ServiceCalls::shared().initRequest(nullptr);
    ServiceCalls::shared().checkVersion(nullptr);
    ServiceCalls::shared().connectPushChannel();
    EXPECT_EQ(client.calls, (std::vector<std::string>{"init", "version", "connect"}))
        << "what the sync does not answer reaches the client's calls it wraps";
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tessaly::test
