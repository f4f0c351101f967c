/*
 * Turns a time fraction into the share of a change, using pure functions without state. Evaluate
 * settles both ends first and then picks the formula, so rounding inside a curve cannot spoil the
 * exact end values.
 */
#include "engine/tween/Ease.h"

#include <cmath>
#include <numbers>

namespace th {
namespace {

float OutBounce(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// Smoothstep from a to b: a cubic Hermite segment with zero slope at both knots, so the curve
// rests for an instant at each extreme and passes the knots exactly.
float Segment(float a, float b, float u) { return a + (b - a) * (u * u * (3 - 2 * u)); }

float Shake(float t) {
    if (t < 0.25f) return Segment(0, 1, t / 0.25f);
    // The middle swing takes half the time and crosses 0 at t = 0.5.
    if (t < 0.75f) return Segment(1, -1, (t - 0.25f) / 0.5f);
    return Segment(-1, 0, (t - 0.75f) / 0.25f);
}

}  // namespace

float Evaluate(Ease ease, float t) {
    // Shake must come before the clamps, which would leave it at 1 at the end.
    if (ease == Ease::Shake) return (t <= 0 || t >= 1) ? 0.0f : Shake(t);
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    constexpr float pi = std::numbers::pi_v<float>;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InQuad: return t * t;
        case Ease::InQuart: return t * t * t * t;
        case Ease::OutQuint: {
            float u = 1 - t;
            return 1 - u * u * u * u * u;
        }
        case Ease::InOutSine: return -(std::cos(pi * t) - 1) / 2;
        case Ease::InOutCirc: {
            if (t < 0.5f) return (1 - std::sqrt(1 - 4 * t * t)) / 2;
            float u = -2 * t + 2;
            return (std::sqrt(1 - u * u) + 1) / 2;
        }
        // OutBounce mirrored in both time and value.
        case Ease::InBounce: return 1 - OutBounce(1 - t);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::OutBack: {
            constexpr float c3 = kBackOvershoot + 1;
            float u = t - 1;
            // At t = 0.5, u = -0.5 and the share is about 1 - 0.338 + 0.425 = 1.088, already past
            // the end.
            return 1 + c3 * u * u * u + kBackOvershoot * u * u;
        }
        case Ease::InOutBack: {
            constexpr float c = kInOutBackOvershoot;
            // At t = 0.25, u = 0.5 and the share is about -0.1, the undershoot.
            if (t < 0.5f) {
                float u = 2 * t;
                return u * u * ((c + 1) * u - c) / 2;
            }
            float u = 2 * t - 2;
            return (u * u * ((c + 1) * u + c) + 2) / 2;
        }
        case Ease::Shake: break;
    }
    return t;
}

}  // namespace th
