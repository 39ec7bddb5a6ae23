#include "core/Replaceable.h"
#include "core/Slot.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

TEST(Slot, InstallsResetsAndHandsOverItsValue) {
    Slot<std::string> slot;
    EXPECT_FALSE(slot.get());
    slot.install("first");
    slot.install("second");
    EXPECT_EQ(slot.get(), "second");
    EXPECT_EQ(slot.take(), "second");
    EXPECT_FALSE(slot.get()) << "take() empties the slot";
    slot.install("again");
    slot.reset();
    EXPECT_FALSE(slot.take());
}

TEST(Hook, RunsOutsideItsLockSoTheActionMayRefillTheSlot) {
    Hook hook;
    hook.run();  // empty: nothing happens
    int runs = 0;
    hook.install([&] {
        ++runs;
        hook.install([&] { runs += 10; });
    });
    hook.run();
    hook.run();
    EXPECT_EQ(runs, 11);
}

struct Named {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
};

TEST(Replaceable, MakesTheDefaultOnFirstUseAndKeepsReplacedInstancesAlive) {
    int defaultsMade = 0;
    Replaceable<Named> slot([&] {
        ++defaultsMade;
        return std::make_unique<Named>("default");
    });
    EXPECT_EQ(defaultsMade, 0) << "nothing is made before first use";
    Named& first = slot.get();
    EXPECT_EQ(slot.get().name, "default");
    EXPECT_EQ(defaultsMade, 1);

    slot.install(std::make_unique<Named>("replacement"));
    EXPECT_EQ(slot.get().name, "replacement");
    EXPECT_EQ(first.name, "default") << "a reference taken before the replacement still points at a live object";
    EXPECT_EQ(defaultsMade, 1);
}

}  // namespace
}  // namespace tessaly
