/*
 * Reads and writes on/off switches, first-run markers, the update check and the privacy record,
 * with ClipUserDefaults as the common store. A switch that was never stored reads as its fallback,
 * so the defaults live in the getters and reading writes nothing. The update check and the privacy
 * record both rely on largeVersion, which answers nothing for versions that compare equal.
 */
#include "core/DeviceInfo.h"
#include "store/settings/ClipUserDefaults.h"
#include "store/settings/Utils.h"

namespace tessaly {
namespace {

bool switchValue(std::string_view key, bool fallback) { return ClipUserDefaults::boolForKey(key).value_or(fallback); }

// A version may be held as text or as a whole number, so 3 becomes "3"; other kinds give nothing.
std::optional<std::string> textOf(const platform::SettingValue& value) {
    if (const auto* text = value.get<std::string>()) return *text;
    if (const auto* whole = value.get<std::int64_t>()) return std::to_string(*whole);
    return std::nullopt;
}

}  // namespace

bool Utils::isAnalyseDefaultKeywords() { return switchValue("analyseDefaultKeywords", true); }
void Utils::setAnalyDefaultKeywords(bool on) { ClipUserDefaults::setBool("analyseDefaultKeywords", on); }
bool Utils::isNeedAnalyseSecert() { return switchValue("analyseSecert", true); }
void Utils::setAnalySecert(bool on) { ClipUserDefaults::setBool("analyseSecert", on); }
bool Utils::isFileAsSecert() { return switchValue("fileAsSecert", true); }
void Utils::setFileAsSecert(bool on) { ClipUserDefaults::setBool("fileAsSecert", on); }
bool Utils::isImageAsSecert() { return switchValue("imageAsSecert", true); }
void Utils::setImageAsSecert(bool on) { ClipUserDefaults::setBool("imageAsSecert", on); }
bool Utils::isAutoSetPasteboard() { return switchValue("autoSetPasteboard", false); }
void Utils::setAutoSetPasteboard(bool on) { ClipUserDefaults::setBool("autoSetPasteboard", on); }
bool Utils::isAdvancePrivacy() { return switchValue("advancePrivacy", false); }
void Utils::setAdvancePrivacy(bool on) { ClipUserDefaults::setBool("advancePrivacy", on); }

bool Utils::firstTimeOpenName(const std::optional<std::string>& name) {
    if (!name) return false;
    // Presence is tested, not the value, so a marker name must not coincide with another settings
    // key.
    if (ClipUserDefaults::objectForKey(*name)) return false;
    ClipUserDefaults::setBool(*name, true);
    return true;
}

bool Utils::isNeedShowUpdate() {
    const auto announced = ClipUserDefaults::stringForKey("newversion");
    if (!announced || announced->empty()) return false;
    const std::string current = appShortVersion();
    // With 1.2 running and 1.10 announced, largeVersion answers "1.10" and the update is shown;
    // with 1.2 and 1.2.0 it answers nothing and no update is shown.
    const auto larger = largeVersion(current, *announced);
    return larger && *larger == *announced && *larger != current;
}

void Utils::setNewPrivacyDict(const std::optional<platform::SettingDictionary>& record) {
    constexpr std::string_view kKey = "new_privacy_dict";
    if (!record || !record->contains("version") || !record->contains("url")) return;
    const auto newVersion = textOf(record->at("version"));
    const auto stored = ClipUserDefaults::objectForKey(kKey);
    const auto* storedRecord = stored ? stored->get<platform::SettingDictionary>() : nullptr;
    if (storedRecord) {
        const auto storedVersion =
            storedRecord->contains("version") ? textOf(storedRecord->at("version")) : std::nullopt;
        // The new version has to be readable only when there is a stored record to compare with; a
        // first record is kept as it comes.
        if (!newVersion) return;
        // A stored record without a readable version compares as "", which counts as 0: a new "1"
        // replaces it, a new "0" does not.
        const auto larger = largeVersion(*newVersion, storedVersion.value_or(""));
        if (!larger || *larger != *newVersion) return;
    }
    ClipUserDefaults::setObject(kKey, platform::SettingValue(*record));
}

}  // namespace tessaly
