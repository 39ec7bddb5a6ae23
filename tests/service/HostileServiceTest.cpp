// The real client against a service that answers with hostile bodies: nested too deep, too large,
// or trickled too slowly. None of them may crash, bloat or hold the program.
#include "ServiceTestSupport.h"
#include "service/IfaceManager.h"
#include "service/RequestManager.h"
#include "service/endpoints/InitRequestManager.h"
#include "service/proto/calls.pb.h"

#include <curl/curl.h>

namespace tessaly::test {
namespace {

// The count of calls tells a request that never completed (0) from one that completed with a
// failure, whose result is empty as well.
struct Outcome {
    int calls = 0;
    std::optional<json> result;
    int status = 0;
    std::optional<service::RequestError> error;
    std::chrono::milliseconds took{0};
};

Outcome sendInit(std::chrono::milliseconds timeout = 10s) {
    // Shared with the callback, because a reply may arrive after the wait below has given up; a
    // local captured by reference would be gone by then.
    auto outcome = std::make_shared<Outcome>();
    const auto start = std::chrono::steady_clock::now();
    std::make_shared<service::InitRequestManager>()->request(
        [outcome, start](std::optional<json> result, int status, std::optional<service::RequestError> error) {
            ++outcome->calls;
            outcome->result = std::move(result);
            outcome->status = status;
            outcome->error = std::move(error);
            outcome->took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        });
    // A timeout is not reported here. It leaves calls at 0, which the callers' check for exactly
    // one call catches.
    waitUntil([&] { return outcome->calls > 0; }, timeout);
    return *outcome;
}

struct CallOutcome {
    int calls = 0;
    bool response = false;
    // A start value none of the tests expects. The failing remote calls must report 0, so starting
    // from 0 would hide a status that was never written.
    int status = -5;
    std::chrono::milliseconds took{0};
};

// The counterpart of sendInit for a remote call. This path reports a failure through a missing
// response and the status alone, with no error object.
CallOutcome callTraffic(std::chrono::milliseconds timeout = 10s) {
    auto outcome = std::make_shared<CallOutcome>();
    const auto start = std::chrono::steady_clock::now();
    TrafficRequest request;
    *request.mutable_common() = service::IfaceManager::commonParams();
    service::IfaceManager::sharedInstance().request<TrafficResponse>(
        request, std::function<void(std::optional<TrafficResponse>, int)>(
                     [outcome, start](std::optional<TrafficResponse> response, int status) {
                         ++outcome->calls;
                         outcome->response = response.has_value();
                         outcome->status = status;
                         outcome->took = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start);
                     }));
    waitUntil([&] { return outcome->calls > 0; }, timeout);
    return *outcome;
}

class HostileServiceTest : public ServiceTest {
protected:
    // The fault is asked for once (count 1), so the tests arm it again before each request they
    // want spoiled. The meaning of size depends on the kind: nesting depth for "deep_json", a
    // number of bytes for the others.
    void hostile(const std::string& route, const std::string& kind, std::int64_t size, int intervalMs = 0) {
        fake_->post("/_fake/faults",
                    {{"route", route}, {"kind", kind}, {"size", size}, {"interval_ms", intervalMs}, {"count", 1}});
    }
};

TEST_F(HostileServiceTest, AStartUpAnswerNestedTooDeepIsRefusedWithoutCrashing) {
    hostile("/init/", "deep_json", 70000);
    Outcome outcome = sendInit();
    ASSERT_EQ(outcome.calls, 1);
    // The transfer itself succeeded, so the status stays 200 and there is no transfer error; the
    // refusal shows only in the missing result.
    EXPECT_EQ(outcome.status, 200);
    EXPECT_FALSE(outcome.result) << "a body too deep is no answer";
    EXPECT_FALSE(outcome.error);
    std::printf("70,000-deep /init/ answer refused after %lld ms\n", static_cast<long long>(outcome.took.count()));

    // The counter-check: without it, a client that refused every nested answer would pass the part
    // above.
    hostile("/init/", "deep_json", 200);  // deep, but within the bound: still an answer
    outcome = sendInit();
    EXPECT_EQ(outcome.status, 200);
    ASSERT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.result->contains("a"));
}

TEST_F(HostileServiceTest, AnAnswerOverItsCapFailsWhileItArrives) {
    struct Case {
        const char* name;
        const char* kind;
        std::int64_t size;
    };
    // The int64 operand matters: 2 << 30 is 2,147,483,648, one more than a 32-bit int can hold.
    // The two kinds differ in whether the length is known before the body, so the cap has to work
    // both from the announced length and from counting what arrives.
    for (const Case& c : {Case{"2 GiB announced", "huge", std::int64_t{2} << 30},
                          Case{"80 MiB unannounced", "huge_chunked", std::int64_t{80} << 20}}) {
        SCOPED_TRACE(c.name);
        hostile("/init/", c.kind, c.size);
        const Outcome outcome = sendInit(30s);
        ASSERT_EQ(outcome.calls, 1);
        // Unlike the answer that is nested too deep, this one fails as a transfer: status -999 and
        // an error carrying libcurl's own code.
        EXPECT_EQ(outcome.status, -999);
        EXPECT_FALSE(outcome.result);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, "transfer");
        EXPECT_EQ(outcome.error->code, CURLE_FILESIZE_EXCEEDED);
        std::printf("%s /init/ answer refused after %lld ms\n", c.name, static_cast<long long>(outcome.took.count()));
    }
    // Again the counter-check, in the same chunked form but at half the size, so it is the amount
    // that gets an answer refused and not the missing length.
    hostile("/init/", "huge_chunked", std::int64_t{40} << 20);  // a clip at the content limit: under the cap
    const Outcome taken = sendInit(30s);
    EXPECT_EQ(taken.status, 200);
    EXPECT_TRUE(taken.result);
}

TEST_F(HostileServiceTest, ARemoteCallAnswerOverItsCapIsNoAnswer) {
    // The traffic call is made as a signed-in user, so the session has to exist before the request
    // is built.
    signIn("token-traffic", "31");
    hostile("/traffic/statistic/", "huge_chunked", std::int64_t{80} << 20);
    const CallOutcome outcome = callTraffic(30s);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(outcome.status, 0) << "no complete HTTP answer";
}

TEST_F(HostileServiceTest, ATrickledAnswerFailsAtTheDeadline) {
    // Works on a copy of the run's settings and installs it before any request, so that both
    // requests below run under the short deadline.
    auto settings = *runSettings();
    settings.requestDeadline = 1500ms;
    service::ServiceConfig::install(settings);
    signIn("token-trickle", "32");

    hostile("/init/", "trickle", 40, 100);  // a byte every 100 ms: never idle, 4 s in all
    const Outcome outcome = sendInit();
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, -999);
    EXPECT_FALSE(outcome.result);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, CURLE_OPERATION_TIMEDOUT);
    // The bound lies between the deadline of 1.5 s and the 4 s the full answer needs, so a client
    // that waited for the last byte could not pass.
    EXPECT_LT(outcome.took, 3500ms);
    std::printf("trickled /init/ answer failed after %lld ms\n", static_cast<long long>(outcome.took.count()));

    // The same deadline must also end a remote call, which reports it as status 0 instead of -999.
    hostile("/traffic/statistic/", "trickle", 40, 100);
    const CallOutcome call = callTraffic();
    ASSERT_EQ(call.calls, 1);
    EXPECT_FALSE(call.response);
    EXPECT_EQ(call.status, 0);
    EXPECT_LT(call.took, 3500ms);
}

}  // namespace
}  // namespace tessaly::test
