/*
 * Derives a Bullet shape, a volume and a nearest point from the same scaled extents. SetSize also
 * requests a new shape, which writing size directly does not.
 */
#include "engine/physics/BoxCollider.h"

#include <algorithm>

#include <glm/common.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(BoxCollider);

void BoxCollider::Visit(FieldVisitor& visitor) {
    Collider::Visit(visitor);
    TH_FIELD(size);
}

void BoxCollider::SetSize(glm::vec3 fullExtents) {
    size = fullExtents;
    ShapeChanged();
}

btCollisionShape* BoxCollider::CreateShape(const glm::vec3& scale) const {
    glm::vec3 half = SafeLength(size * scale * 0.5f);
    auto* shape = new btBoxShape(ToBt(half));
    // Bullet keeps the margin inside the box; thin boxes (coins, planks) need a smaller one.
    float smallest = std::min({half.x, half.y, half.z});
    // A plank 0.02 m thick has a smallest half extent of 0.01, so its margin is 0.0025 instead of
    // 0.04.
    shape->setMargin(std::min(0.04f, smallest * 0.25f));
    return shape;
}

float BoxCollider::Volume(const glm::vec3& scale) const {
    glm::vec3 s = glm::abs(size) * scale;
    return s.x * s.y * s.z;
}

glm::vec3 BoxCollider::ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const {
    glm::vec3 half = glm::abs(size) * scale * 0.5f;
    // A point inside is within both limits and comes back unchanged.
    return glm::clamp(local, -half, half);
}

}  // namespace th
