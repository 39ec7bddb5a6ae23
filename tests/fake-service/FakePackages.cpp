/*
 * Serves stored packages by shelf and name, with control routes that fill a shelf, set its delay
 * and read back its request log. The handlers share one map of shelves, guarded by one mutex, and
 * naming an unknown shelf creates it empty. They hold a pointer to this object, so it must outlive
 * the server's use of them.
 */
#include "FakePackages.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace fake {

void FakePackages::mount(httplib::Server& server) {
    server.Post("/_fake/packages", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        shelves_[request.get_param_value("shelf")].packages[request.get_param_value("name")] = request.body;
        response.status = 200;
    });
    server.Post("/_fake/packages_hold", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        // The delay stays in force until another post changes it; ms=0 ends it.
        shelves_[request.get_param_value("shelf")].holdMs = std::stoi(request.get_param_value("ms"));
        response.status = 200;
    });
    server.Get("/_fake/packages_log", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        response.set_content(nlohmann::json(shelves_[request.get_param_value("shelf")].log).dump(), "application/json");
    });
    server.Get(R"(/packages/([^/]+)/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        int hold = 0;
        std::string body;
        bool found = false;
        {
            // This block copies what the answer needs and then drops the lock, so a held shelf
            // sleeps without blocking requests for other shelves.
            std::lock_guard lock(mutex_);
            Shelf& shelf = shelves_[request.matches[1]];
            // Logged before the lookup, so names answered with 404 appear too.
            shelf.log.push_back(request.matches[2]);
            hold = shelf.holdMs;
            const auto package = shelf.packages.find(request.matches[2]);
            if (package != shelf.packages.end()) {
                found = true;
                body = package->second;
            }
        }
        if (hold > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        if (!found) {
            response.status = 404;
            return;
        }
        response.set_content(body, "application/octet-stream");
    });
    server.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(request.get_param_value("to"));
    });
}

}  // namespace fake
