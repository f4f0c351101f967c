/*
 * Describes a capsule as a segment with a radius around it. Dimensions turns the fields and scale
 * into that pair, and the shape, volume and nearest point all start from it, so they agree.
 */
#include "engine/physics/CapsuleCollider.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(CapsuleCollider);

void CapsuleCollider::Visit(FieldVisitor& visitor) {
    Collider::Visit(visitor);
    TH_FIELD(radius);
    TH_FIELD(height);
    TH_FIELD(direction);
}

void CapsuleCollider::SetRadius(float r) {
    radius = r;
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
    height = h;
    ShapeChanged();
}

void CapsuleCollider::Dimensions(const glm::vec3& scale, float& r, float& halfSegment) const {
    int axis = std::clamp(direction, 0, 2);
    // A capsule must stay round, so the larger of the two cross scales counts: scales 1 and 3 give
    // three times the radius.
    float side = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
    r = SafeLength(radius * side);
    // Radius 0.5 and height 2 leave 1 - 0.5 = 0.5. A height below twice the radius gives 0, a
    // sphere.
    halfSegment = std::max(0.0f, SafeLength(height * scale[axis]) * 0.5f - r);
}

btCollisionShape* CapsuleCollider::CreateShape(const glm::vec3& scale) const {
    float r, halfSegment;
    Dimensions(scale, r, halfSegment);
    switch (std::clamp(direction, 0, 2)) {
        // Bullet's height runs between the cap centres, without the caps.
        case 0: return new btCapsuleShapeX(r, 2 * halfSegment);
        case 2: return new btCapsuleShapeZ(r, 2 * halfSegment);
        default: return new btCapsuleShape(r, 2 * halfSegment);
    }
}

float CapsuleCollider::Volume(const glm::vec3& scale) const {
    float r, halfSegment;
    Dimensions(scale, r, halfSegment);
    return glm::pi<float>() * r * r * (2 * halfSegment + 4.0f / 3.0f * r);
}

glm::vec3 CapsuleCollider::ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const {
    float r, halfSegment;
    Dimensions(scale, r, halfSegment);
    int axis = std::clamp(direction, 0, 2);
    glm::vec3 onSegment(0);
    onSegment[axis] = std::clamp(local[axis], -halfSegment, halfSegment);
    glm::vec3 away = local - onSegment;
    float d = glm::length(away);
    // Also catches a point on the segment, where d is 0 and can't divide.
    if (d <= r) return local;
    return onSegment + away * (r / d);
}

}  // namespace th
