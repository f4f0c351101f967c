#pragma once
#include <glm/vec2.hpp>

#include "engine/core/Component.h"

namespace th {

// How a canvas turns the screen size into its scale: blending the width and height ratios, or
// the smaller of the two, so the whole reference area fits on any screen (portrait phones of any
// length and landscape windows alike).
enum class ScreenMatchMode { MatchWidthOrHeight, Expand };

// Root of a screen UI tree. Its rect is the whole screen; reference pixels of the rects below
// it are scaled to the screen by ScaleFactor. Pure data for the renderer and the UI pointer.
class Canvas : public Component {
    TH_COMPONENT(Canvas)
public:
    glm::vec2 referenceResolution{1080, 1920};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0.5f;  // 0 follows the width ratio, 1 the height ratio (MatchWidthOrHeight)
    int sortOrder = 0;                // higher canvases are drawn later, on top
    float userScale = 1;              // the player's UI size on top of the screen fit (1: as fitted)

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;

    // Screen pixels per reference pixel: the width and height ratios of screen to reference
    // resolution, blended in log space by matchWidthOrHeight, or the smaller one with Expand;
    // times userScale.
    float ScaleFactor() const;
    // The same for a given screen size.
    static float ScaleFactorFor(glm::vec2 screen, glm::vec2 reference, float match,
                                ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);
};

}  // namespace th

TH_ENUM_NAMES(th::ScreenMatchMode, "MatchWidthOrHeight", "Expand");
