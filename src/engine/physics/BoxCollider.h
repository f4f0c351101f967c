#pragma once
#include "engine/physics/Collider.h"

namespace th {

// A box centred on `center`, axes of its entity.
class BoxCollider final : public Collider {
    TH_COMPONENT(BoxCollider)
public:
    glm::vec3 size{1};  // full extents along x, y, z (local, scaled by the entity)

    void Visit(FieldVisitor& visitor) override;
    void SetSize(glm::vec3 fullExtents);

    btCollisionShape* CreateShape(const glm::vec3& scale) const override;
    float Volume(const glm::vec3& scale) const override;

protected:
    glm::vec3 ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const override;
};

}  // namespace th
