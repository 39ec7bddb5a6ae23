#include "FakeObjects.h"

#include "FakeClips.h"
#include "FakeService.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fake {

struct FakeObjectsAccess {
    static bool signatureGood(FakeService& service, const httplib::Request& request, const std::string& base) {
        return service.signatureGood(request, base);
    }
    static Worlds& worlds(FakeService& service) { return service.worlds_; }
};

namespace {

// The fault route builds this with a braced list, so the order of the members must match the order
// of the values there.
struct ObjectFault {
    std::string route;
    std::string kind;
    int status = 500;
    int remaining = 1;
    int delayMs = 0;
};

struct ObjectWorld {
    std::map<std::string, std::string> objects;  // by file hash
    // Forms of the uploads that arrived whole, including those a fault then refused.
    json uploads = json::array();
    std::map<std::string, int> requests;
    std::map<std::string, int> held;  // transfers a hold or stall has stopped, by route
    std::vector<ObjectFault> faults;

    // Returns a copy because the entry may be erased here. Faults for one route are used in the
    // order added, starting with the next request. Callers run it inside withObjects, which holds
    // the lock.
    std::optional<ObjectFault> takeFault(const std::string& route) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->route != route) continue;
            ObjectFault fault = *it;
            if (--it->remaining <= 0) faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }
};

class Objects {
public:
    Objects(FakeService& service, std::string base) : service_(service), base_(std::move(base)) {}

    void mount(httplib::Server& server);
    // The installation starts again: no files, uploads, counts or faults.
    void reset(const std::string& world) {
        std::lock_guard lock(mutex_);
        worlds_.erase(world);
    }

private:
    // Runs work on one world, created on first use, with mutex_ held. The mutex is not recursive,
    // so work must not call withObjects or countHeld.
    template <class F>
    auto withObjects(const std::string& world, F&& work) {
        std::lock_guard lock(mutex_);
        return work(worlds_[world]);
    }
    std::string worldOf(const httplib::Request& request) {
        return FakeObjectsAccess::worlds(service_).worldOf(request.get_param_value("device_token"));
    }
    // Logs the signed request in the account world; false for a bad signature (answered 403).
    bool admit(const std::string& route, const httplib::Request& request, httplib::Response& response) {
        const bool good = FakeObjectsAccess::signatureGood(service_, request, base_);
        FakeObjectsAccess::worlds(service_).with(request.get_param_value("device_token"), [&](World& world) {
            world.log.push_back({{"method", request.method},
                                 {"path", route},
                                 {"target", request.target},
                                 {"st", request.get_header_value("st")},
                                 {"body_size", request.body.size()},
                                 {"verdict", good ? "good" : "bad"}});
            return 0;
        });
        if (!good) {
            response.status = 403;
            response.set_content(R"({"code":403})", "application/json");
        }
        return good;
    }
    // The count is never lowered, so a test can see that a transfer reached its pause even after
    // it has gone on.
    void countHeld(const std::string& world, const std::string& route) {
        withObjects(world, [&](ObjectWorld& objects) { return ++objects.held[route]; });
    }
    static void serveBytes(httplib::Response& response, std::string bytes, const std::optional<ObjectFault>& fault,
                           std::function<void()> onStall);

    FakeService& service_;
    std::string base_;
    std::mutex mutex_;
    std::map<std::string, ObjectWorld> worlds_;
};

// Picks how a download is sent. httplib calls the providers after the handler has returned, so the
// bytes live in a shared_ptr that the lambdas copy.
void Objects::serveBytes(httplib::Response& response, std::string bytes, const std::optional<ObjectFault>& fault,
                         std::function<void()> onStall) {
    auto body = std::make_shared<std::string>(std::move(bytes));
    const std::string kind = fault ? fault->kind : "";
    const int delayMs = fault ? fault->delayMs : 0;
    if (kind == "stall") {
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [body, delayMs, onStall = std::move(onStall)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call sends the first half and the next one starts there, so the pause
                // falls between them: 10 bytes go out as 5, the pause, then 5. With a single byte
                // half is 0 and the pause is skipped.
                const std::size_t half = body->size() / 2;
                if (offset == half && half > 0) {
                    onStall();
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                }
                const std::size_t end = offset < half ? half : body->size();
                return sink.write(body->data() + offset, end - offset);
            });
        return;
    }
    if (kind == "trickle" || kind == "cut") {
        const std::size_t size = body->size();
        response.set_content_provider(size, "application/octet-stream",
                                      [body, kind, delayMs](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // A quarter of the body, but at least 1 so that a body
                                          // under 4 bytes still moves on. 10 bytes give pieces of
                                          // 2.
                                          const std::size_t piece = std::max<std::size_t>(1, body->size() / 4);
                                          // The full size has already been announced, so the
                                          // caller can tell that the body is short. The check
                                          // falls between pieces: of 10 bytes, the pieces at
                                          // offsets 0, 2 and 4 are sent and offset 6 stops, after
                                          // 6 bytes.
                                          if (kind == "cut" && offset >= body->size() / 2) return false;
                                          if (offset > 0 && delayMs > 0)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                                          const std::size_t length = std::min(piece, body->size() - offset);
                                          return sink.write(body->data() + offset, length);
                                      });
        return;
    }
    response.set_content(*body, "application/octet-stream");
}

void Objects::mount(httplib::Server& server) {
    server.Get("/get_upload_token/", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admit("/get_upload_token/", request, response)) return;
        const std::string world = worldOf(request);
        const auto fault = withObjects(world, [&](ObjectWorld& objects) {
            ++objects.requests["/get_upload_token/"];
            return objects.takeFault("/get_upload_token/");
        });
        const bool known = FakeObjectsAccess::worlds(service_).with(
            request.get_param_value("device_token"),
            [&](World& account) { return account.accountByToken(request.get_param_value("user_token")) != nullptr; });
        if (!known) {
            response.status = 401;
            return response.set_content(R"({"code":1})", "application/json");
        }
        if (fault && fault->kind == "status") {
            response.status = fault->status;
            return response.set_content(R"({"code":-1})", "application/json");
        }
        const std::string hash = request.get_param_value("file_hash");
        response.set_content(json{{"host", base_ + "/_storage/upload"},
                                  {"key", world + "/" + hash},
                                  {"policy", "policy-" + randomHex(8)},
                                  {"callback", "callback-" + randomHex(8)},
                                  {"accessid", "access-" + randomHex(8)},
                                  {"signature", "signature-" + randomHex(8)}}
                                 .dump(),
                             "application/json");
    });

    server.Post("/_storage/upload", [this](const httplib::Request& request, httplib::Response& response,
                                           const httplib::ContentReader& reader) {
        json form = {{"fields", json::array()}, {"values", json::object()}};
        std::string fileBytes;
        bool inFile = false;
        std::string world;
        std::string hash;
        std::optional<ObjectFault> fault;
        bool seen = false;
        // The text fields come first: by the file part the token's key names the world.
        const auto admitForm = [&] {
            if (seen) return;
            seen = true;
            const std::string key = form["values"].value("key", std::string());
            const auto slash = key.find('/');
            world = slash == std::string::npos ? std::string() : key.substr(0, slash);
            hash = slash == std::string::npos ? std::string() : key.substr(slash + 1);
            fault = withObjects(world, [&](ObjectWorld& objects) {
                ++objects.requests["/_storage/upload"];
                return objects.takeFault("/_storage/upload");
            });
        };
        const std::size_t bodySize = std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
        bool stalled = false;
        const bool complete = reader(
            [&](const httplib::MultipartFormData& part) {
                form["fields"].push_back(part.name);
                inFile = part.name == "file";
                if (inFile) {
                    form["file_name"] = part.filename;
                    form["content_type"] = part.content_type;
                    admitForm();
                }
                return true;
            },
            [&](const char* data, std::size_t length) {
                if (!inFile) {
                    const std::string name = form["fields"].back().get<std::string>();
                    form["values"][name] = form["values"].value(name, std::string()) + std::string(data, length);
                    return true;
                }
                fileBytes.append(data, length);
                if (fault && fault->kind == "stall" && !stalled && fileBytes.size() >= bodySize / 2) {
                    stalled = true;
                    countHeld(world, "/_storage/upload");
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
                    // What the sender's buffers still hold may arrive after it died: dropped.
                    return false;
                }
                return true;
            });
        admitForm();
        // A body that did not arrive whole (the sender went away) is never kept.
        if (!complete) return void(response.status = 400);
        withObjects(world, [&](ObjectWorld& objects) {
            form["size"] = fileBytes.size();
            objects.uploads.push_back(form);
            return 0;
        });
        if (fault && fault->kind == "cut") {
            response.set_chunked_content_provider("application/json",
                                                  [](std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (fault && fault->kind == "status") {
            response.status = fault->status;
            return response.set_content(R"({"error":"refused"})", "application/json");
        }
        if (world.empty()) {
            response.status = 400;
            return;
        }
        withObjects(world, [&](ObjectWorld& objects) {
            objects.objects[hash] = fileBytes;
            return 0;
        });
        // What the storage's callback tells the service: the clip's file is there now. The
        // service then tells the account's devices, the uploader's token as the sender's.
        FakeObjectsAccess::worlds(service_).with(world, [&](World& accounts) {
            for (auto& [email, account] : accounts.accounts)
                for (auto& record : account.records) {
                    if (record.value("file_hash", std::string()) != hash) continue;
                    record["file_ready"] = 1;
                    json data = {{"device_token", world}, {"file_hash", hash}};
                    for (const char* key : {"history_id", "file_id", "timestamp"})
                        if (record.contains(key)) data[key] = record[key];
                    announce(account.userId, "history_upload_file", data);
                }
            return 0;
        });
        // Kept, but the answer is late: a sender that goes away meanwhile never learns it.
        if (fault && fault->kind == "hold") {
            countHeld(world, "/_storage/upload");
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        }
        const std::string status = form["values"].value("success_action_status", std::string("204"));
        response.status = std::atoi(status.c_str());
        response.set_content(R"({"stored":true})", "application/json");
    });

    server.Get("/download_file/", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admit("/download_file/", request, response)) return;
        const std::string hash = request.get_param_value("file_hash");
        std::optional<std::string> bytes;
        const std::string world = worldOf(request);
        const auto fault = withObjects(world, [&](ObjectWorld& objects) {
            ++objects.requests["/download_file/"];
            const auto it = objects.objects.find(hash);
            if (it != objects.objects.end()) bytes = it->second;
            return objects.takeFault("/download_file/");
        });
        if (fault && fault->kind == "hold") {
            countHeld(world, "/download_file/");
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        }
        if (fault && fault->kind == "status") {
            response.status = fault->status;
            return;
        }
        if (!bytes) {
            response.status = 404;
            return;
        }
        serveBytes(response, std::move(*bytes), fault, [this, world] { countHeld(world, "/download_file/"); });
    });

    server.Post("/_fake/objects/fault", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) return void(response.status = 400);
        ObjectFault fault{body.value("route", std::string()), body.value("kind", std::string("status")),
                          body.value("status", 500), body.value("count", 1), body.value("delay_ms", 0)};
        withObjects(worldOf(request), [&](ObjectWorld& objects) {
            objects.faults.push_back(fault);
            return 0;
        });
        response.set_content("{}", "application/json");
    });
    server.Post("/_fake/objects/put", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = json::parse(request.body, nullptr, false);
        const auto bytes = body.is_object() ? unbase64(body.value("base64", std::string())) : std::nullopt;
        if (!bytes) return void(response.status = 400);
        withObjects(worldOf(request), [&](ObjectWorld& objects) {
            objects.objects[body.value("file_hash", std::string())] = *bytes;
            return 0;
        });
        response.set_content("{}", "application/json");
    });
    server.Get("/_fake/objects", [this](const httplib::Request& request, httplib::Response& response) {
        json answer = withObjects(worldOf(request), [&](ObjectWorld& objects) {
            json stored = json::object();
            for (const auto& [hash, bytes] : objects.objects) stored[hash] = base64(bytes);
            return json{{"objects", stored},
                        {"uploads", objects.uploads},
                        {"requests", objects.requests},
                        {"held", objects.held}};
        });
        response.set_content(answer.dump(), "application/json");
    });
}

}  // namespace

void mountObjects(FakeService& service, httplib::Server& server, const std::string& base) {
    static std::vector<std::unique_ptr<Objects>> mounted;  // one per listener, for the process
    mounted.push_back(std::make_unique<Objects>(service, base));
    mounted.back()->mount(server);
    service.onReset([objects = mounted.back().get()](const std::string& deviceToken, const World&) {
        objects->reset(deviceToken);
    });
}

}  // namespace fake
