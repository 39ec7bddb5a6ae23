#pragma once

#include <optional>
#include <string>

namespace tessaly {

// The user's rule text, the settings value "privacy_script". nullopt when the key is absent
// (or holds something other than a string); storing nullopt removes the key.
std::optional<std::string> readPrivacyScript();
void writePrivacyScript(const std::optional<std::string>& text);

}  // namespace tessaly
