/*
 * Checks the mapping between stored key codes and modifier flags and their Qt counterparts. On
 * this desktop the stored command flag becomes Ctrl and the stored control flag becomes Meta, so
 * the two must not be mixed up.
 */
#include "platform/KeyTable.h"
#include "platform/desktop/QtKeys.h"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

TEST(QtKeysTest, StoredModifiersAreCtrlAltMetaOnThisDesktop) {
    EXPECT_EQ(keySequenceFor({9, modifier::kCommand | modifier::kOption}), QKeySequence(QStringLiteral("Ctrl+Alt+V")));
    EXPECT_EQ(keySequenceFor({44, modifier::kControl | modifier::kShift}),
              QKeySequence(QStringLiteral("Meta+Shift+/")));
    EXPECT_EQ(keySequenceFor({0x52, modifier::kCommand}),
              QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0));
    // A key code without a Qt key gives an empty sequence, not one made of the modifier alone.
    EXPECT_TRUE(keySequenceFor({0x3F, modifier::kCommand}).isEmpty());
    for (std::uint64_t flags :
         {modifier::kShift, modifier::kControl, modifier::kOption, modifier::kCommand, modifier::kBindingMask})
        EXPECT_EQ(modifierFlagsFor(qtModifiersFor(flags)), flags);
    // The keypad flag has no stored counterpart, so it drops out on the way back.
    EXPECT_EQ(modifierFlagsFor(Qt::ControlModifier | Qt::KeypadModifier), modifier::kCommand);
}

TEST(QtKeysTest, EveryKeyOfTheTableHasAQtKey) {
    for (const KeyEntry& entry : keyTable()) EXPECT_TRUE(qtKeyForKeyCode(entry.keyCode).has_value()) << entry.label;
    EXPECT_EQ(qtKeyForKeyCode(0x24), Qt::Key_Return);
    EXPECT_EQ(qtKeyForKeyCode(0x6F), Qt::Key_F12);
    EXPECT_EQ(qtKeyForKeyCode(0x27), Qt::Key_Apostrophe);
}

}  // namespace
}  // namespace tessaly::platform
