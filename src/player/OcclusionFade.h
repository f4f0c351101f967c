#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "player/Occluder.h"

namespace th {

// On the main camera's entity, after CameraFollow: every frame it fades the Occluders that stand
// between the camera and the player (sight lines to the player's head and feet), and brings them
// back once they no longer hide it, so the character is never lost behind a tree.
class OcclusionFade : public Component {
    TH_COMPONENT(OcclusionFade)

public:
    float headHeight = 1.6f;  // sight line ends above the player's feet, metres
    float feetHeight = 0.3f;

    void Visit(FieldVisitor& visitor) override;
    void LateUpdate() override;

private:
    Runtime<std::vector<Occluder*>> occluders_;  // this frame's list, kept to reuse its storage
};

// Whether the segment from a to b passes through the box [min, max].
bool SegmentHitsBox(glm::vec3 a, glm::vec3 b, glm::vec3 min, glm::vec3 max);

}  // namespace th
