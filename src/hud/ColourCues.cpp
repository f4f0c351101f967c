#include "hud/ColourCues.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "hud/UIManager.h"

namespace th {

TH_REGISTER_COMPONENT(ColourCues);

namespace {
constexpr float kBlinkHz = 2.5f;        // blinks per second of a low bar
constexpr float kBlinkLowAlpha = 0.3f;  // the share of its alpha a blinking bar falls to
}  // namespace

bool ColourBlindMode() {
    UIManager* ui = UIManager::Instance.Get();
    return ui && ui->colourBlind;
}

void ColourCues::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(target);
    TH_FIELD(safeColor);
    TH_FIELD(safePattern);
    TH_FIELD(safeSprite);
    TH_FIELD(cues);
    TH_FIELD(lowShare);
}

void ColourCues::Show(bool safe) {
    State& state = *state_;
    state.shown = safe;
    for (const Ref<Entity>& cue : cues)
        if (cue && cue->ActiveSelf() != safe) cue->SetActive(safe);
    if (!target) return;
    if (safe) {
        state.color = target->color;
        state.pattern = target->pattern;
        state.sprite = target->sprite;
        target->color = safeColor;
        target->pattern = safePattern;
        if (!safeSprite.empty()) target->sprite = safeSprite;
    } else {
        target->color = state.color;
        target->pattern = state.pattern;
        target->sprite = state.sprite;
    }
}

void ColourCues::LateUpdate() {
    const bool safe = ColourBlindMode();
    if (safe != state_->shown) Show(safe);
    if (!safe || !target) return;
    // Blinks on the game's own clock, so it stands still in a pause like everything else.
    const bool low = lowShare > 0 && target->DrawnFill() > 0 && target->DrawnFill() <= lowShare;
    float alpha = safeColor.a;
    if (low) {
        const float wave = 0.5f + 0.5f * std::cos(GetTime().time * kBlinkHz * 6.2831853f);
        alpha *= kBlinkLowAlpha + (1 - kBlinkLowAlpha) * wave;
    }
    target->color.a = alpha;
}

}  // namespace th
