#pragma once
#include "engine/physics/Collider.h"

namespace th {

// A sphere centred on `center`; the radius scales with the largest axis of the entity's scale.
class SphereCollider final : public Collider {
    TH_COMPONENT(SphereCollider)
public:
    float radius = 0.5f;  // world units before scaling

    void Visit(FieldVisitor& visitor) override;
    // Changes the radius at run time (magnet and radar ranges); takes effect at the next step.
    void SetRadius(float r);
    float Radius() const { return radius; }
    // The sphere as its entity stands now: world centre and scaled radius (for queries with a
    // collider kept out of the world, as an arrow's).
    glm::vec3 WorldCenter() const;
    float WorldRadius() const;

    btCollisionShape* CreateShape(const glm::vec3& scale) const override;
    float Volume(const glm::vec3& scale) const override;

protected:
    glm::vec3 ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const override;
};

}  // namespace th
