#pragma once
#include "engine/physics/Collider.h"

namespace th {

// The ground: a static plane through the entity's origin (plus `center`) facing the entity's up
// axis, solid below (a 2 km wide, 20 m deep slab). Always static, even under a Rigidbody.
class GroundCollider final : public Collider {
    TH_COMPONENT(GroundCollider)
public:
    btCollisionShape* CreateShape(const glm::vec3& scale) const override;
    float Volume(const glm::vec3& scale) const override { return 0; }
    bool AlwaysStatic() const override { return true; }
    glm::vec3 ShapeOffset() const override;

protected:
    glm::vec3 ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const override;
};

}  // namespace th
