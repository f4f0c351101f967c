#pragma once
#include <string>

#include "engine/ui/Graphic.h"

namespace th {

enum class TextAlign { Left, Center, Right };

// A screen text, laid out inside its RectTransform (lines centred vertically), with an optional
// outline or drop shadow.
class Label : public Graphic {
    TH_COMPONENT(Label)
public:
    std::string text;
    float fontSize = 48;  // reference px, scaled by the canvas
    TextAlign alignment = TextAlign::Center;
    bool outline = false;
    Color outlineColor{0, 0, 0, 1};
    bool shadow = false;
    Color shadowColor{0, 0, 0, 0.5f};
    glm::vec2 shadowOffset{4, -4};  // reference px

    void Visit(FieldVisitor& visitor) override;
};

}  // namespace th

TH_ENUM_NAMES(th::TextAlign, "Left", "Center", "Right");
