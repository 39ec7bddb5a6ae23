/*
 * Captures the debug log while a user logs in, starts up, requests a vault key and fetches a clip,
 * then searches it for secrets used on the way. The capture must begin before the first request
 * and end before its buffer goes away. A failing request is included because errors are logged
 * too, and the presence of a path proves that something was captured at all.
 */
#include "PushTestSupport.h"
#include "core/Hash.h"
#include "service/endpoints/AccountRequestManager.h"
#include "service/endpoints/InitRequestManager.h"
#include "service/endpoints/SyncPublicKeyRequestManager.h"
#include "service/push/PushClipsManager.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace tessaly::test {
namespace {

// The vault key request as the vault will make it: a GET whose URL ends with the login token.
class KeyGet : public service::RequestManager {
public:
    std::string methodURL() const override { return baseURL() + "/key/"; }
    std::string combinURL() const override {
        return RequestManager::combinURL() + "&user_token=" + user_token().value_or("");
    }
};

// Waits for a non-zero status; a request that never answers therefore returns 0, which the
// callers' comparisons reject.
template <class Request>
int run(std::shared_ptr<Request> request) {
    int status = 0;
    request->request([&](auto, int s, auto) { status = s; });
    waitUntil([&] { return status != 0; });
    pumpFor(20ms);
    return status;
}

class LogHygieneTest : public ServiceTest {};

TEST_F(LogHygieneTest, LogsCarryNoTokenPasswordHashOrKey) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    // The sink goes at the end of the default logger's list, which is why pop_back later removes
    // this one. Debug level is needed to catch the most detailed lines.
    spdlog::default_logger()->sinks().push_back(sink);
    spdlog::set_level(spdlog::level::debug);

    const std::string password = "hunter2 secret";
    const json account = fake_->createAccount("log@example.org", password);
    run(std::make_shared<service::SyncPublicKeyRequestManager>());
    auto login = std::make_shared<service::LoginRequestManager>();
    login->user = "log@example.org";
    login->passwd = password;
    ASSERT_EQ(run(login), 200);
    ASSERT_TRUE(ConfigureManager::sharedInstance().isLogined());
    auto& vault = ZeroManager::sharedInstance();
    // The vault needs a key before its hash can be searched for below.
    ASSERT_TRUE(vault.generateKey("1357"));
    vault.makeKeyAvailable();

    EXPECT_EQ(run(std::make_shared<service::InitRequestManager>()), 200);
    EXPECT_EQ(run(std::make_shared<KeyGet>()), 200);
    fake_->fault("/key/", "status", 500);
    EXPECT_EQ(run(std::make_shared<KeyGet>()), 500);
    HistoryModel record;
    record.set_file_hash(md5String("x"));
    record.set_history_id(std::string("h1"));
    bool fetched = false;
    // Only the log lines of this fetch matter, so its result is ignored.
    service::PushClipsManager::sharedInstance().Get(record, [&](auto, auto) { fetched = true; });
    ASSERT_TRUE(waitUntil([&] { return fetched; }));

    // The sink writes into captured, a local of this test, and has to be detached before that is
    // destroyed.
    spdlog::default_logger()->sinks().pop_back();
    const std::string logs = captured.str();
    EXPECT_NE(logs.find("/key/"), std::string::npos) << "method, path and status are logged";
    const auto settings = service::ServiceConfig::current();
    // The signing key is raw bytes; two lower-case hex digits for each byte give the form in which
    // it is searched.
    std::string keyHex;
    for (auto byte : settings->signingKey) keyHex += fmt::format("{:02x}", byte);
    for (const std::string& secret :
         {account["token"].get<std::string>(), password, md5String(password), keyHex, *vault.currentKeyHash(),
          std::string("user_token="), std::string("device_token=")})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret << " in:\n" << logs;
}

}  // namespace
}  // namespace tessaly::test
