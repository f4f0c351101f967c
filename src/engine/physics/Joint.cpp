/*
 * Forwards a joint's enable, disable and destroy events to its system binding, which also supplies
 * its state and physics world.
 */
#include "engine/physics/Joint.h"

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/Rigidbody.h"

namespace th {

Joint::Joint() = default;
// binding_ is left out of the list, so a copy starts with a fresh binding instead of sharing the
// source's constraint state.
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

detail::JointState& Joint::State() { return binding_.Get(); }

Physics* Joint::World() const { return &binding_.SystemOf(*this); }

void Joint::OnEnable() { binding_.Enable(*this); }

void Joint::OnDisable() { binding_.Disable(*this); }

void Joint::OnDestroy() { binding_.Destroy(*this); }

}  // namespace th
