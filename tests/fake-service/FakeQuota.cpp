// The quota remote calls of the fake, per installation world:
//   "traffic/statistic"          answers the figures a test set (code 0 and zeros until then)
//   "config/history/limit/get"   answers the cloud history limit and the offered values
//   "config/history/limit/set"   takes the chosen limit and answers it (or a scripted limit)
// Control routes (unsigned, per device token):
//   POST /_fake/quota/traffic {TrafficResponse fields by their proto names, "code"}
//   POST /_fake/quota/history {"limit", "rule_list", "get_code", "set_code", "answer_limit"}
//   GET  /_fake/quota         {"history_limit", "set_limits": [every limit a set call asked for]}
// Faults and the request log are the common ones (/_fake/faults, /_fake/log).
#include "FakeService.h"

#include "service/proto/calls.pb.h"

#include <memory>
#include <mutex>

namespace fake {
namespace {

// What one installation's quota calls answer from. The initial values are what a client sees
// before a test posts anything: a limit of 1000, three offered values and success codes.
struct QuotaWorld {
    json traffic = json::object();
    std::int64_t historyLimit = 1000;
    std::vector<int> ruleList = {500, 1000, 2000};
    int getCode = 0;
    int setCode = 0;
    // When set, this is the limit a set call reports, while historyLimit still takes the limit
    // that was asked for. It lets a test make the answer differ from the request.
    std::optional<std::int64_t> answerLimit;
    std::vector<std::int64_t> setLimits;
};

// Quota state kept beside the worlds, under a mutex of its own. The key is the address of a World,
// so an entry belongs to its installation only while that World stays at the same address.
struct QuotaWorlds {
    std::mutex mutex;
    std::map<const World*, QuotaWorld> byWorld;
};

// Reads an integer field without throwing. A missing key, a string or a fraction such as 5.5 gives
// the fallback, so callers choose between zero and keeping the old value.
std::int64_t number(const json& object, const char* key, std::int64_t otherwise = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : otherwise;
}

// The partial form of serialising skips the check for required fields, so a reply with only some
// fields set can still be sent.
void answerProto(httplib::Response& response, const google::protobuf::MessageLite& message) {
    response.set_content(message.SerializePartialAsString(), "application/x-protobuf");
}

void unauthorised(httplib::Response& response) {
    response.status = 401;
    response.set_content(json{{"code", 401}}.dump(), "application/json");
}

// Builds the reply from the posted figures by field name. A figure the test left out, or gave as
// something other than an integer, goes out as 0, and so does the code.
TrafficResponse trafficOf(const json& figures) {
    TrafficResponse reply;
    reply.set_code(static_cast<std::int32_t>(number(figures, "code")));
    reply.set_upload_size(number(figures, "upload_size"));
    reply.set_upload_limit(number(figures, "upload_limit"));
    reply.set_download_size(number(figures, "download_size"));
    reply.set_download_limit(number(figures, "download_limit"));
    reply.set_storage_limit(number(figures, "storage_limit"));
    reply.set_storage_used(number(figures, "storage_used"));
    reply.set_storage_fav_used(number(figures, "storage_fav_used"));
    reply.set_storage_non_fav_used(number(figures, "storage_non_fav_used"));
    reply.set_history_limit(number(figures, "history_limit"));
    reply.set_history_used(number(figures, "history_used"));
    reply.set_history_used_fav(number(figures, "history_used_fav"));
    reply.set_history_used_non_fav(number(figures, "history_used_non_fav"));
    return reply;
}

}  // namespace

void FakeService::mountQuotaRoutes(httplib::Server& server, const std::string& base) {
    auto quotas = std::make_shared<QuotaWorlds>();
    onReset([quotas](const std::string&, const World& world) {
        std::lock_guard lock(quotas->mutex);
        quotas->byWorld.erase(&world);
    });
    auto withQuota = [quotas](const World& world, auto&& work) {
        std::lock_guard lock(quotas->mutex);
        return work(quotas->byWorld[&world]);
    };

    signedRoute(server, base, "POST", "/traffic/statistic/", true,
                [withQuota](World& world, const httplib::Request& request, httplib::Response& response) {
                    TrafficRequest call;
                    call.ParsePartialFromString(request.body);
                    if (!world.accountByToken(call.common().user_token())) return unauthorised(response);
                    answerProto(response, withQuota(world, [](QuotaWorld& q) { return trafficOf(q.traffic); }));
                });
    signedRoute(server, base, "POST", "/config/history/limit/get/", true,
                [withQuota](World& world, const httplib::Request& request, httplib::Response& response) {
                    ConfigGetHistoryLimitRequest call;
                    call.ParsePartialFromString(request.body);
                    if (!world.accountByToken(call.common().user_token())) return unauthorised(response);
                    ConfigGetHistoryLimitResponse reply;
                    withQuota(world, [&](QuotaWorld& q) {
                        reply.set_code(q.getCode);
                        reply.set_limit(q.historyLimit);
                        for (int value : q.ruleList) reply.add_rule_list(value);
                        return 0;
                    });
                    answerProto(response, reply);
                });
    signedRoute(server, base, "POST", "/config/history/limit/set/", true,
                [withQuota](World& world, const httplib::Request& request, httplib::Response& response) {
                    ConfigSetHistoryLimitRequest call;
                    call.ParsePartialFromString(request.body);
                    if (!world.accountByToken(call.common().user_token())) return unauthorised(response);
                    ConfigSetHistoryLimitResponse reply;
                    withQuota(world, [&](QuotaWorld& q) {
                        q.setLimits.push_back(call.limit());
                        reply.set_code(q.setCode);
                        if (q.setCode == 0) q.historyLimit = call.limit();
                        reply.set_limit(q.answerLimit.value_or(call.limit()));
                        return 0;
                    });
                    answerProto(response, reply);
                });

    auto worldOf = [this](const httplib::Request& request) {
        return worlds_.with(request.get_param_value("device_token"), [](World& world) { return &world; });
    };
    server.Post("/_fake/quota/traffic",
                [withQuota, worldOf](const httplib::Request& request, httplib::Response& response) {
                    const json body = json::parse(request.body, nullptr, false);
                    withQuota(*worldOf(request), [&](QuotaWorld& q) {
                        q.traffic = body.is_object() ? body : json::object();
                        return 0;
                    });
                    response.set_content(json{{"ok", true}}.dump(), "application/json");
                });
    server.Post("/_fake/quota/history",
                [withQuota, worldOf](const httplib::Request& request, httplib::Response& response) {
                    json body = json::parse(request.body, nullptr, false);
                    if (!body.is_object()) body = json::object();
                    withQuota(*worldOf(request), [&](QuotaWorld& q) {
                        q.historyLimit = number(body, "limit", q.historyLimit);
                        if (body.contains("rule_list") && body["rule_list"].is_array()) {
                            q.ruleList.clear();
                            for (const auto& value : body["rule_list"])
                                if (value.is_number_integer()) q.ruleList.push_back(value.get<int>());
                        }
                        q.getCode = static_cast<int>(number(body, "get_code"));
                        q.setCode = static_cast<int>(number(body, "set_code"));
                        q.answerLimit.reset();
                        if (body.contains("answer_limit")) q.answerLimit = number(body, "answer_limit");
                        return 0;
                    });
                    response.set_content(json{{"ok", true}}.dump(), "application/json");
                });
    server.Get("/_fake/quota", [withQuota, worldOf](const httplib::Request& request, httplib::Response& response) {
        const json state = withQuota(*worldOf(request), [](QuotaWorld& q) {
            return json{{"history_limit", q.historyLimit}, {"set_limits", q.setLimits}};
        });
        response.set_content(state.dump(), "application/json");
    });
}

}  // namespace fake
