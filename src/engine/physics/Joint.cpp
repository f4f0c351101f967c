#include "engine/physics/Joint.h"

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/Rigidbody.h"

namespace th {

void detail::JointStateDeleter::operator()(JointState* state) const { delete state; }

Joint::Joint() = default;
Joint::Joint(const Joint& other)
    : Component(other),
      connectedBody(other.connectedBody),
      anchor(other.anchor),
      axis(other.axis),
      enableCollision(other.enableCollision) {}
Joint::~Joint() = default;

void Joint::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(connectedBody);
    TH_FIELD(anchor);
    TH_FIELD(axis);
    TH_FIELD(enableCollision);
}

detail::JointState& Joint::State() {
    if (!*state_) state_->reset(new detail::JointState());
    return **state_;
}

Physics* Joint::World() const { return &GetScene().GetSystem<Physics>(); }

void Joint::OnEnable() { World()->GetImpl().AddJoint(*this); }

void Joint::OnDisable() {
    if (Physics* physics = GetScene().FindSystem<Physics>()) physics->GetImpl().RemoveJoint(*this);
}

void Joint::OnDestroy() {
    if (Physics* physics = GetScene().FindSystem<Physics>()) physics->GetImpl().DestroyJoint(*this);
}

}  // namespace th
