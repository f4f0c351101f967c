#pragma once
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/graphics/MeshShape.h"

namespace th {

// Draws one procedural shape at its entity's placement. Pure data: the renderer reads it every
// frame it is active and enabled; nothing runs in the simulation.
class MeshRenderer : public Component {
    TH_COMPONENT(MeshRenderer)
public:
    MeshShape shape = MeshShape::Box;
    glm::vec3 size{1, 1, 1};   // full extents along x, y, z; round shapes: x = diameter, y = height
    glm::vec3 offset{0};       // local offset of the mesh centre from the entity's origin
    Color color{1, 1, 1, 1};
    int segments = 12;         // subdivisions around round shapes [Usual: 8..24]
    int seed = 0;              // noise seed of rocks
    bool castShadows = true;   // drawn into the shadow map (drawing only: the state hash skips it)
    float minPixels = 1;       // left out of the view while its bounding sphere is fewer pixels
                               // across than this: details a far model may drop (drawing only)
    float emissive = 0;        // 0 lit, 1 unlit full colour

    void Visit(FieldVisitor& visitor) override;

    // Local-to-world matrix of the unit mesh: the entity's placement, then offset, then size.
    glm::mat4 MeshMatrix() const;
};

}  // namespace th
