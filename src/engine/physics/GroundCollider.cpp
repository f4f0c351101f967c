#include "engine/physics/GroundCollider.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(GroundCollider);

btCollisionShape* GroundCollider::CreateShape(const glm::vec3&) const {
    return new btStaticPlaneShape(btVector3(0, 1, 0), 0);
}

glm::vec3 GroundCollider::ClosestPointLocal(const glm::vec3& local, const glm::vec3&) const {
    return {local.x, std::min(local.y, 0.0f), local.z};
}

}  // namespace th
