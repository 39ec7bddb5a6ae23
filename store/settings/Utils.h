#pragma once

#include "core/Bytes.h"
#include "platform/Settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace tessaly {

// Settings switches, first-run markers, format sniffing, type strings and version comparison.
class Utils {
public:
    // Privacy and pasteboard switches (booleans in the settings store; absent reads the default).
    static bool isAnalyseDefaultKeywords();  // "analyseDefaultKeywords", default true
    static void setAnalyDefaultKeywords(bool on);
    static bool isNeedAnalyseSecert();  // "analyseSecert", default true
    static void setAnalySecert(bool on);
    static bool isFileAsSecert();  // "fileAsSecert", default true
    static void setFileAsSecert(bool on);
    static bool isImageAsSecert();  // "imageAsSecert", default true
    static void setImageAsSecert(bool on);
    static bool isAutoSetPasteboard();  // "autoSetPasteboard", default false
    static void setAutoSetPasteboard(bool on);
    static bool isAdvancePrivacy();  // "advancePrivacy", default false
    static void setAdvancePrivacy(bool on);

    // True when the text counts as private by keyword: "analyseSecert" is on and the keyword
    // pattern (ConfigureManager) finds a match in it, case-insensitively (texts over 4096 UTF-16
    // units never match).
    static bool isSecret(std::string_view text);

    // True the first time a marker name is asked for (the marker is then stored), else false.
    static bool firstTimeOpenName(const std::optional<std::string>& name);

    // Image format by the first byte: "jpg", "png", "gif", "tiff", or nullopt.
    static std::optional<std::string> typeFromFile(const std::string& path);
    static std::optional<std::string> typeFromImageData(const Bytes& bytes);

    // JPEG bytes of the image drawn at the size (truncated to whole pixels, at least 1 by 1).
    static Bytes resizeImage(const QImage& image, double width, double height);

    // The larger of two dotted versions, nullopt when they compare equal.
    static std::optional<std::string> largeVersion(const std::string& one, const std::string& two);
    // True when the setting "newversion" names a version larger than the application's.
    static bool isNeedShowUpdate();

    // "text_large" (over 4096 UTF-16 units), "text_url_http" (starts with http:// or https://)
    // or "text_txt".
    static std::string typeFromString(std::string_view text);
    // The flags of a type string: the parts after the first when split at every "+".
    static std::optional<std::vector<std::string>> externTypeList(const std::optional<std::string>& type);
    // Whether one of those flags is `flag` ("zip", "enc").
    static bool hasExternType(const std::optional<std::string>& type, std::string_view flag);

    // Keeps the announced privacy-policy record ("version" and "url") under "new_privacy_dict"
    // when it is newer than the stored one.
    static void setNewPrivacyDict(const std::optional<platform::SettingDictionary>& record);
};

}  // namespace tessaly
