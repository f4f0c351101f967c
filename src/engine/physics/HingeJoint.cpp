#include "engine/physics/HingeJoint.h"

#include <glm/trigonometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(HingeJoint);

void HingeJoint::Visit(FieldVisitor& visitor) {
    Joint::Visit(visitor);
    TH_FIELD(useLimits);
    TH_FIELD(lowerLimit);
    TH_FIELD(upperLimit);
}

btTypedConstraint* HingeJoint::CreateConstraint(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                const btTransform& frameB) const {
    // Bullet hinges turn about the frame's z axis; the joint's main axis is the frame's x.
    btTransform toZ(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI));
    btRigidBody& other = b ? *b : btTypedConstraint::getFixedBody();
    auto* hinge = new btHingeConstraint(a, other, frameA * toZ, frameB * toZ);
    if (useLimits) hinge->setLimit(glm::radians(lowerLimit), glm::radians(upperLimit));
    return hinge;
}

}  // namespace th
