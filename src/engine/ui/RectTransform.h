#pragma once
#include <glm/vec2.hpp>

#include "engine/core/Component.h"
#include "engine/ui/Rect.h"

namespace th {

class Canvas;

// Placement of a screen UI element inside its parent's rect (the nearest ancestor
// RectTransform, else the screen). Anchors are fractions of the parent rect; positions and
// sizes are reference pixels, scaled by the canvas. The entity's local scale (x, y) scales the
// element and everything below it about its pivot (rotation is not applied to screen UI). A
// RectTransform on the Canvas entity itself covers the whole screen.
class RectTransform : public Component {
    TH_COMPONENT(RectTransform)
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};         // fraction of the own rect that anchoredPosition places
    glm::vec2 anchoredPosition{0};       // pivot offset from the anchor reference point
    glm::vec2 sizeDelta{100, 100};       // size beyond the anchors' span, reference px

    void Visit(FieldVisitor& visitor) override;

    // The element's rectangle on screen in pixels, bottom-left origin, scales included.
    Rect ScreenRect() const;
    // The pivot's screen point in pixels.
    glm::vec2 ScreenPosition() const;
    // Moves anchoredPosition so that the pivot lands on this screen point (pixels).
    void SetScreenPosition(glm::vec2 px);
    // Screen pixels per reference pixel for this element's contents: the canvas scale times the
    // local scales of the element and its parents (fonts and outlines scale with it).
    glm::vec2 ContentScale() const;
    // The canvas above this element, or null (then the scale factor is 1).
    Canvas* GetCanvas() const;
    // Screen pixels per reference pixel of the canvas above (1 without one).
    float ScaleFactor() const;

    // Layout of an element: its rect before its own scale (in its parent's unscaled frame) and
    // the map from that frame to the screen (screen = scale * p + offset, per axis).
    struct Layout {
        Rect rect;              // before the element's own scale, parent frame
        glm::vec2 pivotPoint;   // pivot within rect, parent frame
        glm::vec2 scale{1};     // parent frame to screen
        glm::vec2 offset{0};
        float canvasScale = 1;
    };
    // The layout of this element (its children's frame maps to the screen through the
    // element's own scale about pivotPoint, then scale and offset).
    Layout ComputeLayout() const;
};

}  // namespace th
