/*
 * Turns a pointer drag into two axis values and moves the stick's visuals to match. BeginDrag
 * fixes the centre, MoveDrag measures from it, and EndDrag zeroes the axes and puts the visuals
 * back to rest; the three share drag_. Direction picks between scripted input, this drag and the
 * keyboard, and Refresh applies changed settings while no drag is running.
 */
#include "engine/ui/FloatingJoystick.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIPointer.h"

namespace th {

TH_REGISTER_COMPONENT(FloatingJoystick);

void FloatingJoystick::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(handleRange);
    TH_FIELD(deadZone);
    TH_FIELD(background);
    TH_FIELD(handle);
    TH_FIELD(floating);
    TH_FIELD(restPoint);
    TH_FIELD(sizeScale);
}

bool FloatingJoystick::Validate(std::string* error) {
    std::string problem;
    if (!(handleRange > 0)) problem = "handleRange must be above 0 reference pixels, not " + FormatFloat(handleRange);
    else if (!(deadZone >= 0 && deadZone < 1)) problem = "deadZone must lie in [0, 1), not " + FormatFloat(deadZone);
    else if (!(sizeScale > 0)) problem = "sizeScale must be above 0, not " + FormatFloat(sizeScale);
    else if (!GetEntity().GetComponent<RectTransform>()) problem = "the joystick needs a RectTransform for its area";
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

void FloatingJoystick::Awake() {
    UIPointer::Get(GetScene());
    Refresh();
}

// Without this, a stick disabled in the middle of a drag would keep its last axes.
void FloatingJoystick::OnDisable() { EndDrag(); }

glm::vec2 FloatingJoystick::Direction() const {
    Input& input = GetScene().GetSystem<Input>();
    if (std::optional<glm::vec2> scripted = input.ScriptedJoystick())
        return glm::clamp(*scripted, glm::vec2(-1), glm::vec2(1));
    // An active drag hides the keyboard even while it reads zero inside the dead zone.
    if (drag_->active) return drag_->axes;
    return glm::clamp(input.KeyboardAxes(), glm::vec2(-1), glm::vec2(1));
}

namespace {
float RadiusPx(const FloatingJoystick& stick) {
    const RectTransform* rect = stick.GetEntity().GetComponent<RectTransform>();
    float scale = rect ? rect->ScaleFactor() : 1.0f;
    // The radius divides the drag distance in MoveDrag, so it is kept above zero.
    return std::max(stick.handleRange * stick.sizeScale * scale, 1e-3f);
}

glm::vec2 RestPx(const FloatingJoystick& stick) {
    const RectTransform* rect = stick.GetEntity().GetComponent<RectTransform>();
    if (!rect) return glm::vec2(0);
    Rect area = rect->ScreenRect();
    return area.min + (area.max - area.min) * stick.restPoint;
}

void Resize(const Ref<Entity>& visual, float scale) {
    if (visual) visual->SetLocalScale(glm::vec3(scale, scale, 1));
}

void PlaceAt(const Ref<Entity>& visual, glm::vec2 px) {
    if (!visual) return;
    if (RectTransform* rect = visual->GetComponent<RectTransform>()) rect->SetScreenPosition(px);
}
}  // namespace

void FloatingJoystick::Refresh() {
    Resize(background, sizeScale);
    // A handle below the background already inherits its local scale; resizing it as well would
    // apply sizeScale twice.
    if (handle && !(background && handle->IsDescendantOf(background.Get()))) Resize(handle, sizeScale);
    // Position and visibility belong to the drag while it lasts; EndDrag calls Refresh again
    // afterwards.
    if (drag_->active) return;
    ShowVisuals(!floating);
    if (!floating) {
        PlaceAt(background, RestPx(*this));
        PlaceAt(handle, RestPx(*this));
    }
}

void FloatingJoystick::BeginDrag(glm::vec2 px) {
    drag_->active = true;
    // A fixed stick measures from its rest point, so a press away from the centre deflects it at
    // the first MoveDrag, not here.
    drag_->start = floating ? px : RestPx(*this);
    px = drag_->start;
    drag_->axes = glm::vec2(0);
    ShowVisuals(true);
    // The background goes first: when the handle is its descendant, moving the background carries
    // the handle along, and the handle must be placed after that.
    PlaceAt(background, px);
    PlaceAt(handle, px);
}

void FloatingJoystick::MoveDrag(glm::vec2 px) {
    if (!drag_->active) return;
    float radius = RadiusPx(*this);
    // Example: handleRange 150, sizeScale 1 and a canvas scale of 2 give a radius of 300 px; a
    // drag of 150 px right reads (0.5, 0), and one of 600 px is shortened to (1, 0).
    glm::vec2 deflection = (px - drag_->start) / radius;
    float length = glm::length(deflection);
    if (length > 1) deflection /= length;
    PlaceAt(handle, drag_->start + deflection * radius);
    // The dead zone affects the axes only; the handle still follows the pointer. Values are not
    // rescaled past it, so with 0.1 the output steps from 0 straight to 0.1.
    drag_->axes = length < deadZone ? glm::vec2(0) : deflection;
}

void FloatingJoystick::EndDrag() {
    bool wasActive = drag_->active;
    // Cleared before Refresh, which returns early while a drag is active and would leave the
    // visuals where they were.
    drag_->active = false;
    drag_->axes = glm::vec2(0);
    if (wasActive) Refresh();
}

void FloatingJoystick::ShowVisuals(bool visible) {
    if (background) background->SetActive(visible);
    if (handle && !(background && handle->IsDescendantOf(background.Get()))) handle->SetActive(visible);
}

}  // namespace th
