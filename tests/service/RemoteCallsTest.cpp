/*
 * Checks the typed calls of IfaceManager with the password-reset request: which response and
 * status the callback gets, on which thread, and whether the login has ended by then. The call
 * helper sends from the test thread or a worker, waits and returns a CallOutcome. The cases are
 * arranged through faults on the fake service or through changed settings, which must be in place
 * before the call.
 */
#include "ServiceTestSupport.h"
#include "core/Notifications.h"
#include "service/IfaceManager.h"
#include "service/endpoints/ResetPasswordCalls.h"

namespace tessaly::test {
namespace {

struct CallOutcome {
    // Counted rather than flagged, so a callback that runs twice is noticed.
    int calls = 0;
    std::optional<RequestResetPasswordResponse> response;
    int status = 0;
    bool onTestThread = false;
};

class RemoteCallsTest : public ServiceTest {
protected:
    std::shared_ptr<CallOutcome> call(const std::string& email, bool fromWorker = false) {
        // Shared with the callback, so an answer that comes after the wait has given up still
        // writes to living memory.
        auto outcome = std::make_shared<CallOutcome>();
        const auto testThread = std::this_thread::get_id();
        auto send = [outcome, testThread, email] {
            service::IfaceManager::sharedInstance().request<RequestResetPasswordResponse>(
                service::makeResetPasswordRequest(email),
                std::function<void(std::optional<RequestResetPasswordResponse>, int)>(
                    [outcome, testThread](std::optional<RequestResetPasswordResponse> response, int status) {
                        ++outcome->calls;
                        outcome->response = std::move(response);
                        outcome->status = status;
                        outcome->onTestThread = std::this_thread::get_id() == testThread;
                    }));
        };
        // The worker has ended before the wait below begins, so the callback has to run on some
        // other thread.
        if (fromWorker)
            std::thread(send).join();
        else
            send();
        waitUntil([&] { return outcome->calls > 0; });
        // A second callback would have time to show up here, which gives the later check for
        // exactly one its meaning.
        pumpFor(50ms);
        return outcome;
    }
};

TEST_F(RemoteCallsTest, TellsEachKindOfAnswerApart) {
    struct Mode {
        const char* name;
        // Left null for the local-only case, where the settings are removed instead of changed.
        std::function<void(FakeControl&, service::ServiceSettings&)> arrange;
        int status;
        bool response;
        int code;
    };
    // Without a response, 0 means that no answer came and -1 that one came but could not be read.
    // An empty body is a valid protobuf message with default values, so the 500 still yields a
    // response with code 0. An unknown account is reported inside the message, as code 1908 under
    // HTTP status 200.
    const std::vector<Mode> modes = {
        {"network down", [](auto&, auto& s) { s.baseUrl = "http://127.0.0.1:9"; }, 0, false, 0},
        {"local-only", nullptr, 0, false, 0},
        {"garbage", [](FakeControl& f, auto&) { f.fault("/user/resetPwd/request/", "cut_protobuf"); }, -1, false, 0},
        {"500, empty body", [](FakeControl& f, auto&) { f.fault("/user/resetPwd/request/", "answer", 500, 1, ""); },
         500, true, 0},
        {"no such account", [](auto&, auto&) {}, 200, true, 1908},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        // A fresh copy for each case, so the closed port of the first does not carry over.
        auto settings = *runSettings();
        if (mode.arrange) {
            mode.arrange(*fake_, settings);
            service::ServiceConfig::install(settings);
        } else {
            service::ServiceConfig::install(std::nullopt);
        }
        const auto outcome = call("nobody@example.org");
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onTestThread);
        EXPECT_EQ(outcome->status, mode.status);
        EXPECT_EQ(outcome->response.has_value(), mode.response);
        if (outcome->response) {
            EXPECT_EQ(outcome->response->code(), mode.code);
        }
    }
}

TEST_F(RemoteCallsTest, A401EndsTheLoginBeforeTheCallback) {
    signIn("token-remote", "11");
    fake_->fault("/user/resetPwd/request/", "status", 401);
    NotificationLog notes({kUserLogoutedNotification});
    // Starts as true, so the check below passes only if the callback ran and found the login gone.
    bool loggedInAtCallback = true;
    int status = 0;
    service::IfaceManager::sharedInstance().request<RequestResetPasswordResponse>(
        service::makeResetPasswordRequest("x@example.org"),
        std::function<void(std::optional<RequestResetPasswordResponse>, int)>([&](auto response, int s) {
            status = s;
            EXPECT_FALSE(response);
            loggedInAtCallback = ConfigureManager::sharedInstance().isLogined();
        }));
    // The status stays 0 until the callback sets it, so it also tells that the answer is in.
    ASSERT_TRUE(waitUntil([&] { return status != 0; }));
    EXPECT_EQ(status, 401);
    EXPECT_FALSE(loggedInAtCallback);
    // The login must be gone by the callback, but the notification may follow it, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return notes.count(kUserLogoutedNotification) == 1; }));
}

TEST_F(RemoteCallsTest, ACallFromAWorkerThreadAnswersOnTheMainThread) {
    const auto outcome = call("nobody@example.org", true);
    EXPECT_EQ(outcome->status, 200);
    EXPECT_TRUE(outcome->onTestThread);
    const json entry = fake_->lastLogEntry("/user/resetPwd/request/");
    EXPECT_EQ(entry.value("verdict", ""), "good");
    // The value for a signature over the body, as opposed to "0" for one over the URL; signing
    // must also work when the call starts on a worker.
    EXPECT_EQ(entry.value("st", ""), "1");
}

}  // namespace
}  // namespace tessaly::test
