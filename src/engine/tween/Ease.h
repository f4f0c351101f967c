#pragma once

namespace th {

// Easing curves of tweens: the share of the change reached at a time fraction. Robert
// Penner's formulas; Shake swings out and back through its rest place.
enum class Ease {
    Linear,
    InQuad,
    InQuart,
    OutQuint,
    InOutSine,
    InOutCirc,
    InBounce,
    OutBounce,
    OutBack,    // overshoots by about 10% before settling
    InOutBack,  // undershoots, then overshoots, by about 10%
    Shake,      // 0 → 1 at 0.25 → −1 at 0.75 → 0 at 1; ends where it started
};

// Overshoot of OutBack (Penner's s = 1.70158, about 10% beyond the end value).
inline constexpr float kBackOvershoot = 1.70158f;
// Overshoot of InOutBack: 1.70158 × 1.525, so each half overshoots by about 10% too.
inline constexpr float kInOutBackOvershoot = kBackOvershoot * 1.525f;

// Share of the change at time fraction t (clamped to [0, 1]). Every curve gives exactly 0 at 0
// and exactly 1 at 1, except Shake, which gives 0 at both ends and exactly 1 at 0.25 and −1 at
// 0.75 (cubic Hermite segments through those points, flat at each of them).
float Evaluate(Ease ease, float t);

}  // namespace th
