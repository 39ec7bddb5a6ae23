#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>

#include <string>

namespace fake {

class FakeService;

// The clip routes of the fake, per account: POST/PUT/DELETE "/push/", "/set_favourite/"
// (unsigned), "/clear_history/", "/pull/" (a journal since last_request_timestamp) and the
// remote calls "sync/pull/list" and "sync/pull". Control routes (unsigned, per device token):
//   POST /_fake/clips/fault {"route", "kind", "after", "count", "status", "body", "delay_ms"}
//        kinds: status, empty, non_json, close, cut_protobuf, delay, answer; the fault hits the
//        route's answers after `after` good ones, `count` times
//   POST /_fake/clips/hold {"route", "after"}   answers of the route after `after` wait ...
//   POST /_fake/clips/release {"route"}          ... until released
//   GET  /_fake/clips/stats?route=R              {"held", "served", "max_in_flight", "requests"}
void mountClips(FakeService& service, httplib::Server& server, const std::string& base);

// Tells the account's devices on the run's broker what changed, as the service does ("user_id_"
// and the user id; nothing without a broker).
void announce(std::int64_t userId, const std::string& protocol, const nlohmann::json& data);

}  // namespace fake
