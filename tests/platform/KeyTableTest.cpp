#include "platform/KeyTable.h"

#include <gtest/gtest.h>

#include <set>

namespace tessaly::platform {
namespace {

TEST(KeyTableTest, EveryKeyHasOnePlaceBothWays) {
    std::set<std::int64_t> codes;
    std::set<unsigned> places;
    for (const KeyEntry& entry : keyTable()) {
        EXPECT_TRUE(codes.insert(entry.keyCode).second) << entry.label;
        EXPECT_TRUE(places.insert(entry.evdevCode).second) << entry.label;
        EXPECT_FALSE(entry.label.empty());
        const auto x = xKeycodeForKeyCode(entry.keyCode);
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(*x, entry.evdevCode + 8);
        EXPECT_EQ(keyCodeForXKeycode(*x), entry.keyCode) << entry.label;
    }
    // Modifier and lock keys (Ctrl, Shift, Alt, Super, Caps Lock, Num Lock) never make a binding.
    for (unsigned evdev : {29u, 97u, 42u, 54u, 56u, 100u, 125u, 126u, 58u, 69u})
        EXPECT_EQ(places.count(evdev), 0u) << evdev;
}

TEST(KeyTableTest, TheDefaultKeysAndTheirLabels) {
    EXPECT_EQ(xKeycodeForKeyCode(9), 55u);   // V
    EXPECT_EQ(xKeycodeForKeyCode(44), 61u);  // slash
    EXPECT_EQ(xKeycodeForKeyCode(0), 38u);   // A: key code 0 is a key
    EXPECT_EQ(combinationLabel({9, modifier::kCommand | modifier::kOption}), "Ctrl+Alt+V");
    EXPECT_EQ(combinationLabel({44, modifier::kShift | modifier::kCommand | modifier::kOption | modifier::kControl}),
              "Meta+Ctrl+Alt+Shift+/");
    EXPECT_EQ(combinationLabel({0x7A, 0}), "F1");
    EXPECT_EQ(combinationLabel({0x3F, modifier::kCommand}), "");  // not a key of this table
    EXPECT_EQ(keyCodeForXKeycode(3), std::nullopt);
    EXPECT_EQ(xKeycodeForKeyCode(-8192), std::nullopt);
}

}  // namespace
}  // namespace tessaly::platform
