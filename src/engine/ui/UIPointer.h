#pragma once
#include <glm/vec2.hpp>

#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/FloatingJoystick.h"

namespace th {

// One frame's pointer state, as Input latched it.
struct PointerSample {
    bool down = false;  // went down this frame
    bool held = false;
    bool up = false;    // went up this frame
    glm::vec2 position{0};  // screen px, bottom-left origin
};

// Routes the pointer to the screen UI, right after Input latches each frame: a press goes to
// the topmost interactable Button under it (canvas sortOrder, then scene order: later is on
// top), else to the topmost FloatingJoystick whose area holds it. A button is pressed when the
// pointer is released inside the same button; a joystick keeps the drag until release,
// wherever the pointer goes. Get it with UIPointer::Get, which makes sure Input runs first.
class UIPointer : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Input;

    // The scene's pointer router, created after Input so that it reads this frame's input.
    static UIPointer& Get(Scene& scene);

    void Run(Scene& scene, float dt) override;
    void OnSceneCleared(Scene& scene) override;
    // Routes one pointer sample (Run feeds it from Input).
    void Handle(Scene& scene, const PointerSample& sample);

    Button* PressedButton() const { return pressed_.Get(); }
    FloatingJoystick* DraggedJoystick() const { return dragged_.Get(); }

private:
    Ref<Button> pressed_;
    Ref<FloatingJoystick> dragged_;
};

}  // namespace th
