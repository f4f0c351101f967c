#pragma once
#include "engine/physics/Collider.h"

namespace th {

// A capsule centred on `center`, its length along one axis of the entity.
class CapsuleCollider final : public Collider {
    TH_COMPONENT(CapsuleCollider)
public:
    float radius = 0.5f;
    float height = 2;   // end to end, caps included (at least 2 × radius)
    int direction = 1;  // length axis: 0 = x, 1 = y, 2 = z

    void Visit(FieldVisitor& visitor) override;
    void SetRadius(float r);
    void SetHeight(float h);

    btCollisionShape* CreateShape(const glm::vec3& scale) const override;
    float Volume(const glm::vec3& scale) const override;

protected:
    glm::vec3 ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const override;

private:
    // Scaled radius and half the distance between the cap centres.
    void Dimensions(const glm::vec3& scale, float& r, float& halfSegment) const;
};

}  // namespace th
