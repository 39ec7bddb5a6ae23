#pragma once

#include "FakeWorld.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// The loopback stand-in of the cloud service: the signed JSON endpoints and remote calls the
// client uses, and unsigned control routes under /_fake/ that tests use to set up accounts,
// records and faults and to read the request log. State is kept per device token.
class FakeService {
public:
    explicit FakeService(std::string signingKey);
    // Registers every route on the server; `base` is the address clients use for it
    // (signatures of bodiless requests cover base + target).
    void mount(httplib::Server& server, const std::string& base);
    // What a route set keeps beside the world forgets an installation when its test starts
    // again (POST /_fake/reset): called with the device token and its fresh world.
    using ResetHook = std::function<void(const std::string& deviceToken, const World& world)>;
    void onReset(ResetHook hook);

private:
    using Handler = std::function<void(World&, const httplib::Request&, httplib::Response&)>;
    void signedRoute(httplib::Server& server, const std::string& base, const std::string& method,
                     const std::string& route, bool protobuf, Handler handler);
    void mountService(httplib::Server& server, const std::string& base);
    void mountControl(httplib::Server& server);
    void mountVaultControl(httplib::Server& server);  // FakeVaultRoutes.cpp
    // The quota calls and their control routes (FakeQuota.cpp).
    void mountQuotaRoutes(httplib::Server& server, const std::string& base);
    bool signatureGood(const httplib::Request& request, const std::string& base) const;

    friend struct FakeClipsAccess;    // the clip routes (FakeClips.cpp)
    friend struct FakeObjectsAccess;  // the content-file routes (FakeObjects.cpp)

    std::string signingKey_;  // 32 raw bytes
    Worlds worlds_;
    std::mutex resetHooksMutex_;
    std::vector<ResetHook> resetHooks_;
};

}  // namespace fake
