/*
 * Sends the start-up, version check, log-in, registration and password reset requests to a fake
 * service and checks the answers together with what they leave in the user defaults and the login
 * state. JSON requests go through run and protobuf messages through call; both turn an
 * asynchronous callback into a returned value by waiting for it. Logging in depends on a service
 * key in the user defaults, which is removed before each test, so a test fetches it first. The
 * fake's log shows what was really sent, and its fault and control paths produce answers that the
 * normal course would not give.
 */
#include "ServiceTestSupport.h"
#include "core/Hash.h"
#include "core/Notifications.h"
#include "service/IfaceManager.h"
#include "service/ServiceClient.h"
#include "service/endpoints/AccountRequestManager.h"
#include "service/endpoints/CheckUpdateRequestManager.h"
#include "service/endpoints/InitRequestManager.h"
#include "service/endpoints/ResetPasswordCalls.h"
#include "service/endpoints/ServicePublicKey.h"
#include "service/endpoints/SyncPublicKeyRequestManager.h"
#include "service/push/HistoryPushKick.h"

namespace tessaly::test {
namespace {

// What a request's callback delivered. calls tells a single callback from a repeated one, and it
// stays 0 when none arrived; result is empty when there was no JSON to hand over.
struct Answer {
    int calls = 0;
    std::optional<json> result;
    int status = 0;
};

// The callback shares ownership of the answer, so a second call arriving late still writes to live
// memory. The copy is taken after the extra pumping, which lets such a second call show up in
// calls and lets a login finish before the test looks at it.
template <class Request>
Answer run(const std::shared_ptr<Request>& request) {
    auto answer = std::make_shared<Answer>();
    request->request([answer](std::optional<json> result, int status, auto) {
        ++answer->calls;
        answer->result = std::move(result);
        answer->status = status;
    });
    waitUntil([&] { return answer->calls > 0; });
    pumpFor(20ms);  // the log-in block and its notifications
    return *answer;
}

// Response must be named by the caller because it appears only in the result; Request is deduced
// from the message. The status is returned beside the response, since a service error arrives with
// status 200 and its own code inside the message.
template <class Response, class Request>
std::pair<std::optional<Response>, int> call(const Request& message) {
    std::optional<Response> response;
    int status = 0;
    bool done = false;
    service::IfaceManager::sharedInstance().request<Response>(
        message, std::function<void(std::optional<Response>, int)>([&](std::optional<Response> r, int s) {
            response = std::move(r);
            status = s;
            done = true;
        }));
    waitUntil([&] { return done; });
    return {response, status};
}

// An absent setting gives an empty optional, which lets the tests tell a removed page from a
// stored one.
std::optional<std::string> setting(const char* key) { return ClipUserDefaults::stringForKey(key); }

class EndpointsTest : public ServiceTest {
protected:
    // The base class prepares the surroundings first. Removing the key afterwards keeps one test's
    // key out of the next, which matters most to the test expecting that a log-in without a key
    // isn't sent.
    void SetUp() override {
        ServiceTest::SetUp();
        ClipUserDefaults::removeObjectForKey("server_public_key");
    }

    Answer logIn(const std::string& email, const std::string& password) {
        auto login = std::make_shared<service::LoginRequestManager>();
        login->user = email;
        login->passwd = password;
        return run(login);
    }
    // ASSERT_EQ returns from the function it stands in and therefore needs one that returns void.
    // The key itself isn't returned: the request stores it, and the log-in reads it from there.
    void fetchPublicKey() { ASSERT_EQ(run(std::make_shared<service::SyncPublicKeyRequestManager>()).status, 200); }
    // The start-up request answered with the given JSON instead of the fake's own answer.
    Answer startUpAnswered(const json& body) {
        fake_->fault("/init/", "answer", 200, 1, body.dump());
        return run(std::make_shared<service::InitRequestManager>());
    }
};

// Uses the fake's own answer and follows each page address, the key and the privacy record into
// the user defaults.
TEST_F(EndpointsTest, StartUpStoresPagesKeyAndPrivacyRecord) {
    const Answer answer = run(std::make_shared<service::InitRequestManager>());
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(setting("homepage"), "https://fake.invalid/home");
    EXPECT_EQ(setting("developerPage"), "https://fake.invalid/developer");
    EXPECT_EQ(setting("dataSafePage"), "https://fake.invalid/datasafe");
    EXPECT_EQ(setting("welcomeURL"), "https://fake.invalid/welcome");
    EXPECT_EQ(setting("manualURL"), "https://fake.invalid/manual");
    // The fatal check guards the dereference on the next line.
    ASSERT_TRUE(service::servicePublicKey());
    EXPECT_EQ(service::servicePublicKey()->size(), 32u);
    const auto privacy = ClipUserDefaults::objectForKey("new_privacy_dict");
    // Two things are checked before the dictionary is read: that the setting exists and that it
    // holds a dictionary.
    ASSERT_TRUE(privacy && privacy->get<platform::SettingDictionary>());
    EXPECT_EQ(privacy->get<platform::SettingDictionary>()->at("version"), platform::SettingValue("1.0"));
    const std::string target = fake_->lastLogEntry("/init/").value("target", "");
    EXPECT_NE(target.find("&device_name="), std::string::npos);
    EXPECT_EQ(target.find("user_token="), std::string::npos) << "no token while logged out";
}

// The stored values are set first so that keeping, replacing and removing can be told apart. An
// empty welcome_url keeps the old address, whereas an absent homepage or public_key removes the
// stored value.
TEST_F(EndpointsTest, StartUpAnswersTheirEdgeCases) {
    ClipUserDefaults::setString("welcomeURL", "https://kept.invalid/welcome");
    ClipUserDefaults::setString("homepage", "https://old.invalid/home");
    ClipUserDefaults::setObject("server_public_key", Bytes(32, 1));

    // code 0 without public_key, an empty welcome_url and no homepage
    startUpAnswered({{"code", 0}, {"data", {{"welcome_url", ""}, {"developer", "https://d.invalid"}}}});
    EXPECT_FALSE(service::servicePublicKey()) << "an absent key removes the stored one";
    EXPECT_EQ(setting("welcomeURL"), "https://kept.invalid/welcome");
    EXPECT_FALSE(setting("homepage"));
    EXPECT_EQ(setting("developerPage"), "https://d.invalid");

    startUpAnswered({{"code", 0}, {"data", {{"welcome_url", "https://new.invalid/welcome"}}}});
    EXPECT_EQ(setting("welcomeURL"), "https://new.invalid/welcome");

    // a non-zero code changes nothing unless token_expire is 1
    signIn("token-startup", "21");
    // A null entry stands for leaving token_expire out altogether, so the loop covers both an
    // explicit 0 and an absent field.
    for (const json& expire : {json(0), json()}) {
        json body = {{"code", 3}};
        if (!expire.is_null()) body["token_expire"] = expire;
        startUpAnswered(body);
        EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
        EXPECT_EQ(setting("welcomeURL"), "https://new.invalid/welcome");
    }
    EXPECT_NE(fake_->lastLogEntry("/init/").value("target", "").find("&user_token=token-startup"), std::string::npos);
    // The log has to exist before the request runs, or it would miss the notification. The count
    // must be exactly 1, so a repeated log-out notification fails too.
    NotificationLog notes({kUserLogoutedNotification});
    startUpAnswered({{"code", 3}, {"token_expire", 1}});
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());
    EXPECT_EQ(notes.count(kUserLogoutedNotification), 1);
}

// Here the fake itself judges the token. The status stays 200, so the expiry is told in the body,
// and the user must be logged out even though the request as such succeeded.
TEST_F(EndpointsTest, AnExpiredLoginAtStartUpLogsOut) {
    signIn("token-the-fake-does-not-know", "22");
    EXPECT_EQ(run(std::make_shared<service::InitRequestManager>()).status, 200);
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());
}

TEST_F(EndpointsTest, TheVersionCheckAnswersTheNewestVersion) {
    const Answer answer = run(std::make_shared<service::CheckUpdateRequestManager>());
    ASSERT_TRUE(answer.result);
    EXPECT_EQ((*answer.result)["data"]["version"], "6.1.0");
}

// The account is created before the first try, so the refusal with -999 can only come from the
// absent key and not from an unknown user.
TEST_F(EndpointsTest, ALogInNeedsTheServiceKeyAndSetsTheWholeLoginBeforeObserversRun) {
    const json account = fake_->createAccount("ann@example.org", "secret pass");
    EXPECT_EQ(logIn("ann@example.org", "secret pass").status, -999) << "no service key yet: not sent";
    // A null entry means that the fake never saw a log-in request.
    EXPECT_EQ(fake_->lastLogEntry("/login_v2/"), json());

    fetchPublicKey();
    std::optional<std::string> idSeen, emailSeen, tokenSeen;
    auto observer =
        platform::NotificationCenter::defaultCenter().addObserver(kUserLoginedNotification, [&](const auto&) {
            // The values are read while the notification is being delivered. If it were posted
            // before the user id or e-mail was set, the copies would hold the old values although
            // the checks made later would pass.
            auto& login = ConfigureManager::sharedInstance();
            tokenSeen = login.loginUserToken();
            idSeen = login.loginUserId();
            emailSeen = login.loginUserEmail();
        });
    // A wrong password is still an answered request: there is a result, its code is -5, and the
    // user stays logged out.
    const Answer wrong = logIn("ann@example.org", "not it");
    ASSERT_TRUE(wrong.result);
    EXPECT_EQ((*wrong.result)["code"], -5);
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());

    const Answer right = logIn("ann@example.org", "secret pass");
    ASSERT_TRUE(right.result);
    EXPECT_EQ((*right.result)["code"], 0);
    EXPECT_EQ(right.calls, 1);
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
    // The notification may come after the request's callback, so its arrival is awaited
    // separately.
    EXPECT_TRUE(waitUntil([&] { return tokenSeen.has_value(); }));
    // The observer writes to locals of this test and must be gone before they are.
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(tokenSeen, account["token"].get<std::string>());
    // The service sends the user id as a number, while the login keeps it as a string.
    EXPECT_EQ(idSeen, std::to_string(account["user_id"].get<std::int64_t>()));
    EXPECT_EQ(emailSeen, "ann@example.org");

    const json entry = fake_->lastLogEntry("/login_v2/");
    EXPECT_EQ(entry.value("st", ""), "1");
    EXPECT_EQ(entry.value("verdict", ""), "good");
}

// A log-in made with an outdated key is answered with code 101010, and the new key is stored in
// the process. That attempt isn't repeated by itself; the second logIn succeeds without another
// fetchPublicKey, which shows that the key came with the rejection.
TEST_F(EndpointsTest, ARotatedServiceKeyIsTakenAndTheNextTryLogsIn) {
    fake_->createAccount("bob@example.org", "pw");
    fetchPublicKey();
    const Bytes before = *service::servicePublicKey();
    fake_->post("/_fake/rotate_key", json::object());

    const Answer rejected = logIn("bob@example.org", "pw");
    ASSERT_TRUE(rejected.result);
    EXPECT_EQ((*rejected.result)["code"], 101010);
    EXPECT_FALSE(ConfigureManager::sharedInstance().isLogined());
    ASSERT_TRUE(service::servicePublicKey());
    EXPECT_NE(*service::servicePublicKey(), before);

    EXPECT_EQ((*logIn("bob@example.org", "pw").result)["code"], 0);
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
}

// Registering logs the user in without a separate log-in call. The second try with the same
// address gets code 1001, and the fake must still hold a single account with the MD5 of the first
// password.
TEST_F(EndpointsTest, RegistrationLogsInOnceAndRefusesTheSameAddressAgain) {
    fetchPublicKey();
    auto registration = [](const std::string& email) {
        auto request = std::make_shared<service::RegisterRequestManager>();
        request->username = email;
        request->passwd = "new-pass";
        return run(request);
    };
    EXPECT_EQ((*registration("cy@example.org").result)["code"], 0);
    EXPECT_TRUE(ConfigureManager::sharedInstance().isLogined());
    EXPECT_EQ(ConfigureManager::sharedInstance().loginUserEmail(), "cy@example.org");
    EXPECT_EQ((*registration("cy@example.org").result)["code"], 1001);
    const json accounts = fake_->get("/_fake/accounts");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["password_md5"], md5String("new-pass"));
}

// Goes through the whole reset: unknown address, mailed code, wrong code, right code, log-in with
// the new password and finally an expired code. No service key is needed until the log-in.
TEST_F(EndpointsTest, APasswordResetWithTheMailedCodeChangesThePassword) {
    fake_->createAccount("dee@example.org", "old");
    auto [unknown, unknownStatus] =
        call<RequestResetPasswordResponse>(service::makeResetPasswordRequest("x@example.org"));
    // The HTTP status says only that the service answered; the refusal of the unknown address is
    // the code 1908 in the message.
    EXPECT_EQ(unknownStatus, 200);
    EXPECT_EQ(unknown->code(), 1908);

    // The address is given with blanks around it, yet the mailed code is looked up under the bare
    // address, so the blanks must be removed on the way.
    auto [requested, status] =
        call<RequestResetPasswordResponse>(service::makeResetPasswordRequest(" dee@example.org "));
    ASSERT_EQ(status, 200);
    EXPECT_EQ(requested->code(), 0);
    EXPECT_GT(requested->expire(), 0);
    const json mailed = fake_->get("/_fake/mailed_code", "&email=dee@example.org");
    ASSERT_TRUE(mailed.is_object());
    const std::string code = mailed["code"];

    // A wrong code is refused with 1910 and doesn't use up the mailed one, which is accepted by
    // the next call.
    EXPECT_EQ(call<ConfirmResetPasswordResponse>(service::makeConfirmResetPasswordRequest("0000", "fresh", false))
                  .first->code(),
              1910);
    EXPECT_EQ(call<ConfirmResetPasswordResponse>(service::makeConfirmResetPasswordRequest(code, "fresh", false))
                  .first->code(),
              0);
    EXPECT_EQ(fake_->get("/_fake/accounts")[0]["password_md5"], md5String("fresh"));
    fetchPublicKey();
    EXPECT_EQ((*logIn("dee@example.org", "fresh").result)["code"], 0);

    // A new code is requested because the first has been spent; expiring this one gives 1909
    // instead of the 1910 for a wrong code.
    call<RequestResetPasswordResponse>(service::makeResetPasswordRequest("dee@example.org"));
    const std::string second = fake_->get("/_fake/mailed_code", "&email=dee@example.org")["code"];
    fake_->post("/_fake/expire_code", json::object());
    EXPECT_EQ(call<ConfirmResetPasswordResponse>(service::makeConfirmResetPasswordRequest(second, "later", true))
                  .first->code(),
              1909);
}

// Starts the client the way the application would, from a settings file in the configuration
// folder, instead of using the settings prepared for the other tests.
TEST_F(EndpointsTest, StartingTheClientReadsTheUserSettingsFileAndRegistersTheInstallation) {
    // Dropping the installed settings forces startServiceClient to read the file; with them in
    // place the test could pass without it.
    service::ServiceConfig::install(std::nullopt);
    std::filesystem::create_directories(platform::configFolder());
    // The environment variable must name an existing settings file for the fake service. A copy
    // left by an earlier run is overwritten.
    std::filesystem::copy_file(std::getenv("TESSALY_TEST_SERVICE_JSON"), platform::configFolder() / "service.json",
                               std::filesystem::copy_options::overwrite_existing);
    service::startServiceClient([] {});
    EXPECT_FALSE(service::ServiceConfig::isLocalOnly());
    // Starting returns before the start-up request is answered, so both the log entry and the
    // stored key are awaited.
    ASSERT_TRUE(waitUntil([&] { return fake_->lastLogEntry("/init/").is_object(); }));
    EXPECT_EQ(fake_->lastLogEntry("/init/").value("verdict", ""), "good");
    EXPECT_TRUE(waitUntil([] { return service::servicePublicKey().has_value(); }));
    // Resetting the push kick and deleting the file keep this client's state out of the tests that
    // follow.
    service::HistoryPushKick::reset();
    std::filesystem::remove(platform::configFolder() / "service.json");
}

}  // namespace
}  // namespace tessaly::test
