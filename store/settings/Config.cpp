/*
 * Keeps one last-clip record in the settings as encoded bytes, with LastClipHash doing the
 * conversion both ways and no copy held in memory.
 */
#include "store/settings/Config.h"

#include "store/settings/ClipUserDefaults.h"

namespace tessaly {
namespace {

constexpr const char* kLastClipHashKey = "LastClipHashJson";

}  // namespace

Config& Config::shared() {
    static Config instance;
    return instance;
}

LastClipHash Config::getLastClipHash() const {
    const auto stored = ClipUserDefaults::objectForKey(kLastClipHashKey);
    if (!stored) return {};
    const Bytes* json = stored->get<Bytes>();
    if (!json) return {};
    // A missing key, a value that is not bytes and undecodable JSON all end as the same empty
    // record, so callers need only check isEmpty.
    return LastClipHash::decode(*json).value_or(LastClipHash{});
}

void Config::setLastClipHashWithHashValue(const std::string& hash, std::int64_t ts) {
    const auto json = LastClipHash(hash, ts).encode();
    if (!json) return;
    ClipUserDefaults::setObject(kLastClipHashKey, platform::SettingValue(toBytes(*json)));
}

void Config::clearLastClipHash() { ClipUserDefaults::removeObjectForKey(kLastClipHashKey); }

}  // namespace tessaly
