/*
 * Sends small requests through RequestManager to the fake service and compares what the completion
 * receives with what the service logged. Probe fills in the parts an endpoint supplies and counts
 * how often the layer asks its gate and its parser. The send function starts a probe, waits and
 * returns an Outcome, with login state and clip count taken inside the completion because the
 * order of log-out and completion matters. Tests that change the settings install a copy before
 * sending.
 */
#include "ServiceTestSupport.h"
#include "core/ClipText.h"
#include "core/Notifications.h"
#include "service/RequestManager.h"
#include "tests/support/ClipRows.h"

#include <set>

namespace tessaly::test {
namespace {

// A request of the layer as an endpoint would make it, with the parts a test needs to vary.
class Probe : public service::RequestManager {
public:
    // The fake service answers this path with a JSON object unless a fault is set, so a test needs
    // to arrange only what differs.
    std::string path = "/check_version/";
    bool gate = true;
    std::optional<std::string> body;
    std::string extraQuery;
    // Mutable because the gate it counts is a const method.
    mutable int gateCalls = 0;
    int parseCalls = 0;

    void usePost() { setHttpMethod("POST"); }
    std::string methodURL() const override { return baseURL() + path; }
    // Added where the layer composes its URL, so the signature has to cover it as well; the
    // service's verdict shows whether it does.
    std::string combinURL() const override { return RequestManager::combinURL() + extraQuery; }
    bool isContinueRequest() const override {
        ++gateCalls;
        return gate;
    }
    void genPostData() override {
        // Without a body nothing is set, and the request is then signed over its URL.
        if (body) setHttpBodyData(toBytes(*body));
    }
    std::optional<json> parse(const Bytes& answer) override {
        ++parseCalls;
        // Yields nothing when the answer is not a JSON object, which reaches the completion as a
        // missing result without an error.
        return service::jsonObjectOf(answer);
    }
};

struct Outcome {
    int calls = 0;
    std::optional<json> result;
    int status = 0;
    std::optional<service::RequestError> error;
    bool onTestThread = false;
    bool loggedInAtCompletion = false;
    // Tells a completion that did not run (-1) from one that found the history empty (0).
    std::int64_t clipsAtCompletion = -1;
};

Outcome send(const std::shared_ptr<Probe>& probe, std::chrono::milliseconds timeout = 5s) {
    // Shared with the completion, which may still run after the wait has timed out; the caller
    // gets a copy.
    auto outcome = std::make_shared<Outcome>();
    const auto testThread = std::this_thread::get_id();
    probe->request(
        [outcome, testThread](std::optional<json> result, int status, std::optional<service::RequestError> error) {
            ++outcome->calls;
            outcome->result = std::move(result);
            outcome->status = status;
            outcome->error = std::move(error);
            outcome->onTestThread = std::this_thread::get_id() == testThread;
            outcome->loggedInAtCompletion = ConfigureManager::sharedInstance().isLogined();
            // Read here and not after the wait, because a log-out has to wipe the clips before the
            // completion runs.
            outcome->clipsAtCompletion = rowCount();
        });
    waitUntil([&] { return outcome->calls > 0; }, timeout);
    // Leaves time for a second completion, which the check for one call would then catch.
    pumpFor(50ms);
    return *outcome;
}

class RequestLayerTest : public ServiceTest {};

// One table over the answers the layer must tell apart.
TEST_F(RequestLayerTest, DeliversEachKindOfAnswerOnceOnTheMainThread) {
    struct Mode {
        const char* name;
        std::function<void(FakeControl&, Probe&, service::ServiceSettings&)> arrange;
        bool loggedIn;
        int status;
        bool result;
        const char* errorDomain;  // nullptr: no error
        int parses;
        bool loggedInAfter;
    };
    // The rows fall into groups. A closed gate gives -999 without an error, a transfer that got no
    // HTTP answer gives -999 with one. Statuses other than 200 keep their number and count as
    // transfer errors. An empty 200 is an error of the layer itself, while a 200 that is not JSON
    // is parsed and yields neither result nor error. The slow answer takes 2500 ms, less than the
    // 5 s that send waits, so the layer's own time limit has to end it.
    const std::vector<Mode> modes = {
        {"gate closed", [](auto&, Probe& p, auto&) { p.gate = false; }, true, -999, false, nullptr, 0, true},
        {"closed port", [](auto&, auto&, auto& s) { s.baseUrl = "http://127.0.0.1:9"; }, false, -999, false, "transfer",
         0, false},
        {"too slow",
         [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "answer", 200, 1, "{\"code\":0}", 2500); },
         false, -999, false, "transfer", 0, false},
        {"closed connection", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "close"); }, false, -999,
         false, "transfer", 0, false},
        {"401 logged in", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "status", 401); }, true, 401,
         false, "transfer", 0, false},
        {"401 logged out", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "status", 401); }, false, 401,
         false, "transfer", 0, false},
        {"500", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "status", 500); }, true, 500, false,
         "transfer", 0, true},
        {"302 not followed", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "status", 302); }, true, 302,
         false, "transfer", 0, true},
        {"empty 200", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "empty"); }, true, 200, false,
         service::kRequestErrorDomain, 0, true},
        {"not JSON 200", [](FakeControl& f, auto&, auto&) { f.fault("/check_version/", "non_json"); }, true, 200, false,
         nullptr, 1, true},
        {"JSON 200", [](auto&, auto&, auto&) {}, true, 200, true, nullptr, 1, true},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        if (mode.loggedIn)
            signIn("token-of-" + std::string(mode.name), "7");
        else
            signOut();
        auto settings = *runSettings();
        auto probe = std::make_shared<Probe>();
        mode.arrange(*fake_, *probe, settings);
        service::ServiceConfig::install(settings);
        // Taken after the case is arranged, so the difference below holds just what the probe
        // sent.
        const auto before = fake_->requestCount();
        // Started after the sign-out above, so that one is not counted as a log-out caused by the
        // answer.
        NotificationLog notes({kUserLogoutedNotification});
        clearHistory();
        // One clip makes a wipe visible: the count at completion is then 0 instead of 1.
        insertRow({.name = "a local clip", .time = 1});

        const Outcome outcome = send(probe);

        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onTestThread);
        EXPECT_EQ(outcome.status, mode.status);
        EXPECT_EQ(outcome.result.has_value(), mode.result);
        EXPECT_EQ(outcome.error.has_value(), mode.errorDomain != nullptr);
        if (outcome.error && mode.errorDomain) {
            EXPECT_EQ(outcome.error->domain, mode.errorDomain);
            EXPECT_EQ(outcome.error->message.find("127.0.0.1"), std::string::npos)
                << "transfer errors carry no address";
        }
        if (outcome.error && outcome.error->domain == service::kRequestErrorDomain) {
            EXPECT_EQ(outcome.error->code, 0);
        }
        EXPECT_EQ(probe->parseCalls, mode.parses);
        // The gate is asked once whatever the outcome, also when it is closed.
        EXPECT_EQ(probe->gateCalls, 1);
        EXPECT_EQ(outcome.loggedInAtCompletion, mode.loggedInAfter);
        // Of all rows, only the 401 while logged in starts with a login and ends without one, so
        // it alone expects 0 clips. A 401 without a login leaves the clip alone.
        EXPECT_EQ(outcome.clipsAtCompletion, mode.loggedIn && !mode.loggedInAfter ? 0 : 1)
            << "a log-out wipes the clips first";
        EXPECT_EQ(ConfigureManager::sharedInstance().isLogined(), mode.loggedInAfter);
        EXPECT_EQ(notes.count(kUserLogoutedNotification), mode.loggedIn && !mode.loggedInAfter ? 1 : 0);
        const auto sent = fake_->requestCount() - before;
        // This pair fits the closed gate alone. The closed port is left out of the count below
        // because its request does not go to the fake service.
        if (mode.status == -999 && !mode.errorDomain) {
            EXPECT_EQ(sent, 0u) << "a closed gate sends nothing";
        } else if (std::string(mode.name) != "closed port") {
            EXPECT_EQ(sent, 1u) << "one request, no redirect followed";
        }
    }
}

TEST_F(RequestLayerTest, A401ToARequestOfAnEarlierLoginLeavesTheNewLogin) {
    signIn("token-old", "7");
    // The 401 is held back for 400 ms, which leaves time to change the token while the request is
    // under way.
    fake_->fault("/check_version/", "status", 401, 1, {}, 400);
    auto probe = std::make_shared<Probe>();
    auto outcome = std::make_shared<Outcome>();
    probe->request([outcome](auto, int status, auto) {
        ++outcome->calls;
        outcome->status = status;
    });
    ConfigureManager::sharedInstance().setLoginUserToken("token-new");  // logged in again meanwhile
    ASSERT_TRUE(waitUntil([&] { return outcome->calls == 1; }));
    EXPECT_EQ(outcome->status, 401);
    // The refusal belongs to token-old, with which the request was made. Ending the login on the
    // bare status would throw out the new user.
    EXPECT_EQ(ConfigureManager::sharedInstance().loginUserToken(), "token-new");
}

TEST_F(RequestLayerTest, SignsTheUrlWithoutABodyAndTheBodyWithOne) {
    struct Case {
        const char* name;
        bool post;
        bool wrongKey;
        const char* st;
        const char* verdict;
        int status;
    };
    // The st value says what was signed: "0" the URL, "1" the body. A wrong key keeps st at "0"
    // but turns the verdict to bad and the status to 403.
    for (const Case& c : {Case{"GET", false, false, "0", "good", 200}, Case{"POST", true, false, "1", "good", 200},
                          Case{"wrong key", false, true, "0", "bad", 403}}) {
        SCOPED_TRACE(c.name);
        auto settings = *runSettings();
        if (c.wrongKey) settings.signingKey.assign(32, 7);
        service::ServiceConfig::install(settings);
        auto probe = std::make_shared<Probe>();
        if (c.post) {
            // The log is searched by this path further down, so the POST finds its own entry.
            probe->path = "/login_v2/";
            probe->usePost();
            probe->body = R"({"username":"someone@example.org"})";
        }
        const Outcome outcome = send(probe);
        EXPECT_EQ(outcome.status, c.status);
        const json entry = fake_->lastLogEntry(probe->path);
        EXPECT_EQ(entry.value("st", ""), c.st);
        EXPECT_EQ(entry.value("verdict", ""), c.verdict);
        std::set<std::string> headers;
        for (const auto& name : entry["headers"]) headers.insert(name.get<std::string>());
        for (const char* field : {"s", "ts", "sv", "st", "version"}) EXPECT_TRUE(headers.count(field)) << field;
        // HTTP clients commonly add these by themselves, so their absence has to be checked and
        // not assumed.
        for (const char* extra : {"Accept", "Expect", "Content-Type", "User-Agent"})
            EXPECT_FALSE(headers.count(extra)) << extra << " is not one of the layer's headers";
    }
}

TEST_F(RequestLayerTest, TheComposedUrlTravelsAsItIs) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // A space becomes a plus sign and the brackets become %28 and %29. Other letters are encoded
    // byte by byte in UTF-8, so one Chinese character takes three groups, such as %E5%BC%A0.
    for (const Case& c :
         {Case{"Work Mac (2)", "Work+Mac+%282%29"}, Case{"张的电脑", "%E5%BC%A0%E7%9A%84%E7%94%B5%E8%84%91"}}) {
        SCOPED_TRACE(c.name);
        auto probe = std::make_shared<Probe>();
        probe->extraQuery = "&device_name=" + urlencode(c.name);
        EXPECT_EQ(send(probe).status, 200);
        const json entry = fake_->lastLogEntry("/check_version/");
        // Compared with the target as the service received it. Encoding a second time would turn
        // %28 into %2528, and the text would no longer be found.
        EXPECT_NE(entry.value("target", "").find("&device_name=" + c.expected), std::string::npos) << entry.dump();
        EXPECT_EQ(entry.value("verdict", ""), "good");
    }
}

TEST_F(RequestLayerTest, TheQueryCarriesTheVaultHashesOnlyWhileAKeyIsLoaded) {
    signIn("token-hashes", "8");
    EXPECT_EQ(send(std::make_shared<Probe>()).status, 200);
    std::string target = fake_->lastLogEntry("/check_version/").value("target", "");
    EXPECT_EQ(target.find("key_hash="), std::string::npos);
    EXPECT_EQ(target.find("cipher_hash="), std::string::npos);
    // These two fields are sent even while no key is loaded, unlike the hashes.
    EXPECT_NE(target.find("&encrypt=1&strhid=1"), std::string::npos);

    auto& vault = ZeroManager::sharedInstance();
    // The key is generated and then made available before the second request, which differs from
    // the first in nothing else.
    ASSERT_TRUE(vault.generateKey("1234"));
    vault.makeKeyAvailable();
    EXPECT_EQ(send(std::make_shared<Probe>()).status, 200);
    target = fake_->lastLogEntry("/check_version/").value("target", "");
    // The expected hashes are read from the vault itself, so the test does not depend on which key
    // was generated.
    EXPECT_NE(target.find("&key_hash=" + *vault.currentKeyHash()), std::string::npos);
    EXPECT_NE(target.find("&cipher_hash=" + *vault.currentCipherHash()), std::string::npos);
}

TEST_F(RequestLayerTest, LocalOnlySendsNothingAndCompletesAsNotSent) {
    service::ServiceConfig::install(std::nullopt);
    // Signed in, so the missing settings are the one reason why nothing is sent.
    signIn("token-local", "9");
    const auto before = fake_->requestCount();
    const Outcome outcome = send(std::make_shared<Probe>());
    EXPECT_EQ(outcome.calls, 1);
    // The same pair as for a closed gate, -999 and no error: a request that was not sent is not
    // reported as failed.
    EXPECT_EQ(outcome.status, -999);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(fake_->requestCount(), before);
}

TEST_F(RequestLayerTest, TrustsTheServiceCertificateOnlyThroughTheConfiguredCa) {
    const char* tlsBase = std::getenv("TESSALY_TEST_FAKE_TLS_URL");
    if (!tlsBase) GTEST_SKIP() << "no TLS listener in this run";
    for (bool withCa : {true, false}) {
        SCOPED_TRACE(withCa ? "with ca_file" : "without ca_file");
        auto settings = *runSettings();
        settings.baseUrl = tlsBase;
        // Both rounds use the same address and differ in the CA file alone, so the failure of the
        // second comes from the certificate check.
        if (!withCa) settings.caFile.reset();
        service::ServiceConfig::install(settings);
        const Outcome outcome = send(std::make_shared<Probe>());
        // A failed TLS handshake brings no HTTP status, so it ends as -999 with an error, like the
        // other broken transfers.
        EXPECT_EQ(outcome.status, withCa ? 200 : -999);
        EXPECT_EQ(outcome.error.has_value(), !withCa);
    }
}

}  // namespace
}  // namespace tessaly::test
