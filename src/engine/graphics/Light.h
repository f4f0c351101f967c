#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"

namespace th {

// The scene's directional light, shining along its entity's forward axis. Pure data for the
// renderer, which uses the first active one.
class Light : public Component {
    TH_COMPONENT(Light)
public:
    Color color{1, 0.96f, 0.88f, 1};
    float intensity = 1;
    Color ambientColor{0.45f, 0.45f, 0.45f, 1};
    bool shadows = true;
    // World height below which nothing takes part in shadows: things sunk wholly under it (a
    // body dropping through the ground) neither receive nor cast, so they do not stretch the
    // shadow box down with them. Drawing only. [Usual: a little below the ground]
    float shadowFloor = -1e6f;

    void Visit(FieldVisitor& visitor) override;

    // World direction the light travels (the entity's forward).
    glm::vec3 Direction() const;
    // The first active and enabled light in scene order, or null.
    static Light* Main(const Scene& scene);
};

}  // namespace th
