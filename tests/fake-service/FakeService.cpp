#include "FakeService.h"

#include "FakeClips.h"
#include "FakeHostile.h"
#include "FakeObjects.h"

#include "service/proto/calls.pb.h"

#include <chrono>
#include <thread>

namespace fake {
namespace {

// Answered when a sealed password hash does not open with the world's key. It is distinct from -5,
// which means the hash opened but the login did not match.
constexpr std::int64_t kPbkDecryptError = 101010;

void answer(httplib::Response& response, const json& body) { response.set_content(body.dump(), "application/json"); }

void answerProto(httplib::Response& response, const google::protobuf::MessageLite& message) {
    response.set_content(message.SerializePartialAsString(), "application/x-protobuf");
}

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Finds the token that selects the world. JSON routes carry it as a request parameter and protobuf
// routes in the body, where fields this message type does not know are skipped, so one type can
// read the token of each call. The parse result is ignored, so a damaged body may yield an empty
// token.
std::string deviceTokenOf(const httplib::Request& request, bool protobuf) {
    if (!protobuf) return request.get_param_value("device_token");
    RequestResetPasswordRequest any;  // every call request has its common fields as field 1
    any.ParsePartialFromString(request.body);
    return any.common().device_token();
}

// Parsing is told not to throw, and anything but an object, such as an array or broken text,
// becomes {}. Handlers can then treat a bad body as one with all its fields missing.
json bodyJson(const httplib::Request& request) {
    auto parsed = json::parse(request.body, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

// A missing key and a value of another type both read as an empty string, so callers cannot tell
// them apart from an empty one.
std::string text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The MD5 text inside a password hash sealed to the world's key; nothing when it does not open.
std::optional<std::string> openSealed(const World& world, const std::string& sealedBase64) {
    const auto sealed = unbase64(sealedBase64);
    // A sealed box is SEALBYTES longer than its content, so 32 characters of MD5 text arrive as 80
    // bytes. Shorter input has to be refused here, since the unsigned subtraction below would wrap
    // round to a huge size.
    if (!sealed || sealed->size() < crypto_box_SEALBYTES) return std::nullopt;
    std::string opened(sealed->size() - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(opened.data()),
                             reinterpret_cast<const unsigned char*>(sealed->data()), sealed->size(),
                             world.publicKey.data(), world.secretKey.data()) != 0)
        return std::nullopt;
    return opened;
}

std::string publicKeyText(const World& world) {
    return base64(std::string(reinterpret_cast<const char*>(world.publicKey.data()), world.publicKey.size()));
}

// Login and registration share this answer. It carries the world's current public key along with
// the token that later calls send as user_token.
json loginAnswer(const World& world, const Account& account) {
    return {{"code", 0}, {"token", account.token}, {"user_id", account.userId}, {"public_key", publicKeyText(world)}};
}

// Draws the next user id and a random token, but does not store the account; the caller puts it
// into world.accounts under its email. Each call uses up an id.
Account makeAccount(World& world, const std::string& email, const std::string& passwordMd5) {
    Account account;
    account.email = email;
    account.passwordMd5 = passwordMd5;
    account.userId = world.nextUserId++;
    account.token = randomHex(16);
    return account;
}

}  // namespace

// The key is used for keyed hashing in signatureGood, where libsodium takes at most 64 bytes of
// key.
FakeService::FakeService(std::string signingKey) : signingKey_(std::move(signingKey)) {}

void FakeService::mount(httplib::Server& server, const std::string& base) {
    mountService(server, base);
    mountControl(server);
    mountClips(*this, server, base);
    mountObjects(*this, server, base);
    mountVaultControl(server);
    mountQuotaRoutes(server, base);
}

void FakeService::onReset(ResetHook hook) {
    std::lock_guard lock(resetHooksMutex_);
    resetHooks_.push_back(std::move(hook));
}

// Recomputes the request's signature and compares it with the s header. What is signed depends on
// st: "1" means the body, "0" means base plus the target, query string included. The base must
// therefore be the exact prefix the client signs with.
bool FakeService::signatureGood(const httplib::Request& request, const std::string& base) const {
    const std::string st = request.get_header_value("st");
    const std::string ts = request.get_header_value("ts");
    const std::string s = request.get_header_value("s");
    // Other st values and missing headers count as a bad signature, so an unsigned request is
    // turned away before any hashing.
    if (ts.empty() || s.empty() || (st != "0" && st != "1")) return false;
    std::int64_t stamp = 0;
    try {
        stamp = std::stoll(ts);
    } catch (...) {
        return false;
    }
    std::string message = st == "1" ? request.body : base + request.target;
    // Appends the timestamp as eight bytes, lowest first: 258 is 0x0102 and adds 02 01 followed by
    // six zero bytes. The client has to sign the same bytes, not the decimal text of the header.
    for (int i = 0; i < 8; ++i) message += static_cast<char>((static_cast<std::uint64_t>(stamp) >> (8 * i)) & 0xff);
    unsigned char digest[32];
    // A keyed BLAKE2b hash of 32 bytes, compared as hex text, so s has to be written exactly as
    // hexOf writes it.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(signingKey_.data()), signingKey_.size());
    return hexOf(digest, sizeof digest) == s;
}

void FakeService::signedRoute(httplib::Server& server, const std::string& base, const std::string& method,
                              const std::string& route, bool protobuf, Handler handler) {
    auto wrapped = [this, base, method, route, protobuf, handler](const httplib::Request& request,
                                                                  httplib::Response& response) {
        const std::string device = deviceTokenOf(request, protobuf);
        const bool good = signatureGood(request, base);
        const auto fault = worlds_.with(device, [&](World& world) -> std::optional<Fault> {
            json headers = json::array();
            for (const auto& [name, value] : request.headers) headers.push_back(name);
            world.log.push_back({{"method", method},
                                 {"path", route},
                                 {"target", request.target},
                                 {"st", request.get_header_value("st")},
                                 {"headers", headers},
                                 {"body_size", request.body.size()},
                                 {"verdict", good ? "good" : "bad"}});
            if (!good) return std::nullopt;
            return world.takeFault(route);
        });
        if (!good) {
            response.status = 403;
            return answer(response, {{"code", 403}, {"msg", "bad signature"}});
        }
        if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault && serveHostileAnswer(*fault, response)) return;
        if (fault) {
            if (fault->kind == "status") {
                response.status = fault->status;
                if (fault->status >= 300 && fault->status < 400) response.set_header("Location", base + "/elsewhere/");
                return answer(response, {{"code", -1}});
            }
            if (fault->kind == "empty") return;
            if (fault->kind == "non_json") return response.set_content("<html>not json</html>", "text/html");
            if (fault->kind == "answer") {
                response.status = fault->status;
                return response.set_content(fault->body, "application/json");
            }
            if (fault->kind == "close") {
                response.set_chunked_content_provider("application/json",
                                                      [](size_t, httplib::DataSink&) { return false; });
                return;
            }
        }
        worlds_.with(device, [&](World& world) {
            handler(world, request, response);
            return 0;
        });
        if (fault && fault->kind == "cut_protobuf" && !response.body.empty()) response.body.pop_back();
    };
    if (method == "GET") server.Get(route, wrapped);
    if (method == "POST") server.Post(route, wrapped);
    if (method == "PUT") server.Put(route, wrapped);
    if (method == "DELETE") server.Delete(route, wrapped);
}

void FakeService::mountService(httplib::Server& server, const std::string& base) {
    signedRoute(server, base, "GET", "/init/", false, [](World& world, const auto& request, auto& response) {
        const std::string token = request.get_param_value("user_token");
        Account* account = world.accountByToken(token);
        // A call without a token is answered as an anonymous one, while a token that matches no
        // account is told its login has expired. That comes as code 1 in the body, not as the HTTP
        // 401 that withAccount sends.
        if (!token.empty() && !account)
            return answer(response, {{"code", 1}, {"msg", "login expired"}, {"token_expire", 1}});
        json data = {{"homepage", "https://fake.invalid/home"},
                     {"developer", "https://fake.invalid/developer"},
                     {"e2ee", "https://fake.invalid/e2ee"},
                     {"datasafe_url", "https://fake.invalid/datasafe"},
                     {"ios_help", "https://fake.invalid/help"},
                     {"help_home_url", "https://fake.invalid/help-home"},
                     {"feedback", "https://fake.invalid/feedback"},
                     {"welcome_url", "https://fake.invalid/welcome"},
                     {"ios_manual", "https://fake.invalid/manual"},
                     {"privacy", {{"version", "1.0"}, {"url", "https://fake.invalid/privacy"}}}};
        answer(response, {{"code", 0},
                          {"data", data},
                          {"public_key", publicKeyText(world)},
                          {"cipher", account && !account->keyDict.is_null() ? account->keyDict : json::object()}});
    });
    // The plug-in store's offer: a fixed test set (a fault of kind "answer" replaces it).
    signedRoute(server, base, "GET", "/plugins/", false, [](World&, const auto&, auto& response) {
        answer(response, {{"code", 0},
                          {"plugin_url", {{"com.fake.json", "https://localhost/packages/store/json.cpk"}}},
                          {"plugin_dict",
                           {{"0",
                             {{"name", "JSON"},
                              {"desc", "Formats JSON"},
                              {"version", "1.2"},
                              {"author", "Fake"},
                              {"bundle_id", "com.fake.json"}}}}}});
    });
    signedRoute(server, base, "GET", "/check_version/", false, [](World&, const auto&, auto& response) {
        answer(response, {{"code", 0}, {"data", {{"version", "6.1.0"}}}});
    });
    signedRoute(server, base, "GET", "/public_key/", false, [](World& world, const auto&, auto& response) {
        answer(response, {{"code", 0}, {"public_key", publicKeyText(world)}});
    });
    signedRoute(server, base, "POST", "/login_v2/", false, [](World& world, const auto& request, auto& response) {
        const json body = bodyJson(request);
        const auto md5 = openSealed(world, text(body, "pwd_hash"));
        // Sending the current public key lets a client that sealed its hash to another key seal it
        // again and retry.
        if (!md5) return answer(response, {{"code", kPbkDecryptError}, {"public_key", publicKeyText(world)}});
        const auto it = world.accounts.find(text(body, "username"));
        // An unknown user and a wrong password get the same answer. The comparison is on MD5 text,
        // the form in which accounts keep passwords.
        if (it == world.accounts.end() || it->second.passwordMd5 != *md5)
            return answer(response, {{"code", -5}, {"msg", "wrong user name or password"}});
        answer(response, loginAnswer(world, it->second));
    });
    signedRoute(server, base, "POST", "/register_v2/", false, [](World& world, const auto& request, auto& response) {
        const json body = bodyJson(request);
        const auto md5 = openSealed(world, text(body, "pwd_hash"));
        if (!md5) return answer(response, {{"code", kPbkDecryptError}, {"public_key", publicKeyText(world)}});
        const std::string email = text(body, "username");
        // An empty or missing username is refused with the same code as a taken one. The check
        // comes before makeAccount, so a refused registration uses no user id and leaves the
        // existing account alone.
        if (email.empty() || world.accounts.count(email))
            return answer(response, {{"code", 1001}, {"msg", "already registered"}});
        // The chained assignment stores the account first and binds the reference to the stored
        // copy.
        auto& account = world.accounts[email] = makeAccount(world, email, *md5);
        answer(response, loginAnswer(world, account));
    });

    // Wraps a handler that needs a logged-in account: it looks up user_token and passes the
    // account on, or answers 401 both as HTTP status and as code. The account pointer is used only
    // during the call, while the world is being visited.
    auto withAccount = [](auto work) {
        return [work](World& world, const httplib::Request& request, httplib::Response& response) {
            Account* account = world.accountByToken(request.get_param_value("user_token"));
            if (!account) {
                response.status = 401;
                return answer(response, {{"code", 401}});
            }
            work(world, *account, request, response);
        };
    };
    signedRoute(server, base, "GET", "/key/", false,
                withAccount([](World&, Account& account, const auto&, auto& response) {
                    // Having no key is reported by code 404 in the body; the HTTP status is left
                    // alone.
                    if (account.keyDict.is_null()) return answer(response, {{"code", 404}});
                    answer(response, {{"code", 0}, {"cipher", account.keyDict}});
                }));
    signedRoute(server, base, "PUT", "/key/", false,
                withAccount([](World&, Account& account, const auto& request, auto& response) {
                    // A body without key_dict stores null, which GET /key/ then reports as no key.
                    account.keyDict = bodyJson(request).value("key_dict", json());
                    answer(response, {{"code", 0}});
                }));
    // Changes an existing key only if the caller proves knowledge of the old one. The base64
    // last_pwd_hash must decode to a 32-byte key that opens the stored cipher; otherwise the
    // answer is code 401 and the key stays as it was.
    signedRoute(server, base, "POST", "/key/", false,
                withAccount([](World&, Account& account, const auto& request, auto& response) {
                    const json body = bodyJson(request);
                    const auto pinKey = unbase64(text(body, "last_pwd_hash"));
                    const auto sealed = account.keyDict.is_object()
                                            ? unbase64(account.keyDict.value("cipher", std::string()))
                                            : std::nullopt;
                    unsigned char opened[32];
                    // The lengths are checked first because the opened text is written into a
                    // 32-byte buffer: the cipher must be exactly 32 + 16 = 48 bytes. The nonce is
                    // the first 24 bytes of the key itself, so a cipher sealed with another nonce
                    // does not open.
                    const bool opens = pinKey && pinKey->size() == crypto_secretbox_KEYBYTES && sealed &&
                                       sealed->size() == sizeof opened + crypto_secretbox_MACBYTES &&
                                       crypto_secretbox_open_easy(
                                           opened, reinterpret_cast<const unsigned char*>(sealed->data()),
                                           sealed->size(), reinterpret_cast<const unsigned char*>(pinKey->data()),
                                           reinterpret_cast<const unsigned char*>(pinKey->data())) == 0;
                    if (!opens) return answer(response, {{"code", 401}});
                    account.keyDict = body.value("key_dict", json());
                    answer(response, {{"code", 0}});
                }));
    signedRoute(server, base, "POST", "/revert_key/", false,
                withAccount([](World& world, Account& account, const auto& request, auto& response) {
                    const json body = bodyJson(request);
                    const auto md5 = openSealed(world, text(body, "pwd_hash_cipher"));
                    // This route asks for the login password instead of the old key. A hash that
                    // does not open and one that does not match both give -5.
                    if (!md5 || *md5 != account.passwordMd5) return answer(response, {{"code", -5}});
                    // The records go together with the old key, so /push/ finds none after a
                    // successful revert. The check above must come first, or a wrong password
                    // would empty the account.
                    account.records.clear();
                    account.keyDict = body.value("key_dict", json());
                    answer(response, {{"code", 0}});
                }));
    signedRoute(server, base, "GET", "/push/", false,
                withAccount([](World&, Account& account, const auto& request, auto& response) {
                    const std::string id = request.get_param_value("history_id");
                    const std::string hash = request.get_param_value("file_hash");
                    // Both the id and the file hash must match. Ids may be stored as text or as a
                    // number, and dump turns 12 into "12", so either form matches history_id=12. A
                    // record without a file_hash matches only an empty one in the request.
                    for (const auto& record : account.records)
                        if (record.contains("history_id") &&
                            (record["history_id"].is_string() ? record["history_id"].get<std::string>()
                                                              : record["history_id"].dump()) == id &&
                            record.value("file_hash", std::string()) == hash)
                            return answer(response, {{"code", 0}, {"history", record}});
                    answer(response, {{"code", -1}, {"msg", "no such record"}});
                }));

    signedRoute(server, base, "POST", "/user/resetPwd/request/", true,
                [](World& world, const auto& request, auto& response) {
                    RequestResetPasswordRequest call;
                    RequestResetPasswordResponse reply;
                    if (!call.ParseFromString(request.body) || !world.accounts.count(call.email())) {
                        reply.set_code(1908);
                        return answerProto(response, reply);
                    }
                    // Gives 1000 to 9999, so the code has four digits without leading zeros. It is
                    // stored by email, so a repeated request replaces the earlier code, and it is
                    // valid for 600 seconds.
                    const std::uint32_t code = 1000 + randombytes_uniform(9000);
                    world.mailedCodes[call.email()] = {std::to_string(code), now() + 600};
                    reply.set_code(0);
                    reply.set_expire(now() + 600);
                    answerProto(response, reply);
                });
    signedRoute(server, base, "POST", "/user/resetPwd/confirm/", true,
                [](World& world, const auto& request, auto& response) {
                    ConfirmResetPasswordRequest call;
                    ConfirmResetPasswordResponse reply;
                    // The default answer for a body that does not parse or a code that no account
                    // holds; the loop overwrites it once a code matches.
                    reply.set_code(1910);
                    if (call.ParseFromString(request.body)) {
                        // The account is found through the code alone. A match past its expiry
                        // gives 1909 and leaves the password unchanged.
                        for (auto& [email, mailed] : world.mailedCodes) {
                            if (mailed.code != call.verif_code()) continue;
                            if (mailed.expire < now()) {
                                reply.set_code(1909);
                                break;
                            }
                            auto& account = world.accounts[email];
                            // Stored as it arrives and later compared with the opened hash at
                            // login, so this call must carry the plain MD5 text, not a sealed one.
                            account.passwordMd5 = call.pwd_hash();
                            // A new token makes the old one unknown, which logs out clients that
                            // still use it. Without kick_all they stay logged in.
                            if (call.kick_all()) account.token = randomHex(16);
                            // A code works once. The loop has to stop after this, because erasing
                            // the entry invalidates its current position.
                            world.mailedCodes.erase(email);
                            reply.set_code(0);
                            break;
                        }
                    }
                    answerProto(response, reply);
                });
}

void FakeService::mountControl(httplib::Server& server) {
    auto device = [](const httplib::Request& request) { return request.get_param_value("device_token"); };
    server.Post("/_fake/accounts", [this, device](const auto& request, auto& response) {
        const json body = bodyJson(request);
        worlds_.with(device(request), [&](World& world) {
            Account account = makeAccount(world, text(body, "email"), md5Hex(text(body, "password")));
            if (body.contains("user_id") && body["user_id"].is_number_integer()) account.userId = body["user_id"];
            if (!text(body, "token").empty()) account.token = text(body, "token");
            if (body.contains("key_dict")) account.keyDict = body["key_dict"];
            world.accounts[account.email] = account;
            answer(response, {{"user_id", account.userId}, {"token", account.token}});
            return 0;
        });
    });
    server.Get("/_fake/accounts", [this, device](const auto& request, auto& response) {
        worlds_.with(device(request), [&](World& world) {
            json list = json::array();
            for (const auto& [email, account] : world.accounts)
                list.push_back({{"email", email},
                                {"password_md5", account.passwordMd5},
                                {"user_id", account.userId},
                                {"token", account.token},
                                {"key_dict", account.keyDict},
                                {"records", account.records}});
            answer(response, list);
            return 0;
        });
    });
    server.Post("/_fake/records", [this, device](const auto& request, auto& response) {
        const json body = bodyJson(request);
        worlds_.with(device(request), [&](World& world) {
            auto it = world.accounts.find(text(body, "email"));
            if (it == world.accounts.end()) {
                response.status = 404;
                return 0;
            }
            json record = body.value("history", json::object());
            if (!record.contains("history_id")) record["history_id"] = std::to_string(world.nextHistoryId++);
            it->second.records.push_back(record);
            answer(response, {{"history_id", record["history_id"]}});
            return 0;
        });
    });
    server.Get("/_fake/mailed_code", [this, device](const auto& request, auto& response) {
        worlds_.with(device(request), [&](World& world) {
            const auto it = world.mailedCodes.find(request.get_param_value("email"));
            if (it == world.mailedCodes.end()) {
                response.status = 404;
                return 0;
            }
            answer(response, {{"code", it->second.code}, {"expire", it->second.expire}});
            return 0;
        });
    });
    server.Post("/_fake/expire_code", [this, device](const auto& request, auto& response) {
        worlds_.with(device(request), [&](World& world) {
            for (auto& [email, mailed] : world.mailedCodes) mailed.expire = 0;
            answer(response, {{"ok", true}});
            return 0;
        });
    });
    server.Get("/_fake/log", [this, device](const auto& request, auto& response) {
        worlds_.with(device(request), [&](World& world) {
            answer(response, world.log);
            return 0;
        });
    });
    server.Post("/_fake/faults", [this, device](const auto& request, auto& response) {
        const json body = bodyJson(request);
        Fault fault;
        fault.route = text(body, "route");
        fault.kind = text(body, "kind");
        fault.remaining = body.value("count", 1);
        fault.status = body.value("status", 500);
        fault.body = text(body, "body");
        fault.delayMs = body.value("delay_ms", 0);
        readHostileShape(body, fault);
        worlds_.with(device(request), [&](World& world) {
            world.faults.push_back(fault);
            return 0;
        });
        answer(response, {{"ok", true}});
    });
    // Everything kept for the installation is forgotten: accounts, records, faults, the log, mailed
    // codes, the service key, and what the clip, content-file and quota routes keep.
    server.Post("/_fake/reset", [this, device](const auto& request, auto& response) {
        const std::string token = device(request);
        const World* world = worlds_.reset(token);
        std::vector<ResetHook> hooks;
        {
            std::lock_guard lock(resetHooksMutex_);
            hooks = resetHooks_;
        }
        for (const auto& hook : hooks) hook(token, *world);
        answer(response, {{"ok", true}});
    });
    server.Post("/_fake/rotate_key", [this, device](const auto& request, auto& response) {
        worlds_.with(device(request), [&](World& world) {
            world.rotateKey();
            return 0;
        });
        answer(response, {{"ok", true}});
    });
}

}  // namespace fake
