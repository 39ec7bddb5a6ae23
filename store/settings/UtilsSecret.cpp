/*
 * Decides whether a text is private by matching it against the configured keyword pattern, unless
 * the analysis switch is off.
 */
#include "store/settings/ConfigureManager.h"
#include "store/settings/KeywordMatcher.h"
#include "store/settings/Utils.h"

namespace tessaly {

bool Utils::isSecret(std::string_view text) {
    const std::string pattern = ConfigureManager::sharedInstance().keyWordsRegPattern();
    if (!isNeedAnalyseSecert()) return false;
    return matchesKeywordPattern(pattern, text);
}

}  // namespace tessaly
