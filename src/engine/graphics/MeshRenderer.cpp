/*
 * Exposes the shape settings to visitors and builds the matrix that places the unit mesh.
 */
#include "engine/graphics/MeshRenderer.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"

namespace th {

TH_REGISTER_COMPONENT(MeshRenderer);

void MeshRenderer::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(shape);
    TH_FIELD(size);
    TH_FIELD(offset);
    TH_FIELD(color);
    TH_FIELD(segments);
    TH_FIELD(seed);
    TH_DRAWING_FIELD(castShadows);
    TH_DRAWING_FIELD(minPixels);
    TH_FIELD(emissive);
}

glm::mat4 MeshRenderer::MeshMatrix() const {
    // Vertices are scaled before they are offset, so size leaves offset alone: 0.5 at size 2,
    // offset 1 lands at 2.
    glm::mat4 m = glm::translate(GetEntity().LocalToWorld(), offset);
    return glm::scale(m, size);
}

}  // namespace th
