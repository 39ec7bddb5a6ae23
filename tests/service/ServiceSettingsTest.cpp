#include "ServiceTestSupport.h"
#include "service/ServiceSettings.h"
#include "service/endpoints/CheckUpdateRequestManager.h"
#include "vault/RequestSignature.h"

namespace tessaly::test {
namespace {

// 64 hex digits, so 32 bytes once decoded. The cases below shorten it to 62 digits for a 31-byte
// key and look for its first 16 digits in fault texts.
const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The temporary stream closes at the end of its statement, so the text is on disk before the path
// is returned. An existing file is overwritten, which the precedence test relies on to break the
// user file.
std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
}

TEST(ServiceSettingsTest, TakesOnlyUsableSettings) {
    const auto ca = writeFile(std::filesystem::temp_directory_path() / "tessaly-settings-ca.pem", "not checked here");
    struct Case {
        const char* name;
        std::string text;
        bool usable;
        const char* faultMentions;  // the key named in the fault
    };
    const std::vector<Case> cases = {
        {"complete",
         R"({"base_url":"https://api.example.net:8443","signing_key":")" + kKey +
             R"(","broker_host":"mq.example.net","broker_password":"abcdefgh","ca_file":")" + ca.string() + R"("})",
         true, ""},
        {"trailing slash", R"({"base_url":"http://127.0.0.1:8080/","signing_key":")" + kKey + R"("})", true, ""},
        {"bad JSON", R"({"base_url": )", false, "JSON"},
        {"nested too deep",
         R"({"base_url":"https://a.example","signing_key":")" + kKey + R"(","pages":)" + std::string(70000, '[') +
             std::string(70000, ']') + "}",
         false, "nested deeper than 256 levels"},
        {"31-byte key", R"({"base_url":"https://a.example","signing_key":")" + kKey.substr(0, 62) + R"("})", false,
         "signing_key"},
        {"not hex", R"({"base_url":"https://a.example","signing_key":")" + std::string(64, 'g') + R"("})", false,
         "signing_key"},
        {"ftp", R"({"base_url":"ftp://a.example","signing_key":")" + kKey + R"("})", false, "base_url"},
        {"a path", R"({"base_url":"https://a.example/api","signing_key":")" + kKey + R"("})", false, "base_url"},
        {"no base", R"({"signing_key":")" + kKey + R"("})", false, "base_url"},
        {"unreadable ca_file",
         R"({"base_url":"https://a.example","signing_key":")" + kKey + R"(","ca_file":"/nonexistent/ca.pem"})", false,
         "ca_file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service::SettingsFault fault;
        const auto settings = service::parseServiceSettings(c.text, "service.json", fault);
        EXPECT_EQ(settings.has_value(), c.usable);
        if (!c.usable) {
            EXPECT_NE(fault.what.find(c.faultMentions), std::string::npos) << fault.what;
            EXPECT_EQ(fault.what.find(kKey.substr(0, 16)), std::string::npos) << "the fault names no value";
        }
    }
    service::SettingsFault fault;
    const auto complete = service::parseServiceSettings(cases[0].text, "service.json", fault);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->baseUrl, "https://api.example.net:8443");
    EXPECT_EQ(complete->brokerHost, "mq.example.net");
    EXPECT_EQ(complete->brokerPort, 1883);
    EXPECT_EQ(complete->signingKey.size(), 32u);
    EXPECT_EQ(service::parseServiceSettings(cases[1].text, "service.json", fault)->baseUrl, "http://127.0.0.1:8080");
}

TEST(ServiceSettingsTest, TheUserFileWinsOverTheSystemFile) {
    // The process id keeps test programs that run at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("tessaly-settings-" + std::to_string(getpid()));
    const auto user =
        writeFile(folder / "user.json", R"({"base_url":"https://user.example","signing_key":")" + kKey + R"("})");
    const auto system =
        writeFile(folder / "system.json", R"({"base_url":"https://system.example","signing_key":")" + kKey + R"("})");
    // The order of the list is the order of precedence; a missing file is passed over, and a list
    // with nothing but missing files gives no settings.
    EXPECT_EQ(service::loadServiceSettings({user, system})->baseUrl, "https://user.example");
    EXPECT_EQ(service::loadServiceSettings({folder / "missing.json", system})->baseUrl, "https://system.example");
    EXPECT_FALSE(service::loadServiceSettings({folder / "missing.json"}));
    // A broken user file does not fall back to the system file: the deployment is at fault.
    writeFile(user, "{");
    EXPECT_FALSE(service::loadServiceSettings({user, system}));
    std::filesystem::remove_all(folder);
}

// An empty subclass gives the test below a suite name of its own while it keeps the fixture's
// set-up.
class LocalOnlyTest : public ServiceTest {};

TEST_F(LocalOnlyTest, WithoutSettingsNoRequestLeavesAndNothingSigns) {
    // SetUp has just installed the run's settings, so they are taken away here. The fake's control
    // client has its own connection and can still read the request log.
    service::ServiceConfig::install(std::nullopt);
    EXPECT_FALSE(RequestSigningKey::get());
    const auto before = fake_->requestCount();
    int calls = 0;
    int status = 0;
    std::make_shared<service::CheckUpdateRequestManager>()->request([&](auto, int s, auto error) {
        ++calls;
        status = s;
        EXPECT_FALSE(error);
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    // Missing settings are reported through this status alone; the callback's error stays empty.
    EXPECT_EQ(status, -999);
    EXPECT_EQ(fake_->requestCount(), before);
}

}  // namespace
}  // namespace tessaly::test
