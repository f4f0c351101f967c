#pragma once
#include <glm/vec2.hpp>

#include "engine/core/Component.h"

namespace th {

class Entity;

// The on-screen floating stick, on a RectTransform that covers its area. A press inside the area
// (not taken by a button) shows the stick there: the background at the press point, the handle
// following the drag; releasing hides both and zeroes the axes. A fixed stick (floating off)
// stays shown at restPoint and a press anywhere in the area steers from there. Axes: Input's scripted joystick
// when set, else the drag, else Input::KeyboardAxes(). The drag is routed by UIPointer.
class FloatingJoystick : public Component {
    TH_COMPONENT(FloatingJoystick)
public:
    float handleRange = 150;  // stick radius for full deflection, reference px
    float deadZone = 0.1f;    // deflections shorter than this (fraction of the radius) read 0
    Ref<Entity> background;   // visual shown at the press point
    Ref<Entity> handle;       // visual following the drag, within the radius
    bool floating = true;     // false: the stick rests at restPoint
    glm::vec2 restPoint{0.5f, 0.4f};  // a fixed stick's centre, fraction of the area
    float sizeScale = 1;      // factor on handleRange and the visuals' size

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;
    void Awake() override;
    void OnDisable() override;
    // Shows or hides the visuals and sizes them after floating, restPoint or sizeScale changed.
    void Refresh();

    // Axis values in [-1, 1].
    float Horizontal() const { return Direction().x; }
    float Vertical() const { return Direction().y; }
    glm::vec2 Direction() const;
    // True while a pointer drag holds the stick.
    bool IsDragging() const { return drag_->active; }

    // Called by UIPointer: a drag starts, moves, ends (screen px).
    void BeginDrag(glm::vec2 px);
    void MoveDrag(glm::vec2 px);
    void EndDrag();
    // Axes of the pointer drag alone (dead zone and clamping applied).
    glm::vec2 DragAxes() const { return drag_->axes; }

private:
    struct DragState {
        bool active = false;
        glm::vec2 start{0};
        glm::vec2 axes{0};
    };
    void ShowVisuals(bool visible);
    Runtime<DragState> drag_;
};

}  // namespace th
