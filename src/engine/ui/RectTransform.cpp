/*
 * Computes where a UI element lies on screen by walking up its ancestors. ComputeLayout asks
 * ParentFrameOf for the surrounding frame, which asks ChildFrameOf for the parent's, which calls
 * ComputeLayout on the parent, until a canvas or the screen ends the recursion. Rects stay
 * unscaled in their parent's frame, while a separate scale and offset carry the accumulated local
 * scales to the screen. Nothing is cached, so results follow field changes at once and each query
 * costs a full walk.
 */
#include "engine/ui/RectTransform.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"

namespace th {

TH_REGISTER_COMPONENT(RectTransform);

void RectTransform::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(anchorMin);
    TH_FIELD(anchorMax);
    TH_FIELD(pivot);
    TH_FIELD(anchoredPosition);
    TH_FIELD(sizeDelta);
}

Canvas* RectTransform::GetCanvas() const { return GetEntity().GetComponentInParent<Canvas>(); }

float RectTransform::ScaleFactor() const {
    Canvas* canvas = GetCanvas();
    return canvas ? canvas->ScaleFactor() : 1.0f;
}

namespace {

// The frame a RectTransform's children are laid out in, and its map to the screen.
struct Frame {
    // Not yet mapped to the screen: apply scale and offset to its points for that.
    Rect rect;
    glm::vec2 scale{1};
    glm::vec2 offset{0};
    float canvasScale = 1;
};

Rect ScreenRectOf(glm::vec2 screen) { return Rect{glm::vec2(0), screen}; }

Frame ChildFrameOf(const RectTransform& rt);

// The frame that rt itself is placed in: its parent element's, or the screen.
Frame ParentFrameOf(const RectTransform& rt) {
    const Entity& entity = rt.GetEntity();
    glm::vec2 screen = glm::vec2(rt.GetScene().ScreenSize());
    Canvas* canvas = entity.GetComponentInParent<Canvas>();
    float canvasScale = canvas ? canvas->ScaleFactor() : 1.0f;
    const RectTransform* parent = nullptr;
    // The canvas entity's rect is the screen; nothing above it counts.
    if (!entity.GetComponent<Canvas>())
        for (const Entity* e = entity.Parent(); e && !parent; e = e->Parent()) {
            // Ancestors without a RectTransform are skipped, but their local scale is then
            // ignored. A canvas without one ends the search, so the element is laid out against
            // the screen.
            parent = e->GetComponent<RectTransform>();
            if (!parent && e->GetComponent<Canvas>()) break;
        }
    if (parent) return ChildFrameOf(*parent);
    return Frame{ScreenRectOf(screen), glm::vec2(1), glm::vec2(0), canvasScale};
}

Frame ChildFrameOf(const RectTransform& rt) {
    RectTransform::Layout layout = rt.ComputeLayout();
    glm::vec2 own = glm::vec2(rt.GetEntity().LocalScale());
    // Scaling about the pivot: p -> pivot + own * (p - pivot), then the parent's map.
    Frame frame;
    frame.rect = layout.rect;
    frame.scale = layout.scale * own;
    // Example with an identity parent map: pivot at 100 and own scale 2 give scale 2 and offset
    // -100, so the pivot stays at 100 and a point at 110 lands on 120.
    frame.offset = layout.scale * (layout.pivotPoint - own * layout.pivotPoint) + layout.offset;
    frame.canvasScale = layout.canvasScale;
    return frame;
}

}  // namespace

RectTransform::Layout RectTransform::ComputeLayout() const {
    Frame parent = ParentFrameOf(*this);
    Layout layout;
    layout.scale = parent.scale;
    layout.offset = parent.offset;
    layout.canvasScale = parent.canvasScale;
    // A canvas ignores its anchors, position and size and takes the whole parent rect; only its
    // pivot still counts, as the centre for its local scale.
    if (GetEntity().GetComponent<Canvas>()) {
        layout.rect = parent.rect;
        layout.pivotPoint = parent.rect.min + parent.rect.Size() * pivot;
        return layout;
    }
    glm::vec2 parentSize = parent.rect.Size();
    glm::vec2 anchorLow = parent.rect.min + parentSize * anchorMin;
    glm::vec2 anchorHigh = parent.rect.min + parentSize * anchorMax;
    // Example on one axis: anchors 0 and 1 in a parent 1000 wide, sizeDelta -100 and canvas scale
    // 2 give 1000 - 200 = 800.
    glm::vec2 size = (anchorHigh - anchorLow) + sizeDelta * parent.canvasScale;
    glm::vec2 reference = anchorLow + (anchorHigh - anchorLow) * pivot;
    layout.pivotPoint = reference + anchoredPosition * parent.canvasScale;
    // The rect is built around the pivot, so a changed size grows to both sides in proportion to
    // pivot.
    layout.rect.min = layout.pivotPoint - size * pivot;
    layout.rect.max = layout.rect.min + size;
    return layout;
}

Rect RectTransform::ScreenRect() const {
    Frame frame = ChildFrameOf(*this);
    glm::vec2 a = frame.scale * frame.rect.min + frame.offset;
    glm::vec2 b = frame.scale * frame.rect.max + frame.offset;
    // A negative local scale mirrors the rect and swaps its corners; sorting them keeps min below
    // max, which Rect::Contains relies on.
    return Rect{glm::min(a, b), glm::max(a, b)};
}

glm::vec2 RectTransform::ContentScale() const {
    Frame frame = ChildFrameOf(*this);
    return glm::abs(frame.scale) * frame.canvasScale;
}

glm::vec2 RectTransform::ScreenPosition() const {
    Layout layout = ComputeLayout();
    // The element's own scale is not needed, because scaling about the pivot leaves the pivot in
    // place.
    return layout.scale * layout.pivotPoint + layout.offset;
}

void RectTransform::SetScreenPosition(glm::vec2 px) {
    // The canvas layout does not read anchoredPosition, so changing it would move nothing.
    if (GetEntity().GetComponent<Canvas>()) return;
    Layout layout = ComputeLayout();
    glm::vec2 current = layout.scale * layout.pivotPoint + layout.offset;
    // Both maps are affine per axis, so the pivot moves by delta / (parent scale * canvas scale).
    glm::vec2 factor = layout.scale * layout.canvasScale;
    // An axis scaled to almost zero cannot be solved for and keeps its old value. Example: factor
    // 2, current 300 and target 340 add 20 reference pixels.
    for (int axis = 0; axis < 2; ++axis)
        if (std::abs(factor[axis]) > 1e-8f) anchoredPosition[axis] += (px[axis] - current[axis]) / factor[axis];
}

}  // namespace th
