#pragma once
#include <string>

#include "engine/ui/Graphic.h"

namespace th {

// How an Image shows its fillAmount. Horizontal fills from the left edge; Radial360 fills
// clockwise from the top.
enum class FillMethod { None, Horizontal, Radial360 };

// A pattern drawn over an image's colour, so it reads without telling colours apart. Stripes
// darkens diagonal bands of patternSize reference pixels; the bands stay put as a fill shrinks.
enum class ImagePattern { None, Stripes };

// A screen rectangle filled with a colour, or a named sprite tinted by the colour.
class Image : public Graphic {
    TH_COMPONENT(Image)
public:
    std::string sprite;  // "wood", "stone", "gold", "heart", "arrow", "circle", "rounded"; empty = plain
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1;  // share shown, 0..1
    bool preserveAspect = false;
    ImagePattern pattern = ImagePattern::None;
    float patternSize = 14;  // reference pixels from one band to the next

    void Visit(FieldVisitor& visitor) override;

    // Sets fillAmount clamped to [0, 1].
    void SetFillAmount(float amount);
    // The share the renderer draws: fillAmount clamped to [0, 1] (1 with FillMethod::None).
    float DrawnFill() const;
};

}  // namespace th

TH_ENUM_NAMES(th::FillMethod, "None", "Horizontal", "Radial360");
TH_ENUM_NAMES(th::ImagePattern, "None", "Stripes");
