/*
 * Shows a bar over its target for a limited time. SetProgress restarts the countdown and
 * LateUpdate runs it down, both using Place to convert the target's world position to a screen
 * position.
 */
#include "enemies/HPBarUnit.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "engine/ui/RectTransform.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(HPBarUnit);

namespace {
constexpr glm::vec3 kAboveFeet{0, 1.5f, 0};
}

void HPBarUnit::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(MyFiller);
    TH_FIELD(timeVisible);
    TH_FIELD(target);
}

void HPBarUnit::SetProgress(float val, Entity* newTarget) {
    target = newTarget;
    if (MyFiller) MyFiller->SetFillAmount(val);
    Settings* settings = Settings::Instance.Get();
    timeVisible = settings ? settings->TimeUnitBarVisible : 1.0f;
    // Placed before it is activated, so the bar does not appear at its old position.
    Place();
    GetEntity().SetActive(true);
}

void HPBarUnit::LateUpdate() {
    if (timeVisible <= 0) return;
    // Place has asked for this component's removal when it returns false, so nothing more is done.
    if (!Place()) return;
    timeVisible -= GetTime().deltaTime;
    if (timeVisible <= 0) GetEntity().SetActive(false);
}

bool HPBarUnit::Place() {
    if (!target) {
        GetScene().Destroy(this);
        return false;
    }
    Camera* camera = Camera::Main(GetScene());
    RectTransform* rect = GetEntity().GetComponent<RectTransform>();
    // Without a camera or rect the bar stays put but still returns true, so its time keeps running
    // out.
    if (!camera || !rect) return true;
    glm::vec3 screen = camera->WorldToScreenPoint(target->Position() + kAboveFeet);
    rect->SetScreenPosition(glm::vec2(screen.x, screen.y));
    return true;
}

}  // namespace th
