/*
 * Turns a Qt key press into the panel's key code and flags, and decides where a press goes.
 * keyPressFor builds the kind of KeyPress that routeKey judges.
 */
#include "search/KeyRouting.h"

#include "platform/KeyTable.h"
#include "platform/desktop/QtKeys.h"

namespace tessaly::search {

KeyRoute routeKey(const KeyRoutingInput& input) {
    if (input.focusIsEditable || !input.hasKeyController) return KeyRoute::Normal;
    const auto modifiers = platform::bindingModifiers(input.press.modifierFlags);
    // In select state S or Shift+S starts typing, while Ctrl+S or Space (code 49, above the limit
    // of 47) goes to the key table.
    if (input.topIsSearchView && input.state == ControlState::select && input.press.keyCode <= key::kLastTypingKey &&
        (modifiers == 0 || modifiers == platform::modifier::kShift)) {
        return KeyRoute::TypeToSearch;
    }
    return KeyRoute::Table;
}

namespace {

std::optional<std::int64_t> keyCodeForQtKey(int qtKey) {
    if (qtKey == Qt::Key_Backtab) return key::kTab;
    if (qtKey == Qt::Key_Enter) return key::kReturn;
    for (const auto& entry : platform::keyTable()) {
        const auto mapped = platform::qtKeyForKeyCode(entry.keyCode);
        if (mapped && *mapped == qtKey) return entry.keyCode;
    }
    return std::nullopt;
}

}  // namespace

std::optional<KeyPress> keyPressFor(unsigned nativeScanCode, int qtKey, unsigned qtModifiers) {
    std::optional<std::int64_t> code;
    if (nativeScanCode != 0) code = platform::keyCodeForXKeycode(nativeScanCode);
    if (!code) code = keyCodeForQtKey(qtKey);
    // Checked before the cast below, which would wrap: 0x10001 would become 1, the code of S.
    if (!code || *code < 0 || *code > 0xFFFF) return std::nullopt;
    const auto modifiers = Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers));
    std::uint64_t flags = platform::modifierFlagsFor(modifiers);
    // Backtab has become plain Tab by now, so the Shift bit is what still tells the two apart.
    if (qtKey == Qt::Key_Backtab) flags |= platform::modifier::kShift;
    if (modifiers.testFlag(Qt::KeypadModifier)) flags |= kNumericPadFlag;
    return KeyPress{static_cast<std::uint16_t>(*code), flags};
}

}  // namespace tessaly::search
