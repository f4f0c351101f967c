#include "engine/ui/FpsCounter.h"

#include <cmath>
#include <cstdio>

#include "engine/core/ComponentRegistry.h"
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
    if (dt > 0) {
        float instant = 1.0f / dt;
        // Exponential smoothing with a time constant of half a second, whatever the frame rate.
        float blend = state_->primed ? 1.0f - std::exp(-dt / 0.5f) : 1.0f;
        state_->fps += (instant - state_->fps) * blend;
        state_->primed = true;
    }
    state_->sinceRefresh += dt;
    if (state_->sinceRefresh < refreshInterval && time.frameCount > 0) return;
    state_->sinceRefresh = 0;

    Label* target = label ? label.Get() : GetEntity().GetComponent<Label>();
    if (!target) return;
    char text[512];
    int n = std::snprintf(text, sizeof text, "FPS %.0f", state_->fps);
    if (showPhases && n > 0 && n < int(sizeof text)) {
        const FrameProfile& p = GetScene().LastFrameProfile();
        std::snprintf(text + n, sizeof text - n,
                      "\nfixed %.2f  physics %.2f\nnav %.2f  update %.2f\ntweens %.2f  anim %.2f\n"
                      "late %.2f  draw %.2f\nframe %.2f ms",
                      p.fixedUpdate, p.physics, p.navigation, p.update, p.tweens, p.animation, p.lateUpdate, p.draw,
                      p.total);
    }
    target->text = text;
}

}  // namespace th
