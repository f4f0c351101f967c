#include <gtest/gtest.h>

#include "engine/render/RenderScale.h"

namespace th {
namespace {

constexpr double kBudget = 1.0 / 60;

// Feeds `seconds` of frames of the same cost; returns the scale after them.
float Feed(RenderScaleControl& control, double seconds, double frame, double draw) {
    for (double t = 0; t < seconds - 1e-9; t += frame) control.Update(frame, draw, kBudget);
    return control.Scale();
}

struct DropCase {
    const char* what;
    double frameMs, drawMs;
    float expected;  // after a second of such frames at full size
};

TEST(RenderScale, AFrameOverItsBudgetDropsTheScaleToWhereTheDrawingWouldFit) {
    const DropCase cases[] = {
        // 8 ms besides the drawing leave 7 of the aimed 15 for it: sqrt(7 / 12) = 0.76.
        {"the drawing is most of it", 20, 12, 0.75f},
        {"just over: a step at least", 18.9, 18.9, 0.875f},
        {"the simulation alone misses: as low as it goes", 25, 5, RenderScaleControl::kMin},
        {"within the budget", 16.5, 14, 1.0f},
        {"over the budget by less than a tenth", 18.0, 14, 1.0f},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        RenderScaleControl control;
        EXPECT_FLOAT_EQ(Feed(control, 0.45, c.frameMs / 1000, c.drawMs / 1000), 1.0f) << "decides on half a second";
        EXPECT_FLOAT_EQ(Feed(control, 0.1, c.frameMs / 1000, c.drawMs / 1000), c.expected);
    }
}

TEST(RenderScale, OneSlowFrameAmongQuickOnesChangesNothing) {
    RenderScaleControl control;
    for (int second = 0; second < 5; ++second) {
        Feed(control, 0.45, 0.010, 0.006);
        control.Update(0.080, 0.010, kBudget);  // a hitch: a load, a swap that waited
    }
    EXPECT_FLOAT_EQ(control.Scale(), 1.0f);
}

TEST(RenderScale, TheScaleRisesAStepAfterAHoldWhenTheNextStepFits) {
    RenderScaleControl control;
    Feed(control, 1, 0.030, 0.026);
    ASSERT_FLOAT_EQ(control.Scale(), RenderScaleControl::kMin);
    // At half size the drawing takes 4 ms; at 0.625 it would take 6.25: 10.25 ms in all fits.
    EXPECT_FLOAT_EQ(Feed(control, 1.5, 0.008, 0.004), RenderScaleControl::kMin) << "held";
    EXPECT_FLOAT_EQ(Feed(control, 0.6, 0.008, 0.004), 0.625f);
    // 12 ms, 6 of them drawing, would be 15.4 ms a step up: over the room left, it stays.
    RenderScaleControl tight;
    Feed(tight, 1, 0.030, 0.026);
    EXPECT_FLOAT_EQ(Feed(tight, 20, 0.012, 0.006), RenderScaleControl::kMin);
}

TEST(RenderScale, ARiseThatDoesNotHoldIsTriedAgainOnlyAfterALongerWait) {
    RenderScaleControl control;
    Feed(control, 1, 0.030, 0.026);
    Feed(control, 2.1, 0.008, 0.004);
    ASSERT_FLOAT_EQ(control.Scale(), 0.625f);
    // The step up costs more than estimated: back down within a second, the hold doubles.
    EXPECT_FLOAT_EQ(Feed(control, 1, 0.020, 0.016), RenderScaleControl::kMin);
    EXPECT_DOUBLE_EQ(control.Hold(), 4.0);
    EXPECT_FLOAT_EQ(Feed(control, 3, 0.008, 0.004), RenderScaleControl::kMin);
    EXPECT_FLOAT_EQ(Feed(control, 1.1, 0.008, 0.004), 0.625f);
}

TEST(RenderScale, AFixedScaleKeepsToTheStepsAndIgnoresTheFrames) {
    RenderScaleControl control;
    control.SetFixed(0.8f);
    EXPECT_FLOAT_EQ(control.Scale(), 0.75f);
    EXPECT_FALSE(control.IsAuto());
    EXPECT_FLOAT_EQ(Feed(control, 2, 0.050, 0.045), 0.75f);
    control.SetFixed(0.2f);
    EXPECT_FLOAT_EQ(control.Scale(), RenderScaleControl::kMin);
    control.SetFixed(3.0f);
    EXPECT_FLOAT_EQ(control.Scale(), 1.0f);
    control.SetAuto();
    EXPECT_FLOAT_EQ(Feed(control, 1, 0.050, 0.045), RenderScaleControl::kMin);
}

// Small windows keep their world sharp: Auto stops at the step that keeps 400 pixels along the
// shorter side, however slow the frames; a fixed scale is the player's and goes lower.
TEST(RenderScale, AutoStopsAtTheFloorOfTheWindowsSize) {
    struct Case {
        glm::ivec2 window;
        float floor;
    };
    for (Case c : {Case{{540, 960}, 0.75f}, Case{{1080, 1920}, 0.5f}, Case{{1920, 1080}, 0.5f}, Case{{300, 500}, 1.0f},
                   Case{{640, 480}, 0.875f}}) {
        SCOPED_TRACE(testing::Message() << c.window.x << "x" << c.window.y);
        RenderScaleControl control;
        control.SetFloor(RenderScaleControl::FloorFor(c.window));
        EXPECT_FLOAT_EQ(Feed(control, 3, 0.050, 0.045), c.floor);
    }
    // A window that shrinks raises the scale to its floor at once.
    RenderScaleControl shrinking;
    Feed(shrinking, 1, 0.050, 0.045);
    ASSERT_FLOAT_EQ(shrinking.Scale(), RenderScaleControl::kMin);
    shrinking.SetFloor(RenderScaleControl::FloorFor({540, 960}));
    EXPECT_FLOAT_EQ(shrinking.Scale(), 0.75f);
    RenderScaleControl fixed;
    fixed.SetFloor(RenderScaleControl::FloorFor({540, 960}));
    fixed.SetFixed(0.5f);
    EXPECT_FLOAT_EQ(Feed(fixed, 1, 0.050, 0.045), 0.5f);
}

TEST(RenderScale, ScaledSizesRoundAndKeepAPixel) {
    EXPECT_EQ(RenderScaleControl::ScaledSize({1080, 1920}, 0.5f), glm::ivec2(540, 960));
    EXPECT_EQ(RenderScaleControl::ScaledSize({1080, 1920}, 0.625f), glm::ivec2(675, 1200));
    EXPECT_EQ(RenderScaleControl::ScaledSize({1, 3}, 0.5f), glm::ivec2(1, 2));
}

}  // namespace
}  // namespace th
