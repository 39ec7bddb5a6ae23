#include "search/KeyMan.h"

#include "platform/KeyTable.h"

namespace tessaly::search {

void KeyMan::addKey(std::uint64_t modifiers, std::uint16_t keyCode, KeyFunction function) {
    keyDict_[keyCode].push_back({modifiers, keyCode, std::move(function)});
}

bool KeyMan::handleKey(const KeyPress& press) const {
    if (disabled) return true;
    const auto found = keyDict_.find(press.keyCode);
    if (found == keyDict_.end()) return false;
    // Caps Lock and Num Lock never take part: only the four binding bits are compared.
    const auto modifiers = platform::bindingModifiers(press.modifierFlags);
    for (const auto& binding : found->second) {
        if (binding.modifer != modifiers) continue;
        if (!binding.performFunction) return false;
        return binding.performFunction(&press);
    }
    return false;
}

}  // namespace tessaly::search
