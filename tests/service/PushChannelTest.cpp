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
        if (!runBrokerPort()) GTEST_SKIP() << "no broker in this run";
        useBroker(runBrokerPort(), runBrokerPassword());
        signIn("token-channel", "41");
        clearHistory();
    }
    void useBroker(int port, const std::string& password) {
        auto settings = *runSettings();
        settings.brokerHost = "127.0.0.1";
        settings.brokerPort = port;
        settings.brokerPassword = password;
        service::ServiceConfig::install(settings);
    }
    // Until the broker has confirmed the subscription; long enough for one retry (5 s) after a failure.
    static bool subscribedTo(service::MqttManager& channel, const std::string& topic) {
        return waitUntil([&] { return channel.state() == State::Connected && channel.subscribedTopic() == topic; }, 8s);
    }
    // Publishes a delete of the named stored clip and answers whether the channel applied it within
    // the limit (a message that should not arrive is given a shorter one).
    static bool deleteArrives(Publisher& publisher, const std::string& topic, const std::string& name,
                              std::chrono::milliseconds limit = 10s) {
        storeClip({.name = name, .time = 1});
        EXPECT_TRUE(publisher.publish(topic, message("history_delete", {{"file_hash", hashOf(name)}})));
        return waitUntil([&] { return rowCount("file_hash = '" + hashOf(name) + "'") == 0; }, limit);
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
    EXPECT_FALSE(deleteArrives(publisher, "user_id_41", "after close", 2s));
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

// A broker that is not up yet when the channel starts (this machine's still starting, or
// restarting): the refused attempt is tried again until it answers.
TEST_F(PushChannelTest, ConnectsOnceABrokerThatWasDownAtStartComesUp) {
    TestBroker broker("pw-late");
    useBroker(broker.port(), "pw-late");
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    pumpFor(2s);
    EXPECT_NE(channel.state(), State::Connected);
    channel.connect();  // while a retry waits: tried at once in its place
    EXPECT_EQ(channel.attempts(), 2);
    ASSERT_TRUE(broker.start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return channel.state() == State::Connected; }, 6s));
    EXPECT_LE(std::chrono::steady_clock::now() - started, 6s);
    EXPECT_TRUE(subscribedTo(channel, "user_id_41"));
    EXPECT_EQ(broker.count("New client connected"), 1) << broker.log();
    channel.close();
}

// Every kind of failure takes the one retry path, every 5 s: a name that does not resolve, a
// port nobody listens on, a broker that closes the connection once it is open.
TEST_F(PushChannelTest, AnUnreachableBrokerIsTriedEveryFiveSeconds) {
    TestBroker closed("unused");  // its port is free: nobody listens there
    ClosingListener closing;
    const struct {
        const char* name;
        std::string host;
        int port;
    } cases[] = {{"no such name", "broker.invalid", 1883},
                 {"closed port", "127.0.0.1", closed.port()},
                 {"closed after opening", "127.0.0.1", closing.port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = *runSettings();
        settings.brokerHost = c.host;
        settings.brokerPort = c.port;
        service::ServiceConfig::install(settings);
        service::MqttManager channel(service::PushMessageHandler::sharedInstance());
        channel.connect();
        pumpFor(7s);
        EXPECT_EQ(channel.attempts(), 2);  // at 0 s and at 5 s
        EXPECT_NE(channel.state(), State::Connected);
        channel.close();
        pumpFor(4s);
        EXPECT_EQ(channel.attempts(), 2);  // a closed channel is not tried again
    }
    EXPECT_EQ(closing.accepted(), 2);  // nothing but the manager's attempts reached it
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

// The topic counts as subscribed once the broker has confirmed it: a message sent to it before
// then may never arrive.
TEST_F(PushChannelTest, TheTopicIsSubscribedOnlyOnceTheBrokerHasConfirmedIt) {
    TestBroker broker("pw-slow");
    ASSERT_TRUE(broker.start());
    useBroker(broker.port(), "pw-slow");
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    channel.connect();
    // The broker stops once it has sent its CONNACK: the channel connects, and its subscription
    // waits unanswered.
    ASSERT_TRUE(pollUntil([&] { return broker.count("Sending CONNACK") == 1; }, 5s));
    broker.pause();
    ASSERT_TRUE(waitUntil([&] { return channel.state() == State::Connected; }, 5s));
    EXPECT_FALSE(channel.subscribedTopic()) << "the subscription is on its way, not taken";
    broker.resume();
    EXPECT_TRUE(subscribedTo(channel, "user_id_41"));
    Publisher publisher(broker.port(), "pw-slow");
    EXPECT_TRUE(deleteArrives(publisher, "user_id_41", "once confirmed"));
    channel.close();
}

TEST_F(PushChannelTest, ALogOutClosesTheChannelAndTheNextUserGetsOnlyTheirTopic) {
    service::MqttManager channel(service::PushMessageHandler::sharedInstance());
    ConfigureManager::sharedInstance().setLoginUserToken("token-first");
    ConfigureManager::sharedInstance().setLoginUserId("41");
    channel.connect();
    ASSERT_TRUE(subscribedTo(channel, "user_id_41"));

    ConfigureManager::sharedInstance().setLoginUserToken(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return channel.state() == State::Disconnected; }));
    EXPECT_FALSE(channel.subscribedTopic());

    ConfigureManager::sharedInstance().setLoginUserToken("token-second");
    ConfigureManager::sharedInstance().setLoginUserId("42");
    channel.connect();
    ASSERT_TRUE(subscribedTo(channel, "user_id_42"));
    Publisher publisher(runBrokerPort(), runBrokerPassword());
    // The broker hands one connection its messages in order: once the second user's has come, the
    // first user's, sent before it, would have come too.
    storeClip({.name = "for the first user", .time = 1});
    EXPECT_TRUE(
        publisher.publish("user_id_41", message("history_delete", {{"file_hash", hashOf("for the first user")}})));
    EXPECT_TRUE(deleteArrives(publisher, "user_id_42", "for the second user"));
    EXPECT_EQ(rowCount("file_hash = '" + hashOf("for the first user") + "'"), 1);
    channel.close();
}

}  // namespace
}  // namespace tessaly::test
