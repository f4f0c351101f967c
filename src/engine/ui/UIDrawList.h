#pragma once
#include <vector>

#include <glm/vec2.hpp>

#include "engine/ui/Rect.h"

namespace th {

class Scene;
class Graphic;

// One screen UI element to draw this frame.
struct UIDrawItem {
    const Graphic* graphic;  // an Image or a Label
    Rect rect;               // screen px, bottom-left origin
    glm::vec2 scale;         // screen px per reference px (canvas and local scales)
    int sortOrder;           // of its canvas
    int sequence = 0;        // place in scene order among the items
};

// The active and enabled Images and Labels that sit under a Canvas, in drawing order: canvases
// by sortOrder, then scene order (later on top). Elements without a RectTransform are skipped.
std::vector<UIDrawItem> CollectScreenUI(const Scene& scene);
// The same into items (cleared first); graphics is scratch. Kept by the caller from frame to
// frame, they allocate nothing once grown.
void CollectScreenUI(const Scene& scene, std::vector<UIDrawItem>& items, std::vector<Graphic*>& graphics);

}  // namespace th
