#include "FakeClips.h"

#include "FakeService.h"
#include "service/proto/calls.pb.h"

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace fake {
namespace {

using Request = httplib::Request;
using Response = httplib::Response;

struct ClipFault {
    std::string route;
    // Compared with the zero-based index of a request on its route: 2 lets requests 0 and 1
    // through and can hit from the third on. Requests made before the fault was planted count too.
    int after = 0;
    int remaining = 1;
    std::string kind;
    int status = 500;
    std::string body;
    int delayMs = 0;
};

struct RouteStats {
    int requests = 0;  // good-signature requests seen
    int held = 0;
    int served = 0;
    // Raised when serve admits a request and lowered by its finish step, so held and delayed
    // requests count as in flight.
    int inFlight = 0;
    int maxInFlight = 0;
    int holdAfter = -1;           // -1: no hold
    std::vector<int> batchSizes;  // hashes asked for by each "sync/pull" call
};

// What the clip routes keep beside the accounts: per device token.
struct ClipWorld {
    std::vector<ClipFault> faults;
    std::map<std::string, RouteStats> stats;
    std::map<std::string, std::int64_t> clearSeq;                                 // by e-mail
    std::map<std::string, std::vector<std::pair<std::int64_t, json>>> deletions;  // by e-mail
    // The journal counter. It is raised before use, so the first change gets 1001. Records,
    // deletions and clears share it, which puts them in one order.
    std::int64_t seq = 1000;
};

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void answer(Response& response, const json& body) { response.set_content(body.dump(), "application/json"); }

json bodyJson(const Request& request) {
    auto parsed = json::parse(request.body, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

// Ids are stored as numbers or as strings. The number 1001 and the string "1001" give the same
// text here, so both can be compared with an id from a query.
std::string idText(const json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

std::int64_t integer(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json outward(json record) {
    record.erase("_seq");
    return record;
}

// Negates in unsigned arithmetic, where wrap-around is defined: -5 gives 5, and the lowest 64-bit
// value gives 2^63, which a signed negation could not hold.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

class Clips : public std::enable_shared_from_this<Clips> {
public:
    Clips(FakeService& service, std::string base) : service_(service), base_(std::move(base)) {}

    using Handler = std::function<void(World&, ClipWorld&, const Request&, Response&)>;

    bool signatureGood(const Request& request) const;
    // Protobuf calls carry the device token in the body, the others in the query. The body is
    // parsed as one request type whatever the call is, since just the shared first field is read.
    std::string deviceOf(const Request& request, bool protobuf) const {
        if (!protobuf) return request.get_param_value("device_token");
        RequestResetPasswordRequest any;  // the common fields are field 1 of every call request
        any.ParsePartialFromString(request.body);
        return any.common().device_token();
    }

    // Wraps the handler in serve and registers it. The path doubles as the key for faults, holds
    // and counts, so control calls must name it exactly as registered, slashes included.
    void route(httplib::Server& server, const std::string& method, const std::string& path, bool isSigned,
               bool protobuf, Handler handler) {
        auto self = shared_from_this();
        auto wrapped = [self, method, path, isSigned, protobuf, handler](const Request& request, Response& response) {
            self->serve(method, path, isSigned, protobuf, handler, request, response);
        };
        if (method == "GET") server.Get(path, wrapped);
        if (method == "POST") server.Post(path, wrapped);
        if (method == "PUT") server.Put(path, wrapped);
        if (method == "DELETE") server.Delete(path, wrapped);
    }

    void mountControl(httplib::Server& server);
    // The installation starts again: no faults, holds, counts or journal. The journal's sequence
    // goes on (the installation keeps where its last pull ended); a route's figures stay where
    // they are (a held answer still waits on them), zeroed; held answers go on.
    void reset(const std::string& deviceToken) {
        {
            std::lock_guard lock(mutex_);
            ClipWorld& clips = clipWorlds_[deviceToken];
            clips.faults.clear();
            clips.clearSeq.clear();
            clips.deletions.clear();
            for (auto& [route, stats] : clips.stats) {
                stats.requests = 0;
                stats.served = 0;
                stats.maxInFlight = stats.inFlight;
                stats.holdAfter = -1;
                stats.batchSizes.clear();
            }
        }
        released_.notify_all();
    }
    void mountRoutes(httplib::Server& server);

private:
    void serve(const std::string& method, const std::string& path, bool isSigned, bool protobuf, const Handler& handler,
               const Request& request, Response& response);
    template <class F>
    auto withWorlds(const std::string& device, F&& work);

    FakeService& service_;
    std::string base_;
    std::mutex mutex_;  // guards clipWorlds_; taken after the worlds' lock, never before it
    std::condition_variable released_;
    std::map<std::string, ClipWorld> clipWorlds_;
};

}  // namespace

// The fake's own parts, reached as a friend.
struct FakeClipsAccess {
    static bool signatureGood(FakeService& service, const Request& request, const std::string& base) {
        return service.signatureGood(request, base);
    }
    static Worlds& worlds(FakeService& service) { return service.worlds_; }
};

namespace {

bool Clips::signatureGood(const Request& request) const {
    return FakeClipsAccess::signatureGood(service_, request, base_);
}

// The account world first, then the clip world: always in this order.
template <class F>
auto Clips::withWorlds(const std::string& device, F&& work) {
    auto& worlds = FakeClipsAccess::worlds(service_);
    // The clip world is stored under the name worldOf gives, so devices for which it gives the
    // same name share faults, counts and journal as well.
    const std::string shared = worlds.worldOf(device);
    return worlds.with(device, [&](World& world) {
        // The mutex is not recursive and stays locked while work runs, so work must not call
        // withWorlds again or lock it itself.
        std::lock_guard lock(mutex_);
        return work(world, clipWorlds_[shared]);
    });
}

// Works in stages: log and count under the locks, wait or sleep without the worlds' lock, then run
// the handler under the locks again. Other requests can overtake in between, so the handler sees
// the accounts as they are after the wait.
void Clips::serve(const std::string& method, const std::string& path, bool isSigned, bool protobuf,
                  const Handler& handler, const Request& request, Response& response) {
    const std::string device = deviceOf(request, protobuf);
    const std::string shared = FakeClipsAccess::worlds(service_).worldOf(device);
    const bool good = !isSigned || signatureGood(request);
    std::optional<ClipFault> fault;
    bool hold = false;
    withWorlds(device, [&](World& world, ClipWorld& clips) {
        world.log.push_back({{"method", method},
                             {"path", path},
                             {"target", request.target},
                             {"st", request.get_header_value("st")},
                             {"body_size", request.body.size()},
                             {"verdict", good ? "good" : "bad"}});
        if (!good) return 0;
        // Counts are kept by path without the method, so POST, PUT and DELETE on "/push/" share
        // one index, and a fault planted for "/push/" can hit whichever of them comes next.
        auto& stats = clips.stats[path];
        const int index = stats.requests++;
        for (auto it = clips.faults.begin(); it != clips.faults.end(); ++it) {
            if (it->route != path || index < it->after) continue;
            fault = *it;
            if (--it->remaining <= 0) clips.faults.erase(it);
            break;
        }
        // Uses the route's running index: if 5 requests have been seen when a hold arrives with
        // "after" 2, the next one has index 5 and waits at once.
        hold = stats.holdAfter >= 0 && index >= stats.holdAfter;
        ++stats.inFlight;
        stats.maxInFlight = std::max(stats.maxInFlight, stats.inFlight);
        return 0;
    });
    if (!good) {
        response.status = 403;
        return answer(response, {{"code", 403}, {"msg", "bad signature"}});
    }
    if (hold) {
        std::unique_lock lock(mutex_);
        auto& stats = clipWorlds_[shared].stats[path];
        ++stats.held;
        // Gives up mutex_ while it sleeps, so the release route can get in. The condition is
        // checked again on waking, since a release of another route wakes this request too. After
        // 30 seconds it goes on as if released.
        released_.wait_for(lock, std::chrono::seconds(30), [&] { return stats.holdAfter < 0; });
        --stats.held;
    }
    // Balances the ++inFlight above, so both ways out below call it once. It locks mutex_ itself
    // and must therefore run outside withWorlds.
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        auto& stats = clipWorlds_[shared].stats[path];
        --stats.inFlight;
        ++stats.served;
    };
    if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    // These two kinds need the real answer and go on to the handler. The others end here without
    // running it, so a faulted push or delete changes no record.
    if (fault && fault->kind != "cut_protobuf" && fault->kind != "delay") {
        finish();
        if (fault->kind == "status") {
            response.status = fault->status;
            return answer(response, {{"code", -1}});
        }
        if (fault->kind == "empty") return;
        if (fault->kind == "non_json") return response.set_content("<html>not json</html>", "text/html");
        if (fault->kind == "answer") return response.set_content(fault->body, "application/json");
        if (fault->kind == "close") {
            response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
            return;
        }
        return;
    }
    withWorlds(device, [&](World& world, ClipWorld& clips) {
        handler(world, clips, request, response);
        return 0;
    });
    // Comes after the handler, so its changes stay in place although the caller gets half an
    // answer: a body of 101 bytes is cut to 50.
    if (fault && fault->kind == "cut_protobuf" && !response.body.empty())
        response.body.resize(response.body.size() / 2);
    finish();
}

// Tells the account's devices on the run's broker what changed, as the service does.
class Announcer {
public:
    Announcer() {
        const char* port = std::getenv("TESSALY_TEST_MQTT_PORT");
        const char* password = std::getenv("TESSALY_TEST_BROKER_PASSWORD");
        if (!port || !password) return;
        mosquitto_lib_init();
        client_ = mosquitto_new(("fake-service-" + randomHex(4)).c_str(), true, this);
        mosquitto_username_pw_set(client_, "pubclient", password);
        mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int result) {
            auto* announcer = static_cast<Announcer*>(self);
            std::lock_guard lock(announcer->mutex_);
            announcer->connected_ = result == 0;
            announcer->answered_ = true;
            announcer->changed_.notify_all();
        });
        if (mosquitto_connect_async(client_, "127.0.0.1", std::atoi(port), 60) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS)
            return;
        // The first announcement waits for the broker's answer: one published before it could be lost.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return answered_; });
        if (!connected_) std::fprintf(stderr, "fake service: the broker did not take the announcer\n");
    }
    void announce(std::int64_t userId, const std::string& protocol, const json& data) {
        if (!client_) return;
        const std::string topic = "user_id_" + std::to_string(userId);
        const std::string payload = json{{"protocol", protocol}, {"data", data}}.dump();
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }

private:
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool answered_ = false;
    bool connected_ = false;
};

Announcer& announcer() {
    static Announcer instance;
    return instance;
}

Account* accountOf(World& world, const std::string& token) { return world.accountByToken(token); }

// The result points into account.records, so it must not be used after that list grows or shrinks.
// An empty hash matches the first record that has no hash.
json* recordByHash(Account& account, const std::string& hash) {
    for (auto& record : account.records)
        if (text(record, "file_hash") == hash) return &record;
    return nullptr;
}

json* recordById(Account& account, const std::string& id) {
    for (auto& record : account.records)
        if (record.contains("history_id") && idText(record["history_id"]) == id) return &record;
    return nullptr;
}

void unauthorised(Response& response) {
    response.status = 401;
    answer(response, {{"code", 401}});
}

void fillCipher(Cipher& cipher, const json& dict) {
    if (!dict.is_object()) return;
    cipher.set_cipher(text(dict, "cipher"));
    cipher.set_cipher_hash(text(dict, "cipher_hash"));
    cipher.set_cipher_timestamp(integer(dict, "cipher_timestamp"));
    cipher.set_key_hash(text(dict, "key_hash"));
    cipher.set_key_timestamp(integer(dict, "key_timestamp"));
    cipher.set_platform(text(dict, "platform"));
    cipher.set_version(text(dict, "version"));
}

void Clips::mountRoutes(httplib::Server& server) {
    // Creation, or a repeated creation of a known hash (its fields refreshed, its id kept).
    route(server, "POST", "/push/", true, false,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              Account* account = accountOf(world, request.get_param_value("user_token"));
              if (!account) return unauthorised(response);
              json sent = bodyJson(request).value("history", json::object());
              const std::string hash = text(sent, "file_hash");
              if (hash.size() != 32) return answer(response, {{"code", 2}, {"msg", "no clip hash"}});
              json* record = recordByHash(*account, hash);
              if (!record) {
                  account->records.push_back(json::object());
                  record = &account->records.back();
                  const std::int64_t id = world.nextHistoryId++;
                  // The service answers some ids as numbers.
                  (*record)["history_id"] = id % 2 ? json(id) : json(std::to_string(id));
                  (*record)["file_id"] = id + 100000;
              }
              const std::int64_t keptFavourite = integer(*record, "favourite");
              for (const auto& [key, value] : sent.items())
                  if (key != "history_id" && key != "file_id") (*record)[key] = value;
              if (magnitude(keptFavourite) > magnitude(integer(sent, "favourite")))
                  (*record)["favourite"] = keptFavourite;
              if (text(*record, "type").rfind("text", 0) == 0) (*record)["file_ready"] = 1;
              (*record)["_seq"] = ++clips.seq;
              announcer().announce(account->userId, "history_push_put",
                                   {{"device_token", request.get_param_value("device_token")},
                                    {"history_id", (*record)["history_id"]},
                                    {"file_hash", hash},
                                    {"file_id", (*record)["file_id"]},
                                    {"timestamp", integer(*record, "timestamp")}});
              answer(response, {{"code", 0},
                                {"history", outward(*record)},
                                {"traffic", {{"upload_limit", 100}, {"upload_size", 1}}},
                                {"storage", {{"total_limit_bytes", 1000}, {"fav_usage_bytes", 2}}}});
          });
    route(server, "PUT", "/push/", true, false,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              Account* account = accountOf(world, request.get_param_value("user_token"));
              if (!account) return unauthorised(response);
              json sent = bodyJson(request).value("history", json::object());
              // An update never carries the clip's content: one that does may be leaking a text
              // that travels only encrypted.
              if (sent.contains("content")) {
                  response.status = 400;
                  return answer(response, {{"code", -1}, {"msg", "an update carries no content"}});
              }
              json* record = sent.contains("history_id") ? recordById(*account, idText(sent["history_id"])) : nullptr;
              if (!record) return answer(response, {{"code", -10}, {"msg", "no such record"}});
              for (const auto& [key, value] : sent.items())
                  if (key != "history_id" && key != "file_id" && key != "content") (*record)[key] = value;
              (*record)["_seq"] = ++clips.seq;
              answer(response, {{"code", 0}});
          });
    route(server, "DELETE", "/push/", true, false,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              Account* account = accountOf(world, request.get_param_value("user_token"));
              if (!account) return unauthorised(response);
              const std::string id = request.get_param_value("history_id");
              for (auto it = account->records.begin(); it != account->records.end(); ++it) {
                  if (!it->contains("history_id") || idText((*it)["history_id"]) != id) continue;
                  clips.deletions[account->email].push_back({++clips.seq, (*it)["history_id"]});
                  announcer().announce(account->userId, "history_delete",
                                       {{"device_token", request.get_param_value("device_token")},
                                        {"file_hash", text(*it, "file_hash")}});
                  account->records.erase(it);
                  return answer(response, {{"code", 0}});
              }
              answer(response, {{"code", -1}, {"msg", "no such record"}});
          });
    route(server, "POST", "/set_favourite/", false, false,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              Account* account = accountOf(world, request.get_param_value("user_token"));
              if (!account) return answer(response, {{"code", 401}});
              json sent = bodyJson(request).value("history", json::object());
              json* record = recordByHash(*account, text(sent, "file_hash"));
              if (!record) return answer(response, {{"code", -4}, {"msg", "no such record"}});
              const std::int64_t favourite = integer(sent, "favourite");
              if (magnitude(favourite) >= magnitude(integer(*record, "favourite"))) (*record)["favourite"] = favourite;
              (*record)["_seq"] = ++clips.seq;
              answer(response, {{"code", 0}, {"history", outward(*record)}});
          });
    route(server, "GET", "/clear_history/", true, false,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              Account* account = accountOf(world, request.get_param_value("user_token"));
              if (!account) return unauthorised(response);
              std::int64_t count = 0;
              std::erase_if(account->records, [&](const json& record) {
                  const bool cleared = integer(record, "favourite") <= 0;
                  count += cleared;
                  return cleared;
              });
              clips.clearSeq[account->email] = ++clips.seq;
              answer(response, {{"code", 0},
                                {"count", count},
                                {"cipher", account->keyDict.is_object() ? account->keyDict : json::object()}});
          });
    route(server, "GET", "/pull/", true, false,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              Account* account = accountOf(world, request.get_param_value("user_token"));
              if (!account) return unauthorised(response);
              std::int64_t since = 0;
              try {
                  since = std::stoll(request.get_param_value("last_request_timestamp"));
              } catch (...) {
                  return answer(response, {{"code", 3}, {"msg", "bad time"}});
              }
              json histories = json::array();
              for (const auto& record : account->records)
                  if (integer(record, "_seq") > since) histories.push_back(outward(record));
              json actions = json::array();
              for (const auto& [seq, id] : clips.deletions[account->email])
                  if (seq > since) actions.push_back({{"action", "del"}, {"history_id", id}});
              json body = {{"code", 0},
                           {"request_timestamp", clips.seq},
                           {"histories", histories},
                           {"action", actions},
                           {"cipher", account->keyDict.is_object() ? account->keyDict : json::object()}};
              if (clips.clearSeq[account->email] > since) body["clear_all_ts"] = now() + 1;
              answer(response, body);
          });
    route(server, "POST", "/sync/pull/list/", true, true,
          [](World& world, ClipWorld&, const Request& request, Response& response) {
              SyncPullHashListRequest call;
              SyncPullHashListResponse reply;
              call.ParsePartialFromString(request.body);
              Account* account = accountOf(world, call.common().user_token());
              if (!account) return unauthorised(response);
              reply.set_code(0);
              std::vector<const json*> chosen;
              for (const auto& record : account->records) {
                  const std::int64_t favourite = integer(record, "favourite");
                  if ((call.type() == "fav" && favourite <= 0) || (call.type() == "non_fav" && favourite > 0)) continue;
                  chosen.push_back(&record);
              }
              std::stable_sort(chosen.begin(), chosen.end(), [](const json* a, const json* b) {
                  return integer(*a, "timestamp") > integer(*b, "timestamp");
              });
              if (call.has_limit() && call.limit() >= 0 && chosen.size() > static_cast<std::size_t>(call.limit()))
                  chosen.resize(static_cast<std::size_t>(call.limit()));
              for (const json* record : chosen) {
                  auto* entry = reply.add_hash_list();
                  entry->set_file_hash(text(*record, "file_hash"));
                  entry->set_timestamp(integer(*record, "timestamp"));
              }
              if (account->keyDict.is_object()) fillCipher(*reply.mutable_cipher(), account->keyDict);
              reply.set_public_key(
                  base64(std::string(reinterpret_cast<const char*>(world.publicKey.data()), world.publicKey.size())));
              response.set_content(reply.SerializePartialAsString(), "application/x-protobuf");
          });
    route(server, "POST", "/sync/pull/", true, true,
          [](World& world, ClipWorld& clips, const Request& request, Response& response) {
              SyncPullRequest call;
              SyncPullResponse reply;
              call.ParsePartialFromString(request.body);
              clips.stats["/sync/pull/"].batchSizes.push_back(call.hash_list_size());
              Account* account = accountOf(world, call.common().user_token());
              if (!account) return unauthorised(response);
              reply.set_code(0);
              for (const auto& hash : call.hash_list()) {
                  const json* record = recordByHash(*account, hash);
                  if (!record) continue;
                  auto* clip = reply.add_list();
                  clip->set_online_id(record->contains("history_id") ? idText((*record)["history_id"]) : "");
                  clip->set_content(text(*record, "content"));
                  clip->set_timestamp(integer(*record, "timestamp"));
                  clip->set_type(text(*record, "type"));
                  clip->set_device_name(text(*record, "device_name"));
                  clip->set_file_hash(hash);
                  clip->set_file_ready(integer(*record, "file_ready"));
                  clip->set_file_size(integer(*record, "file_size"));
                  clip->set_file_name(text(*record, "file_name"));
                  clip->set_favourite(integer(*record, "favourite"));
                  clip->set_key_hash(text(*record, "key_hash"));
              }
              response.set_content(reply.SerializePartialAsString(), "application/x-protobuf");
          });
}

// Registers directly on the server instead of through route, so control calls need no signature,
// are neither logged nor counted, and cannot be hit by a fault or a hold.
void Clips::mountControl(httplib::Server& server) {
    auto self = shared_from_this();
    server.Post("/_fake/clips/fault", [self](const Request& request, Response& response) {
        const json body = bodyJson(request);
        ClipFault fault;
        fault.route = text(body, "route");
        fault.kind = text(body, "kind");
        fault.after = body.value("after", 0);
        fault.remaining = body.value("count", 1);
        fault.status = body.value("status", 500);
        fault.body = text(body, "body");
        // Base64 wins over the plain "body" when it decodes to something, which allows answers
        // with bytes a JSON string cannot carry.
        if (const auto bytes = unbase64(text(body, "body_base64")); bytes && !bytes->empty()) fault.body = *bytes;
        fault.delayMs = body.value("delay_ms", 0);
        std::lock_guard lock(self->mutex_);
        self->clipWorlds_[request.get_param_value("device_token")].faults.push_back(fault);
        answer(response, {{"ok", true}});
    });
    server.Post("/_fake/clips/share_world", [self](const Request& request, Response& response) {
        FakeClipsAccess::worlds(self->service_)
            .share(request.get_param_value("device_token"), text(bodyJson(request), "with"));
        answer(response, {{"ok", true}});
    });
    server.Post("/_fake/clips/hold", [self](const Request& request, Response& response) {
        const json body = bodyJson(request);
        std::lock_guard lock(self->mutex_);
        // Without "after" the value is 0, which holds requests from now on whatever the count is.
        // Requests already past the check in serve are not stopped.
        self->clipWorlds_[request.get_param_value("device_token")].stats[text(body, "route")].holdAfter =
            body.value("after", 0);
        answer(response, {{"ok", true}});
    });
    server.Post("/_fake/clips/release", [self](const Request& request, Response& response) {
        const json body = bodyJson(request);
        {
            std::lock_guard lock(self->mutex_);
            // Set under the mutex, so a request about to wait cannot miss the change between its
            // check and its sleep. The route stays open until another hold is set.
            self->clipWorlds_[request.get_param_value("device_token")].stats[text(body, "route")].holdAfter = -1;
        }
        self->released_.notify_all();
        answer(response, {{"ok", true}});
    });
    server.Get("/_fake/clips/stats", [self](const Request& request, Response& response) {
        std::lock_guard lock(self->mutex_);
        const auto& stats =
            self->clipWorlds_[request.get_param_value("device_token")].stats[request.get_param_value("route")];
        answer(response, {{"requests", stats.requests},
                          {"held", stats.held},
                          {"served", stats.served},
                          {"max_in_flight", stats.maxInFlight},
                          {"batch_sizes", stats.batchSizes}});
    });
    // Another device's change: the record (found by hash, else new) enters the journal.
    server.Post("/_fake/clips/records", [self](const Request& request, Response& response) {
        const json body = bodyJson(request);
        self->withWorlds(request.get_param_value("device_token"), [&](World& world, ClipWorld& clips) {
            auto it = world.accounts.find(text(body, "email"));
            if (it == world.accounts.end()) return response.status = 404;
            for (const auto& sent : body.value("histories", json::array())) {
                json* record = recordByHash(it->second, text(sent, "file_hash"));
                if (!record) {
                    // Created with a string id, unlike the mix a push gives. The loop below copies
                    // the sent fields without exceptions, so a "history_id" in the request
                    // replaces it.
                    it->second.records.push_back({{"history_id", std::to_string(world.nextHistoryId++)}});
                    record = &it->second.records.back();
                }
                for (const auto& [key, value] : sent.items()) (*record)[key] = value;
                (*record)["_seq"] = ++clips.seq;
            }
            answer(response, {{"ok", true}});
            return 200;
        });
    });
    // Another device's deletion, journalled for the pull.
    server.Post("/_fake/clips/delete", [self](const Request& request, Response& response) {
        const json body = bodyJson(request);
        self->withWorlds(request.get_param_value("device_token"), [&](World& world, ClipWorld& clips) {
            auto it = world.accounts.find(text(body, "email"));
            if (it == world.accounts.end()) return response.status = 404;
            const std::string hash = text(body, "file_hash");
            // Removes every record with this hash, not just the first, and journals each one. The
            // answer is ok even when nothing matched.
            std::erase_if(it->second.records, [&](const json& record) {
                if (text(record, "file_hash") != hash) return false;
                clips.deletions[it->second.email].push_back({++clips.seq, record.value("history_id", json())});
                return true;
            });
            answer(response, {{"ok", true}});
            return 200;
        });
    });
}

}  // namespace

void announce(std::int64_t userId, const std::string& protocol, const json& data) {
    announcer().announce(userId, protocol, data);
}

void mountClips(FakeService& service, httplib::Server& server, const std::string& base) {
    auto clips = std::make_shared<Clips>(service, base);
    clips->mountRoutes(server);
    clips->mountControl(server);
    service.onReset([clips](const std::string& deviceToken, const World&) { clips->reset(deviceToken); });
}

}  // namespace fake
