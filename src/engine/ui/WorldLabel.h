#pragma once
#include <string>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"

namespace th {

class Camera;

// A text in the 3D scene, centred on its entity's position. With faceCamera the renderer draws
// it in the camera's plane (always readable, the entity's rotation is ignored); without, it lies
// in the entity's x-y plane, readable from the side its forward axis points to (so a Billboard
// that turns the forward axis at the camera keeps it readable).
class WorldLabel : public Component {
    TH_COMPONENT(WorldLabel)
public:
    std::string text;
    Color color{1, 1, 1, 1};
    float fontSize = 1;  // line height, world units (times the entity's scale)
    bool faceCamera = true;
    bool outline = true;
    Color outlineColor{0, 0, 0, 1};

    void Visit(FieldVisitor& visitor) override;

    // World axes of the text's right and up directions, as the renderer lays glyphs out; their
    // lengths are the entity's scale (x, y), so a line is fontSize times |up| high.
    struct Axes {
        glm::vec3 right, up;
    };
    Axes TextAxes(const Camera* camera) const;
};

}  // namespace th
