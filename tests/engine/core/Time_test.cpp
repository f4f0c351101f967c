// The frame clock and the fixed-step accumulator.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/Scene.h"

namespace th {
namespace {

// Counts fixed steps and notes the delta times it sees.
class StepCounter final : public Component {
    // GetTime().deltaTime is read inside both callbacks, so the lists show which value the clock
    // presents in each phase.
    TH_COMPONENT(StepCounter)
public:
    int steps = 0;
    std::vector<float> fixedDeltas, frameDeltas;
    void FixedUpdate() override {
        ++steps;
        fixedDeltas.push_back(GetTime().deltaTime);
    }
    void Update() override { frameDeltas.push_back(GetTime().deltaTime); }
};

struct TimeTest : testing::Test {
    Scene scene;
    // Declared after scene because members initialise in order and this one is built from it.
    StepCounter* counter = scene.CreateEntity("clock")->AddComponent<StepCounter>();
    // Steps run by a single frame, taken as the difference of the running count.
    int StepsOf(float dt) {
        int before = counter->steps;
        scene.Frame(dt);
        return counter->steps - before;
    }
};

TEST_F(TimeTest, AtSixtyFramesASecondFiveStepsFallInEverySixFrames) {
    std::vector<int> pattern;
    for (int i = 0; i < 12; ++i) pattern.push_back(StepsOf(1.0f / 60));
    // Each frame adds 0.01667 s. The first falls short of 0.02; the next five run one step each,
    // leaving 0.0133, 0.01, 0.0067, 0.0033 and 0. Six frames make 0.1 s, exactly five steps, so
    // rounding must not lose the sixth.
    EXPECT_EQ(pattern, (std::vector<int>{0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
    for (int i = 12; i < 3600; ++i) StepsOf(1.0f / 60);
    EXPECT_EQ(counter->steps, 3000) << "one minute holds 3000 steps of 0.02 s";
}

TEST_F(TimeTest, ASlowFrameRunsAtMostTheCapAndDropsTheRest) {
    EXPECT_EQ(scene.GetTime().maxFixedStepsPerFrame, 4);
    // Half a second holds 25 steps, but only 4 run and the backlog is not kept.
    EXPECT_EQ(StepsOf(0.5f), 4);
    EXPECT_LE(StepsOf(1.0f / 60), 1) << "no burst after the slow frame";
    scene.GetTime().maxFixedStepsPerFrame = 2;
    // 0.2 s holds 10 steps, and the lowered cap applies from the next frame.
    EXPECT_EQ(StepsOf(0.2f), 2);
}

TEST_F(TimeTest, AFrameOfSeveralStepsCarriesItsRemainder) {
    EXPECT_EQ(StepsOf(0.07f), 3);
    EXPECT_EQ(StepsOf(0.01f), 1) << "0.01 left over plus 0.01";
}

TEST_F(TimeTest, InsideFixedUpdateDeltaTimeIsTheStepAndOutsideItIsTheScaledFrame) {
    scene.GetTime().timeScale = 0.5f;
    std::vector<int> pattern;
    // Half of 1/30 s is 1/60 s, hence the same pattern as at 60 frames a second.
    for (int i = 0; i < 6; ++i) pattern.push_back(StepsOf(1.0f / 30));
    EXPECT_EQ(pattern, (std::vector<int>{0, 1, 1, 1, 1, 1})) << "scaled time feeds the steps: half of 30 fps";
    for (float d : counter->fixedDeltas) EXPECT_FLOAT_EQ(d, 0.02f);
    for (float d : counter->frameDeltas) EXPECT_FLOAT_EQ(d, 1.0f / 60);
    EXPECT_FLOAT_EQ(scene.GetTime().deltaTime, 1.0f / 60);
    EXPECT_FLOAT_EQ(scene.GetTime().unscaledDeltaTime, 1.0f / 30);
    // Six frames of 1/30 s are 0.2 s unscaled and 0.1 s at half speed.
    EXPECT_NEAR(scene.GetTime().time, 0.1, 1e-6);
    EXPECT_NEAR(scene.GetTime().unscaledTime, 0.2, 1e-6);
    EXPECT_NEAR(scene.GetTime().realTime, 0.2, 1e-6);
    EXPECT_EQ(scene.GetTime().frameCount, 6);
}

TEST_F(TimeTest, ABadFrameLengthCountsAsZero) {
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(StepsOf(bad), 0);
        EXPECT_EQ(scene.GetTime().deltaTime, 0.0f);
        // No good frame ran before, so the clock must still read zero after each bad length.
        EXPECT_EQ(scene.GetTime().realTime, 0.0);
    }
}

}  // namespace
}  // namespace th
