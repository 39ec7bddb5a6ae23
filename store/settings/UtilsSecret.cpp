#include "store/ConfigureManager.h"
#include "store/KeywordMatcher.h"
#include "store/Utils.h"

namespace tessaly {

bool Utils::isSecret(std::string_view text) {
    const std::string pattern = ConfigureManager::sharedInstance().keyWordsRegPattern();
    if (!isNeedAnalyseSecert()) return false;
    return matchesKeywordPattern(pattern, text);
}

}  // namespace tessaly
