/*
 * Runs an MqttManager against a real broker and checks when it connects, which topic it holds and
 * whether a published message reaches the local history. A test points the service settings at a
 * broker, signs a user in, starts the channel and waits on its state. A Publisher with a
 * connection of its own then sends a delete, and the effect is read from the history rows, not
 * from the channel. Tests that stop the broker or need a refused password start a TestBroker, the
 * others use the run's broker.
 */
#include "PushTestSupport.h"
#include "TestBroker.h"
#include "core/Notifications.h"
#include "service/push/MqttManager.h"
#include "service/push/PushMessageHandler.h"

namespace tessaly::test {
namespace {

using State = service::MqttManager::State;

// The channel against a real broker: the run's, or one the test starts and stops itself.
class PushChannelTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Port 0 means the run named no broker. The skip leaves SetUp here and applies to the
        // whole fixture, also to the tests that start a broker of their own.
        if (!runBrokerPort()) GTEST_SKIP() << "no broker in this run";
        useBroker(runBrokerPort(), runBrokerPassword());
        signIn("token-channel", "41");
        clearHistory();
    }
    void useBroker(int port, const std::string& password) {
        // Works on a copy, so the run's settings stay as they are for the next test.
        auto settings = *runSettings();
        settings.brokerHost = "127.0.0.1";
        settings.brokerPort = port;
        settings.brokerPassword = password;
        service::ServiceConfig::install(settings);
    }
    static bool subscribedTo(service::MqttManager& channel, const std::string& topic) {
        // Connected alone does not tell whose messages the channel gets, so the topic must match
        // as well.
        const bool ok =
            waitUntil([&] { return channel.state() == State::Connected && channel.subscribedTopic() == topic; });
        pumpFor(200ms);  // the broker has taken the subscription
        return ok;
    }
    // Publishes a delete of the named stored clip and answers whether the channel applied it. The
    // message is sent again every half second for 3 s, so a subscription the broker has not yet
    // taken on a loaded machine does not fail the test; a delete is applied once all the same.
    static bool deleteArrives(Publisher& publisher, const std::string& topic, const std::string& name) {
        // The row is found by the hash of its name, so callers pass a new name for each delete and
        // cannot meet a row left by an earlier one.
        storeClip({.name = name, .time = 1});
        for (int attempt = 0; attempt < 6; ++attempt) {
            EXPECT_TRUE(publisher.publish(topic, message("history_delete", {{"file_hash", hashOf(name)}})));
            if (waitUntil([&] { return rowCount("file_hash = '" + hashOf(name) + "'") == 0; }, 500ms)) return true;
        }
        // Reached after all six waits of 500 ms, so a test that expects false has given the
        // message the full 3 s.
        return false;
    }
};

TEST_F(PushChannelTest, AppliesAnotherDevicesMessageOnTheUsersTopic) {
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    ASSERT_TRUE(subscribedTo(channel, "user_id_41"));
    channel.connect();  // connected: does nothing
    EXPECT_EQ(channel.state(), State::Connected);
    Publisher publisher(runBrokerPort(), runBrokerPassword());
    ASSERT_TRUE(publisher.connected());
    EXPECT_TRUE(deleteArrives(publisher, "user_id_41", "first"));
    channel.close();
    EXPECT_EQ(channel.state(), State::Disconnected);
    // The publisher is still connected and its sends are still acknowledged, so the row stays
    // because the channel is closed.
    EXPECT_FALSE(deleteArrives(publisher, "user_id_41", "after close"));
}

TEST_F(PushChannelTest, DoesNotConnectWhileLoggedOutOrWithoutABroker) {
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    // Signed out with a broker configured, then signed in without a host: each half takes away one
    // of the two things connect needs.
    signOut();
    channel.connect();
    EXPECT_EQ(channel.state(), State::Disconnected);
    signIn("token-channel", "41");
    auto settings = *runSettings();
    settings.brokerHost.reset();
    service::ServiceConfig::install(settings);
    channel.connect();
    EXPECT_EQ(channel.state(), State::Disconnected);
}

TEST_F(PushChannelTest, ARefusedLoginIsTriedAgainAfterFiveSecondsNotEverySecond) {
    TestBroker broker("right-pw");
    ASSERT_TRUE(broker.start());
    useBroker(broker.port(), "wrong-pw");
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    // Seven seconds take in the tries at 0 s and 5 s and end before one at 10 s. A try every
    // second would leave about seven answers in the log.
    pumpFor(7s);
    EXPECT_NE(channel.state(), State::Connected);
    // A broker answers a refused login with a CONNACK too, so the count is the number of login
    // attempts.
    EXPECT_EQ(broker.count("Sending CONNACK"), 2) << broker.log();  // at 0 s and at 5 s
    channel.close();
}

TEST_F(PushChannelTest, SubscribesAgainAfterTheBrokerComesBack) {
    TestBroker broker("pw-restart");
    ASSERT_TRUE(broker.start());
    useBroker(broker.port(), "pw-restart");
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    ASSERT_TRUE(subscribedTo(channel, "user_id_41"));

    broker.stop();
    // Waits for the loss to be noticed first. Otherwise the check after the restart could pass on
    // the old Connected state, with no new subscription made.
    ASSERT_TRUE(waitUntil([&] { return channel.state() == State::Connecting; }));
    // The settings are not installed again, so the channel can come back only if the broker
    // returns on the same port.
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(subscribedTo(channel, "user_id_41"));
    Publisher publisher(broker.port(), "pw-restart");
    EXPECT_TRUE(deleteArrives(publisher, "user_id_41", "after restart"));
    channel.close();
}

TEST_F(PushChannelTest, ALogOutClosesTheChannelAndTheNextUserGetsOnlyTheirTopic) {
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    ConfigureManager::sharedInstance().setLoginUserToken("token-first");
    ConfigureManager::sharedInstance().setLoginUserId("41");
    channel.connect();
    ASSERT_TRUE(subscribedTo(channel, "user_id_41"));

    // Nothing calls close here: clearing the token must be enough to bring the channel down and
    // drop its topic.
    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return channel.state() == State::Disconnected; }));
    EXPECT_FALSE(channel.subscribedTopic());

    ConfigureManager::sharedInstance().setLoginUserToken("token-second");
    ConfigureManager::sharedInstance().setLoginUserId("42");
    channel.connect();
    ASSERT_TRUE(subscribedTo(channel, "user_id_42"));
    Publisher publisher(runBrokerPort(), runBrokerPassword());
    // The same publisher and channel deliver on the second topic just below, which shows that this
    // false comes from the topic and not from a dead connection.
    EXPECT_FALSE(deleteArrives(publisher, "user_id_41", "for the first user"));
    EXPECT_TRUE(deleteArrives(publisher, "user_id_42", "for the second user"));
    channel.close();
}

}  // namespace
}  // namespace tessaly::test
