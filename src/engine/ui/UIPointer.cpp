/*
 * Turns pointer samples into button presses and joystick drags. On a press, Handle walks the
 * entity tree, collects what lies under the pointer and remembers either a button or a joystick;
 * later samples move the drag, and the release presses the button or ends the drag. The state kept
 * between frames is the pair pressed_ and dragged_, of which a press sets at most one.
 */
#include "engine/ui/UIPointer.h"

#include <algorithm>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace th {

UIPointer& UIPointer::Get(Scene& scene) {
    // Systems of one slot run in creation order; Input must latch before the pointer is routed.
    scene.GetSystem<Input>();
    return scene.GetSystem<UIPointer>();
}

void UIPointer::Run(Scene& scene, float dt) {
    const Input* input = scene.FindSystem<Input>();
    if (!input) return;
    PointerSample sample;
    sample.down = input->PointerDown();
    sample.held = input->PointerHeld();
    sample.up = input->PointerUp();
    sample.position = input->PointerPosition();
    Handle(scene, sample);
}

void UIPointer::OnSceneCleared(Scene& scene) {
    pressed_ = nullptr;
    dragged_ = nullptr;
}

namespace {

// An element under the pointer, with its place in the drawing order.
struct Hit {
    Entity* entity;
    int sortOrder;
    size_t sceneIndex;
};

int SortOrderOf(const Entity& entity) {
    const Canvas* canvas = entity.GetComponentInParent<Canvas>();
    return canvas ? canvas->sortOrder : 0;
}

bool Contains(const Entity& entity, glm::vec2 px) {
    const RectTransform* rect = entity.GetComponent<RectTransform>();
    return rect && rect->IsActiveAndEnabled() && rect->ScreenRect().Contains(px);
}

bool Blocks(const Entity& entity) {
    std::vector<Graphic*> graphics;
    entity.GetComponents(graphics);
    for (Graphic* g : graphics)
        if (g->raycastTarget && g->IsActiveAndEnabled()) return true;
    return false;
}

// Accepts null, so the results of GetComponent and Ref::Get can be passed straight in.
bool Pressable(const Button* button) { return button && button->interactable && button->IsActiveAndEnabled(); }

// Buttons and blocking graphics under px, then joysticks under px, each in scene order.
void Collect(const Entity& entity, glm::vec2 px, std::vector<Hit>& buttons, std::vector<Hit>& sticks,
             size_t& index) {
    // An inactive entity ends the walk for its whole subtree and uses up no index.
    if (!entity.ActiveInHierarchy()) return;
    // Numbered before its children, so on equal sortOrder a child beats its parent and a later
    // sibling beats an earlier one's whole subtree.
    size_t here = index++;
    if (Contains(entity, px)) {
        Button* button = entity.GetComponent<Button>();
        // A button that cannot be pressed is still listed if its entity has a blocking graphic, so
        // it covers the buttons beneath it.
        if (Pressable(button) || Blocks(entity))
            buttons.push_back({const_cast<Entity*>(&entity), SortOrderOf(entity), here});
        if (FloatingJoystick* stick = entity.GetComponent<FloatingJoystick>(); stick && stick->IsActiveAndEnabled())
            sticks.push_back({const_cast<Entity*>(&entity), SortOrderOf(entity), here});
    }
    // Children are tested even when this entity's rectangle misses the pointer, as they may reach
    // outside it.
    for (size_t i = 0; i < entity.ChildCount(); ++i) Collect(*entity.Child(i), px, buttons, sticks, index);
}

// Null when hits is empty. The result points into hits, so it is valid only while that vector is
// unchanged.
const Hit* Topmost(const std::vector<Hit>& hits) {
    const Hit* best = nullptr;
    for (const Hit& hit : hits)
        if (!best || hit.sortOrder > best->sortOrder ||
            (hit.sortOrder == best->sortOrder && hit.sceneIndex > best->sceneIndex))
            best = &hit;
    return best;
}

}  // namespace

void UIPointer::Handle(Scene& scene, const PointerSample& sample) {
    if (sample.down) {
        // A press that arrives with a drag still open ends that drag first, so the old joystick is
        // not left held.
        if (FloatingJoystick* stick = dragged_.Get()) stick->EndDrag();
        pressed_ = nullptr;
        dragged_ = nullptr;
        std::vector<Hit> buttons, sticks;
        size_t index = 0;
        for (size_t i = 0; i < scene.RootCount(); ++i) Collect(*scene.Root(i), sample.position, buttons, sticks, index);
        // Buttons win over a joystick's area wherever they sit; a blocking graphic above the
        // topmost button swallows the press.
        if (const Hit* top = Topmost(buttons)) {
            Button* button = top->entity->GetComponent<Button>();
            // If the topmost hit is only a blocking graphic, button is null and pressed_ stays
            // null; joysticks are not tried either.
            if (Pressable(button)) pressed_ = button;
        } else if (const Hit* stickHit = Topmost(sticks)) {
            FloatingJoystick* stick = stickHit->entity->GetComponent<FloatingJoystick>();
            dragged_ = stick;
            stick->BeginDrag(sample.position);
        }
    }
    // A sample with both down and up set goes through press, move and release in this one call, so
    // a tap within a single frame still counts.
    if (FloatingJoystick* stick = dragged_.Get(); stick && (sample.held || sample.up || sample.down))
        stick->MoveDrag(sample.position);
    if (sample.up) {
        // Both conditions are checked again here, since the button may have been disabled or moved
        // since the press.
        if (Button* button = pressed_.Get(); Pressable(button) && Contains(button->GetEntity(), sample.position))
            button->Press();
        if (FloatingJoystick* stick = dragged_.Get()) stick->EndDrag();
        pressed_ = nullptr;
        dragged_ = nullptr;
    }
}

}  // namespace th
