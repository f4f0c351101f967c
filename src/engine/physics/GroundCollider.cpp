#include "engine/physics/GroundCollider.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(GroundCollider);

namespace {
// A slab rather than Bullet's plane shape: box contacts against a box build a full manifold at
// once, so small tilted bodies land on it instead of sinking in corner first.
constexpr float kHalfWidth = 1000;
constexpr float kHalfDepth = 10;
}  // namespace

btCollisionShape* GroundCollider::CreateShape(const glm::vec3&) const {
    return new btBoxShape(btVector3(kHalfWidth, kHalfDepth, kHalfWidth));
}

glm::vec3 GroundCollider::ShapeOffset() const { return {0, -kHalfDepth, 0}; }

glm::vec3 GroundCollider::ClosestPointLocal(const glm::vec3& local, const glm::vec3&) const {
    return {local.x, std::min(local.y, 0.0f), local.z};
}

}  // namespace th
