/*
 * Exposes an image's settings to the visitor and keeps the fill share usable for drawing.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(Image);

void Image::Visit(FieldVisitor& visitor) {
    Graphic::Visit(visitor);
    TH_FIELD(sprite);
    TH_FIELD(fillMethod);
    TH_FIELD(fillAmount);
    TH_FIELD(preserveAspect);
    TH_FIELD(pattern);
    TH_FIELD(patternSize);
}

static float ClampFill(float amount) {
    // std::clamp would let NaN through, as its comparisons are all false.
    if (std::isnan(amount)) return 0;
    return std::clamp(amount, 0.0f, 1.0f);
}

void Image::SetFillAmount(float amount) { fillAmount = ClampFill(amount); }

// fillAmount is public and can be written without SetFillAmount, so it is clamped again on
// reading.
float Image::DrawnFill() const { return fillMethod == FillMethod::None ? 1.0f : ClampFill(fillAmount); }

}  // namespace th
