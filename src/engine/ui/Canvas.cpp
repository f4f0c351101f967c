/*
 * Turns the screen size into the factor that maps reference pixels to screen pixels. ScaleFactor
 * feeds the scene's current screen size and the canvas settings into the static ScaleFactorFor,
 * then multiplies by userScale. Nothing is cached, so a resized screen takes effect at the next
 * call.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"

namespace th {

TH_REGISTER_COMPONENT(Canvas);

void Canvas::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(referenceResolution);
    TH_FIELD(screenMatchMode);
    TH_FIELD(matchWidthOrHeight);
    TH_FIELD(sortOrder);
    TH_FIELD(userScale);
}

bool Canvas::Validate(std::string* error) {
    std::string problem;
    // The tests are written as negated comparisons so that NaN, which fails every comparison, is
    // refused too.
    if (!(referenceResolution.x > 0 && referenceResolution.y > 0))
        problem = "referenceResolution must be above 0 in both axes";
    else if (!(matchWidthOrHeight >= 0 && matchWidthOrHeight <= 1))
        problem = "matchWidthOrHeight must lie in [0, 1], not " + FormatFloat(matchWidthOrHeight);
    else if (!(userScale > 0))
        problem = "userScale must be above 0, not " + FormatFloat(userScale);
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

float Canvas::ScaleFactorFor(glm::vec2 screen, glm::vec2 reference, float match, ScreenMatchMode mode) {
    // An empty screen or reference has no usable ratio; 1 avoids a division by zero and the
    // logarithm of zero.
    if (screen.x <= 0 || screen.y <= 0 || reference.x <= 0 || reference.y <= 0) return 1;
    if (mode == ScreenMatchMode::Expand) return std::min(screen.x / reference.x, screen.y / reference.y);
    // Blending the logarithms keeps the result symmetric: halving the width and doubling the
    // height at 0.5 leaves the scale at 1.
    float logWidth = std::log2(screen.x / reference.x);
    float logHeight = std::log2(screen.y / reference.y);
    float t = std::clamp(match, 0.0f, 1.0f);
    // Example: 2160x1920 against 1080x1920 gives logs 1 and 0; at t = 0.5 the scale is 2^0.5,
    // about 1.41.
    return std::exp2(logWidth + (logHeight - logWidth) * t);
}

float Canvas::ScaleFactor() const {
    return ScaleFactorFor(glm::vec2(GetScene().ScreenSize()), referenceResolution, matchWidthOrHeight, screenMatchMode) *
           userScale;
}

}  // namespace th
