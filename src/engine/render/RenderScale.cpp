/*
 * Turns measured frame times into one of a few fixed drawing scales. Update sums frames until half
 * a second is full, then splits the average into drawing, which shrinks with the area, and the
 * rest, which does not, and drops, rises or stays by that estimate. StepDown keeps the results on
 * the steps.
 */
#include "engine/render/RenderScale.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

namespace th {
namespace {

// The step at or below scale.
float StepDown(float scale) {
    // The small addend keeps a value that rounding left just under a step on that step. A scale of
    // 0.8 gives 2.4 steps, so 2, which is 0.75.
    float k = std::floor((scale - RenderScaleControl::kMin) / RenderScaleControl::kStep + 1e-4f);
    return std::clamp(RenderScaleControl::kMin + k * RenderScaleControl::kStep, RenderScaleControl::kMin, 1.0f);
}

}  // namespace

void RenderScaleControl::SetFloor(float scale) {
    if (!std::isfinite(scale)) scale = kMin;
    // A floor of 0.7 steps down to 0.625, which is too low, so it becomes 0.75.
    floor_ = std::clamp(scale, kMin, 1.0f);
    // The step at or above the floor.
    if (StepDown(floor_) < floor_ - 1e-4f) floor_ = std::min(StepDown(floor_) + kStep, 1.0f);
    if (auto_ && scale_ < floor_) scale_ = floor_;
}

float RenderScaleControl::FloorFor(glm::ivec2 size) {
    int shorter = std::min(size.x, size.y);
    if (shorter <= 0) return 1;
    return std::clamp(float(kFloorPixels) / float(shorter), kMin, 1.0f);
}

void RenderScaleControl::SetFixed(float scale) {
    auto_ = false;
    scale_ = StepDown(std::isfinite(scale) ? scale : 1.0f);
}

void RenderScaleControl::SetAuto() {
    auto_ = true;
    // Drops the half-filled window, but keeps the hold learned from failed rises.
    sumFrame_ = sumDraw_ = 0;
    frames_ = 0;
    good_ = 0;
}

float RenderScaleControl::Update(double frameSeconds, double drawSeconds, double budgetSeconds) {
    // Written as negations so that NaN is turned away too.
    if (!auto_ || !(frameSeconds > 0) || !(budgetSeconds > 0)) return scale_;
    sumFrame_ += frameSeconds;
    sumDraw_ += std::clamp(drawSeconds, 0.0, frameSeconds);
    ++frames_;
    sinceRise_ += frameSeconds;
    if (sumFrame_ < kWindow) return scale_;

    const double seconds = sumFrame_, frame = sumFrame_ / frames_, draw = sumDraw_ / frames_, rest = frame - draw;
    sumFrame_ = sumDraw_ = 0;
    frames_ = 0;
    // The drawing's time at another scale, taken as growing with the pixels (the area).
    auto frameAt = [&](float scale) { return rest + draw * double(scale / scale_) * double(scale / scale_); };

    if (frame > budgetSeconds * kOver && scale_ > floor_) {
        const double aim = budgetSeconds * kAim;
        float fit = kMin;
        // With 4 ms of rest and 16 ms of drawing at scale 1 and a budget of 16.7 ms, the aim is 15
        // ms and the fit 0.83, so the scale becomes 0.75. When the rest alone fills the aim, fit
        // stays at kMin.
        if (rest < aim && draw > 0) fit = scale_ * static_cast<float>(std::sqrt((aim - rest) / draw));
        if (sinceRise_ < kFailedRise) hold_ = std::min(hold_ * 2, kMaxHold);
        // Goes down at least one step even if the fit rounds to the present scale, but not below
        // the floor.
        scale_ = std::max(std::min(StepDown(fit), StepDown(scale_ - kStep)), floor_);
        good_ = 0;
        return scale_;
    }
    if (scale_ < 1 && frameAt(std::min(scale_ + kStep, 1.0f)) <= budgetSeconds * kRoom) {
        good_ += seconds;
        if (good_ >= hold_) {
            scale_ = std::min(scale_ + kStep, 1.0f);
            good_ = 0;
            sinceRise_ = 0;
        }
    } else {
        good_ = 0;
    }
    return scale_;
}

glm::ivec2 RenderScaleControl::ScaledSize(glm::ivec2 size, float scale) {
    return glm::max(glm::ivec2(glm::round(glm::vec2(size) * scale)), glm::ivec2(1));
}

}  // namespace th
