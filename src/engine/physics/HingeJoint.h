#pragma once
#include "engine/physics/Joint.h"

namespace th {

// A hinge about the main axis, optionally limited: knees, elbows, doors.
class HingeJoint final : public Joint {
    TH_COMPONENT(HingeJoint)
public:
    bool useLimits = true;
    float lowerLimit = -45;  // degrees
    float upperLimit = 45;   // degrees

    void Visit(FieldVisitor& visitor) override;
    btTypedConstraint* CreateConstraint(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                        const btTransform& frameB) const override;
};

}  // namespace th
