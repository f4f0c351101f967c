#pragma once
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/render/Gl.h"

namespace th {

// The view and lighting of one frame, shared by the lit passes.
struct LitView {
    glm::mat4 viewProjection{1};
    glm::vec3 eye{0};
    float pixelsPerUnit = 1000;          // pixels a world unit spans at one unit from the eye (level of detail)
    glm::vec3 lightDirection{0, -1, 0};  // the way the light travels, unit
    glm::vec3 lightColour{1};            // colour times intensity
    glm::vec3 ambient{0.45f};            // light from the sky side
    glm::vec3 groundAmbient{0.3f};       // light bounced up from the ground
    bool shadows = false;
    glm::mat4 lightViewProjection{1};
    float shadowNormalOffset = 0.05f;    // world units the lookup moves off the surface
    float shadowFloor = -1e6f;           // world height: what lies wholly below it has no part in shadows
    glm::vec3 fogColour{0.8f};
    float fogStart = 40, fogEnd = 150;   // world units from the eye
};

}  // namespace th
