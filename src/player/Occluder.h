#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Reflect.h"
#include "engine/core/Ref.h"
#include "engine/graphics/MeshRenderer.h"

namespace th {

// Marks scenery that may stand between the camera and the player (trees, rocks, buildings):
// OcclusionFade fades its mesh renderers while it hides the player. It finds the renderers on
// its entity and below it at Start and keeps their authored colours.
class Occluder : public Component {
    TH_COMPONENT(Occluder)

public:
    float fadedAlpha = 0.3f;  // opacity while it hides the player [0, 1]
    float fadeTime = 0.25f;   // seconds for a full fade in or out
    float reach = 3;          // horizontal distance from the entity's origin its models stay within

    void Visit(FieldVisitor& visitor) override;
    void Start() override;

    // The world box around its renderers as they stand now (growing, swaying and shrinking
    // included); false when none is drawn.
    bool WorldBounds(glm::vec3* min, glm::vec3* max) const;
    // Moves the opacity toward fadedAlpha (hiding) or back to 1 by dt's share of fadeTime.
    void Fade(bool hiding, float dt);
    float Opacity() const { return *opacity_; }

private:
    struct Part {
        Ref<MeshRenderer> renderer;
        float alpha = 1;  // the authored opacity
    };
    Runtime<std::vector<Part>> parts_;
    Runtime<float> opacity_;
};

}  // namespace th
