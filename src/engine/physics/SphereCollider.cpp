/*
 * Provides a sphere shape for the physics world, with its volume and closest point. All of these
 * get their size from ScaledRadius, so they agree on how the entity's scale applies.
 */
#include "engine/physics/SphereCollider.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(SphereCollider);

namespace {
float ScaledRadius(float radius, const glm::vec3& scale) {
    // The sphere stays round under uneven scale: radius 0.5 with scale (1, 3, 2) gives 1.5. Scale
    // must come in without signs, which is why WorldRadius takes its absolute value.
    return std::abs(radius) * std::max({scale.x, scale.y, scale.z});
}
}  // namespace

void SphereCollider::Visit(FieldVisitor& visitor) {
    Collider::Visit(visitor);
    TH_FIELD(radius);
}

void SphereCollider::SetRadius(float r) {
    radius = r;
    ShapeChanged();
}

glm::vec3 SphereCollider::WorldCenter() const { return ToGlm(ColliderTransform(*this).getOrigin()); }

float SphereCollider::WorldRadius() const { return ScaledRadius(radius, glm::abs(GetEntity().LossyScale())); }

btCollisionShape* SphereCollider::CreateShape(const glm::vec3& scale) const {
    return new btSphereShape(SafeLength(ScaledRadius(radius, scale)));
}

float SphereCollider::Volume(const glm::vec3& scale) const {
    float r = ScaledRadius(radius, scale);
    return 4.0f / 3.0f * glm::pi<float>() * r * r * r;
}

glm::vec3 SphereCollider::ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const {
    float r = ScaledRadius(radius, scale);
    float d = glm::length(local);
    // A point inside is its own closest point. This also keeps d = 0 away from the division below.
    if (d <= r) return local;
    return local * (r / d);
}

}  // namespace th
