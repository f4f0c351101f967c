#pragma once
#include "engine/physics/Joint.h"

namespace th {

// A ball joint whose swing about the main axis is held in a cone and whose twist about it is
// limited: shoulders, hips, necks of ragdolls.
class ConeTwistJoint final : public Joint {
    TH_COMPONENT(ConeTwistJoint)
public:
    float swing1Limit = 40;  // degrees, cone half angle about the first side axis
    float swing2Limit = 40;  // degrees, about the second side axis
    float twistLimit = 20;   // degrees each way about the main axis

    void Visit(FieldVisitor& visitor) override;
    btTypedConstraint* CreateConstraint(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                        const btTransform& frameB) const override;
};

}  // namespace th
