#include "engine/ui/FpsCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/DisplayStats.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"

namespace th {

TH_REGISTER_COMPONENT(FpsCounter);

void FpsCounter::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(label);
    TH_FIELD(refreshInterval);
    TH_FIELD(showPhases);
}

void FpsCounter::Update() {
    const Time& time = GetTime();
    float dt = time.unscaledDeltaTime;
    // The window's own measure of the frame, when there is one: the delta time is clamped.
    const DisplayStats* display = GetScene().FindSystem<DisplayStats>();
    if (display && display->intervalMs > 0) dt = static_cast<float>(display->intervalMs / 1000.0);
    if (dt > 0) {
        float instant = 1.0f / dt;
        // Exponential smoothing with a time constant of half a second, whatever the frame rate.
        float blend = state_->primed ? 1.0f - std::exp(-dt / 0.5f) : 1.0f;
        state_->fps += (instant - state_->fps) * blend;
        state_->primed = true;
    }
    FrameProfile& sum = state_->sum;
    const FrameProfile& last = GetScene().LastFrameProfile();
    sum.fixedUpdate += last.fixedUpdate;
    sum.physics += last.physics;
    sum.navigation += last.navigation;
    sum.update += last.update;
    sum.tweens += last.tweens;
    sum.animation += last.animation;
    sum.lateUpdate += last.lateUpdate;
    sum.draw += last.draw;
    sum.total += last.total;
    if (display) state_->present += display->presentMs;
    ++state_->frames;
    state_->sinceRefresh += dt;
    if (state_->sinceRefresh < refreshInterval && time.frameCount > 0) return;
    state_->sinceRefresh = 0;

    Label* target = label ? label.Get() : GetEntity().GetComponent<Label>();
    if (!target) return;
    char text[512];
    int n = std::snprintf(text, sizeof text, "FPS %.0f", state_->fps);
    if (showPhases && n > 0 && n < int(sizeof text)) {
        const double k = 1.0 / std::max(state_->frames, 1);
        // Most costly first: navigation and physics, then the scripts, then the drawing (the
        // swap that shows the frame before happens inside it: shown on a line of its own).
        std::snprintf(text + n, sizeof text - n,
                      "  frame %.2f ms\nnav %.2f  physics %.2f\nfixed %.2f  update %.2f\nanim %.2f  tweens %.2f\n"
                      "late %.2f  draw %.2f",
                      sum.total * k, sum.navigation * k, sum.physics * k, sum.fixedUpdate * k, sum.update * k,
                      sum.animation * k, sum.tweens * k, sum.lateUpdate * k,
                      std::max(sum.draw - state_->present, 0.0) * k);
        n = static_cast<int>(std::strlen(text));
        if (display && display->intervalMs > 0 && n < int(sizeof text))
            std::snprintf(text + n, sizeof text - n, "\nshow %.2f  scale %.0f%%%s", state_->present * k,
                          display->renderScale * 100.0f, display->autoScale ? " auto" : "");
    }
    sum = FrameProfile{};
    state_->present = 0;
    state_->frames = 0;
    target->text = text;
}

}  // namespace th
