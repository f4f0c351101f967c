/*
 * Checks Evaluate, which turns an ease and a time from 0 to 1 into a progress value, on its own
 * and without a scene. Fixed points pin the ends, the quarter and the middle of the curves, while
 * dense sampling looks for jumps, overshoot and wrong signs in between. Loops over curves open a
 * SCOPED_TRACE with the enum's number, so a failure tells which curve it belongs to.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/tween/Ease.h"

namespace th {
namespace {

// The loops over curves reach just what is listed here. A new curve needs an entry in this list
// and its own row in kPoints, since neither is derived from the enum.
constexpr Ease kAllCurves[] = {Ease::Linear,    Ease::InQuad,    Ease::InQuart,  Ease::OutQuint,
                               Ease::InOutSine, Ease::InOutCirc, Ease::InBounce, Ease::OutBounce,
                               Ease::OutBack,   Ease::InOutBack, Ease::Shake};

struct CurvePoints {
    Ease ease;
    float quarter, middle;
};

// Reference values worked out by hand from Penner's formulas.
constexpr CurvePoints kPoints[] = {
    {Ease::Linear, 0.25f, 0.5f},
    {Ease::InQuad, 0.0625f, 0.25f},
    {Ease::InQuart, 0.00390625f, 0.0625f},
    {Ease::OutQuint, 0.76269531f, 0.96875f},         // 1 − 0.75⁵, 1 − 0.5⁵
    {Ease::InOutSine, 0.14644661f, 0.5f},            // (1 − cos 45°) / 2
    {Ease::InOutCirc, 0.0669873f, 0.5f},             // (1 − √0.75) / 2
    {Ease::InBounce, 0.02734375f, 0.234375f},        // 1 − OutBounce(0.75), 1 − OutBounce(0.5)
    {Ease::OutBounce, 0.47265625f, 0.765625f},       // 7.5625 · 0.25², 7.5625 · (0.5 − 1.5/2.75)² + 0.75
    {Ease::OutBack, 0.81740969f, 1.0876975f},        // 1 + 2.70158 u³ + 1.70158 u², u = t − 1
    {Ease::InOutBack, -0.09968184f, 0.5f},           // u² ((c + 1) u − c) / 2, u = 2t, c = 2.5949095
    {Ease::Shake, 1.0f, 0.0f},
};

TEST(EaseTest, CurvesStartAtZeroAndEndAtOne) {
    for (Ease ease : kAllCurves) {
        SCOPED_TRACE(static_cast<int>(ease));
        EXPECT_EQ(Evaluate(ease, 0), 0.0f);
        // Compared exactly, because a finished tween has to land on its end value without a
        // rounding error. Shake comes back to where it began, so its last value is 0.
        EXPECT_EQ(Evaluate(ease, 1), ease == Ease::Shake ? 0.0f : 1.0f);
    }
}

TEST(EaseTest, CurvesPassTheirReferencePoints) {
    for (const CurvePoints& p : kPoints) {
        SCOPED_TRACE(static_cast<int>(p.ease));
        EXPECT_NEAR(Evaluate(p.ease, 0.25f), p.quarter, 1e-5f);
        EXPECT_NEAR(Evaluate(p.ease, 0.5f), p.middle, 1e-5f);
    }
}

TEST(EaseTest, TimeOutsideZeroToOneIsClamped) {
    for (Ease ease : kAllCurves) {
        SCOPED_TRACE(static_cast<int>(ease));
        EXPECT_EQ(Evaluate(ease, -0.5f), Evaluate(ease, 0));
        EXPECT_EQ(Evaluate(ease, 1.5f), Evaluate(ease, 1));
    }
}

// A wrong constant in a piecewise curve (bounce, circ, back) shows up as a jump.
TEST(EaseTest, CurvesHaveNoJumps) {
    for (Ease ease : kAllCurves) {
        SCOPED_TRACE(static_cast<int>(ease));
        // One step is 0.001 of the time, so 0.01 allows a slope of 10. Circ's step from 0.499 to
        // 0.5 is √(1 − 4 · 0.499²) / 2, about 0.032, hence its wider limit.
        const float steepest = ease == Ease::InOutCirc ? 0.04f : 0.01f;  // circ stands upright at 0.5
        float previous = Evaluate(ease, 0);
        for (int i = 1; i <= 1000; ++i) {
            float value = Evaluate(ease, i / 1000.0f);
            EXPECT_LT(std::abs(value - previous), steepest) << "at t = " << i / 1000.0f;
            previous = value;
        }
    }
}

TEST(EaseTest, BackCurvesOvershootByAboutTenPercent) {
    float outBackMax = 0, inOutBackMin = 0, inOutBackMax = 0;
    // The grid is fine enough to catch the extremes within the tolerance: out-back peaks near t =
    // 0.58, in-out-back dips near 0.24 and peaks near 0.76.
    for (int i = 0; i <= 10000; ++i) {
        float t = i / 10000.0f;
        outBackMax = std::max(outBackMax, Evaluate(Ease::OutBack, t));
        inOutBackMin = std::min(inOutBackMin, Evaluate(Ease::InOutBack, t));
        inOutBackMax = std::max(inOutBackMax, Evaluate(Ease::InOutBack, t));
    }
    EXPECT_NEAR(outBackMax, 1.1f, 5e-4f);
    EXPECT_NEAR(inOutBackMin, -0.1f, 5e-4f);
    EXPECT_NEAR(inOutBackMax, 1.1f, 5e-4f);
}

TEST(EaseTest, ShakeHitsItsPointsExactlyAndStaysBetweenThem) {
    EXPECT_EQ(Evaluate(Ease::Shake, 0.25f), 1.0f);
    EXPECT_EQ(Evaluate(Ease::Shake, 0.75f), -1.0f);
    for (int i = 0; i <= 1000; ++i) {
        float t = i / 1000.0f;
        float v = Evaluate(Ease::Shake, t);
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
        // The strict signs leave out 0, 0.5 and 1, where the swing passes through 0.
        if (t > 0 && t < 0.5f) {
            EXPECT_GT(v, 0) << "swings out first, at t = " << t;
        } else if (t > 0.5f && t < 1) {
            EXPECT_LT(v, 0) << "then to the mirrored side, at t = " << t;
        }
    }
}

}  // namespace
}  // namespace th
