#include "store/settings/KeywordMatcher.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <string>

namespace tessaly {
namespace {

// The last pattern text asked for and what it compiled to (nullptr when it does not compile).
// A compiled pattern may make matchers on several threads at once.
class CompiledPatternCache {
public:
    std::shared_ptr<const icu::RegexPattern> get(std::string_view patternText) {
        std::lock_guard lock(mutex_);
        if (!cached_ || text_ != patternText) {
            text_ = std::string(patternText);
            compiled_ = compile(patternText);
            cached_ = true;
        }
        return compiled_;
    }

private:
    static std::shared_ptr<const icu::RegexPattern> compile(std::string_view patternText) {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        const auto source = icu::UnicodeString::fromUTF8(
            icu::StringPiece(patternText.data(), static_cast<int32_t>(patternText.size())));
        std::shared_ptr<const icu::RegexPattern> compiled(
            icu::RegexPattern::compile(source, UREGEX_CASE_INSENSITIVE, where, status));
        if (U_FAILURE(status)) return nullptr;
        return compiled;
    }

    std::mutex mutex_;
    bool cached_ = false;
    std::string text_;
    std::shared_ptr<const icu::RegexPattern> compiled_;
};

CompiledPatternCache& patternCache() {
    static CompiledPatternCache cache;
    return cache;
}

}  // namespace

bool matchesKeywordPattern(std::string_view pattern, std::string_view text) {
    // Every UTF-16 unit takes at most three UTF-8 bytes: a longer text is too long unconverted.
    if (text.size() > 3 * kMaxKeywordTestLength) return false;
    const auto utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (static_cast<std::size_t>(utf16.length()) > kMaxKeywordTestLength) return false;
    if (pattern.empty()) return false;
    const auto compiled = patternCache().get(pattern);
    if (!compiled) return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(utf16, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace tessaly
