/*
 * Requests the store list through the service test's fake server and checks what reaches the
 * callback. fetchStoreList turns the asynchronous request into a plain call, and the tests judge
 * its result with plugin_store.
 */
#include "plugins/PluginStore.h"
#include "tests/service/ServiceTestSupport.h"

namespace tessaly::test {
namespace {

struct Answer {
    bool done = false;
    std::optional<json> result;
    int status = 0;
};

Answer fetchStoreList() {
    // The callback holds its own copy of the pointer, so if it runs after this function has
    // returned it still writes to live memory.
    auto answer = std::make_shared<Answer>();
    std::make_shared<PluginListRequestManager>()->request([answer](std::optional<json> result, int status, auto) {
        answer->result = std::move(result);
        answer->status = status;
        answer->done = true;
    });
    waitUntil([&] { return answer->done; });
    return *answer;
}

class StoreListRequestTest : public ServiceTest {};

TEST_F(StoreListRequestTest, TheStoreListIsAskedForAlsoWhileLoggedOut) {
    const Answer answer = fetchStoreList();
    EXPECT_EQ(answer.status, 200);
    ASSERT_TRUE(plugin_store::isValidAnswer(answer.result));
    const auto rows = plugin_store::storeRows(answer.result, {});
    ASSERT_EQ(rows.entries.size(), 1u);
    EXPECT_EQ(rows.entries[0].plugin_bundle_id, "com.fake.json");
    EXPECT_EQ(fake_->lastLogEntry("/plugins/").value("path", std::string()), "/plugins/");
}

TEST_F(StoreListRequestTest, AnAnswerWithACodeIsNoList) {
    // The HTTP status here is 200, so only the code in the body marks the answer as no list.
    fake_->fault("/plugins/", "answer", 200, 1, R"({"code": 1, "plugin_dict": {}})");
    const Answer answer = fetchStoreList();
    EXPECT_FALSE(plugin_store::isValidAnswer(answer.result));
    fake_->fault("/plugins/", "status", 404);
    EXPECT_EQ(fetchStoreList().status, 404);
}

}  // namespace
}  // namespace tessaly::test
