#include "capture/privacy/AdvancePrivacyManager.h"

#include "capture/privacy/PrivacyScriptSetting.h"
#include "capture/privacy/RuleState.h"
#include "core/lua/LuaBudget.h"
#include "resources/ResourceSet.h"

#include <system_error>

TESSALY_RESOURCE_SET(privacy_rule)

namespace tessaly {

namespace {
constexpr const char* kEmptyTextError = "不能为空!";
constexpr const char* kDefaultRulePath = "privacy.lua";
}  // namespace

AdvancePrivacyManager& AdvancePrivacyManager::sharedInstance() {
    static AdvancePrivacyManager instance;
    return instance;
}

AdvancePrivacyManager::AdvancePrivacyManager() : state_(std::make_unique<RuleState>()) { loadScript(); }

AdvancePrivacyManager::~AdvancePrivacyManager() = default;

std::int32_t AdvancePrivacyManager::saveOptionFrom(std::optional<std::string_view> type,
                                                   std::optional<std::string_view> extension,
                                                   std::optional<std::string_view> content) {
    std::lock_guard lock(ruleLock_);
    return state_->callMain(type, extension, content).verdict;
}

std::optional<std::string> AdvancePrivacyManager::testScript(std::optional<std::string_view> text) const {
    if (!text || text->empty()) return kEmptyTextError;
    // A fresh state for every trial: globals left by an earlier trial must not make a text
    // without its own `main` pass.
    RuleState trial;
    // One budget for the chunk and the call: the editor and start-up wait on the trial.
    lua::Budget whole(nullptr, RuleState::kBudgetMilliseconds, "the rule");
    if (auto error = trial.run(*text)) return error;
    return trial.callMain("text", "", "").error;
}

std::optional<std::string> AdvancePrivacyManager::scriptContent() const {
    if (auto text = readPrivacyScript()) return text;
    return defaultScript();
}

void AdvancePrivacyManager::setScriptContent(const std::optional<std::string>& text) {
    writePrivacyScript(text);
    loadScript();
}

std::optional<std::string> AdvancePrivacyManager::defaultScript() const {
    try {
        return std::string(resources::resourceSet_privacy_rule().open(kDefaultRulePath).view());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void AdvancePrivacyManager::loadScript() {
    // The trial runs in its own state, so capture is not held up while it runs; the trial and the
    // run share one budget.
    lua::Budget whole(nullptr, RuleState::kBudgetMilliseconds, "the rule");
    auto text = scriptContent();
    if (text && testScript(*text)) text = defaultScript();

    std::lock_guard lock(ruleLock_);
    state_->clearStack();
    // Errors of the accepted text are not reported; the state keeps what it had defined.
    if (text) state_->run(*text);
}

std::string AdvancePrivacyManager::luaVersion() const {
    std::lock_guard lock(ruleLock_);
    return state_->versionNumber();
}

}  // namespace tessaly
