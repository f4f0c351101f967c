/*
 * Checks how option values are stepped, written to a store and read back. The storage tests work
 * on a temporary prefs path, which lets one of them reopen the store and the other write its file
 * by hand; keys and defaults come from RangeOf.
 */
#include "game/PlayerOptions.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/storage/Storage.h"
#include "support/GameScene.h"

namespace th {
namespace {

TEST(PlayerOptions, EveryOptionSurvivesARestartOfTheStore) {
    test::TempPrefs prefs;
    {
        // This store is destroyed at the end of the block, before the second one opens on the same
        // path, so the values read below have to survive without it.
        Storage store(prefs.Path());
        for (int i = 0; i < kOptionCount; ++i) {
            Option option = static_cast<Option>(i);
            int changed = StepOption(option, RangeOf(option).fallback, 1);
            // If the step gave the default back, an option that was never stored would read the
            // same and the check below would prove nothing.
            ASSERT_NE(changed, RangeOf(option).fallback) << RangeOf(option).key;
            EXPECT_EQ(WriteOption(store, option, changed), changed);
        }
    }
    Storage reopened(prefs.Path());
    for (int i = 0; i < kOptionCount; ++i) {
        Option option = static_cast<Option>(i);
        EXPECT_EQ(ReadOption(reopened, option), StepOption(option, RangeOf(option).fallback, 1)) << RangeOf(option).key;
    }
}

TEST(PlayerOptions, BadStoredValuesReadAsTheDefaults) {
    test::TempPrefs prefs;
    {
        std::ofstream file(prefs.Path());
        file << R"({"MusicVolume": 250, "EffectsVolume": 55, "UiScale": 0, "FrameRateCap": -1,
                    "JoystickSize": "big", "LeftHanded": 1.5, "JoystickDeadZone": 20, "ColourBlind": 3})";
    }
    Storage store(prefs.Path());
    struct Case {
        Option option;
        int expected;
    };
    // A number out of range, a string and a fraction all give the default. So does 55 for
    // EffectsVolume, though it lies below the default of 100. The stored 20 is kept, so bad
    // neighbours do not spoil a good value.
    for (Case c : {Case{Option::MusicVolume, 60}, Case{Option::EffectsVolume, 100}, Case{Option::UiScale, 100},
                   Case{Option::FrameRateCap, 1}, Case{Option::JoystickSize, 100}, Case{Option::LeftHanded, 0},
                   Case{Option::JoystickDeadZone, 20}, Case{Option::ColourBlind, 0}})
        EXPECT_EQ(ReadOption(store, c.option), c.expected) << RangeOf(c.option).key;
    EXPECT_EQ(WriteOption(store, Option::UiScale, 1000), 100) << "a bad value is never stored";
}

TEST(PlayerOptions, StepsWrapAroundAtTheEnds) {
    EXPECT_EQ(StepOption(Option::MusicVolume, 100, 1), 0);
    EXPECT_EQ(StepOption(Option::MusicVolume, 0, -1), 100);
    EXPECT_EQ(StepOption(Option::FrameRateCap, 2, 1), 0);
    EXPECT_EQ(StepOption(Option::LeftHanded, 0, 1), 1);
    // 33 stepped by 1 gives 100, the value a bad UiScale reads as in the test above.
    EXPECT_EQ(StepOption(Option::UiScale, 33, 1), 100) << "an unknown value steps from the default";
}

}  // namespace
}  // namespace th
