#pragma once
#include "engine/core/Component.h"

namespace th {

// Base of the drawn screen UI elements (Image, Label): a colour whose alpha fades the element.
// Drawn by the renderer inside the entity's RectTransform when active and enabled.
class Graphic : public Component {
public:
    static constexpr const char* kTypeName = "Graphic";  // for Ref<Graphic>; concrete types override
    Color color{1, 1, 1, 1};
    bool raycastTarget = false;  // blocks pointer presses to buttons below it

    void Visit(FieldVisitor& visitor) override;

    float Alpha() const { return color.a; }
    void SetAlpha(float alpha) { color.a = alpha; }
};

}  // namespace th
