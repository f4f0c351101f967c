/*
 * Builds a Bullet cone-twist constraint from a joint's two body frames and three limits, which are
 * stored in degrees and converted to radians here.
 */
#include "engine/physics/ConeTwistJoint.h"

#include <glm/trigonometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(ConeTwistJoint);

void ConeTwistJoint::Visit(FieldVisitor& visitor) {
    Joint::Visit(visitor);
    TH_FIELD(swing1Limit);
    TH_FIELD(swing2Limit);
    TH_FIELD(twistLimit);
}

btTypedConstraint* ConeTwistJoint::CreateConstraint(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                    const btTransform& frameB) const {
    // Without a second body the joint hangs on Bullet's shared fixed body.
    btRigidBody& other = b ? *b : btTypedConstraint::getFixedBody();
    auto* joint = new btConeTwistConstraint(a, other, frameA, frameB);
    joint->setLimit(glm::radians(swing1Limit), glm::radians(swing2Limit), glm::radians(twistLimit));
    return joint;
}

}  // namespace th
