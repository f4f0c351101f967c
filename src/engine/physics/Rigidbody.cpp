/*
 * Gives game code access to the Bullet body behind a component: velocities, impulses, pose, sleep
 * and settings. Nearly every call reaches the body through LiveBody, which first brings in pending
 * changes; calls that push the body, wake it or put it to sleep go through DynamicBody and so do
 * nothing on a kinematic one. Velocities and impulses go straight to Bullet, while poses and
 * settings go through the physics implementation. With no body in the world, velocities read as
 * zero and pose calls fall back to the entity.
 */
#include "engine/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>

#include <glm/geometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

TH_REGISTER_COMPONENT(Rigidbody);

namespace {
// The Bullet body when the component takes part in the world, after pending changes.
btRigidBody* LiveBody(Rigidbody& rb, Physics* physics) {
    detail::BodyState& st = rb.State();
    if (!st.registered) return nullptr;
    // The flush must come before the inWorld test: a body still waiting to enter the world may do
    // so here, and a pointer taken earlier could be out of date.
    physics->Flush();
    return st.inWorld ? st.body.get() : nullptr;
}
// Impulses and velocities that are not numbers would poison the whole world.
bool Usable(const glm::vec3& v, const char* what) {
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) return true;
    Log::Warning(std::string("physics: ignored a ") + what + " that is not a number");
    return false;
}

btRigidBody* DynamicBody(Rigidbody& rb, Physics* physics) {
    btRigidBody* body = LiveBody(rb, physics);
    return body && !rb.isKinematic ? body : nullptr;
}
}  // namespace

Rigidbody::Rigidbody() = default;
// binding_ is left out on purpose of the list, so a copy starts with a binding of its own and
// shares no Bullet body with the original. A new field has to be added both here and in Visit, or
// copies would silently get its default.
Rigidbody::Rigidbody(const Rigidbody& other)
    : Component(other),
      mass(other.mass),
      useGravity(other.useGravity),
      isKinematic(other.isKinematic),
      freezeRotation(other.freezeRotation),
      drag(other.drag),
      angularDrag(other.angularDrag),
      startAsleep(other.startAsleep),
      sleepDelay(other.sleepDelay),
      interpolate(other.interpolate) {}
Rigidbody::~Rigidbody() = default;

void Rigidbody::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(mass);
    TH_FIELD(useGravity);
    TH_FIELD(isKinematic);
    TH_FIELD(freezeRotation);
    TH_FIELD(drag);
    TH_FIELD(angularDrag);
    TH_FIELD(startAsleep);
    TH_FIELD(sleepDelay);
    TH_FIELD(interpolate);
}

detail::BodyState& Rigidbody::State() { return binding_.Get(); }

Physics* Rigidbody::World() const { return &binding_.SystemOf(*this); }

void Rigidbody::OnEnable() { binding_.Enable(*this); }

void Rigidbody::OnDisable() { binding_.Disable(*this); }

void Rigidbody::OnDestroy() { binding_.Destroy(*this); }

glm::vec3 Rigidbody::Velocity() const {
    // LiveBody needs a mutable component because State() is not const. Even this read can
    // therefore flush pending changes.
    auto& self = const_cast<Rigidbody&>(*this);
    btRigidBody* body = LiveBody(self, World());
    return body ? ToGlm(body->getLinearVelocity()) : glm::vec3(0);
}

void Rigidbody::SetVelocity(glm::vec3 velocity) {
    if (!Usable(velocity, "velocity")) return;
    if (btRigidBody* body = DynamicBody(*this, World())) {
        // Bullet does not move a sleeping body, so without waking it the new velocity would have
        // no effect.
        body->activate(true);
        body->setLinearVelocity(ToBt(velocity));
    }
}

glm::vec3 Rigidbody::AngularVelocity() const {
    auto& self = const_cast<Rigidbody&>(*this);
    btRigidBody* body = LiveBody(self, World());
    return body ? ToGlm(body->getAngularVelocity()) : glm::vec3(0);
}

void Rigidbody::PeekVelocities(glm::vec3* linear, glm::vec3* angular) const {
    const detail::BodyState& st = const_cast<Rigidbody&>(*this).State();
    // Reads the state directly, as LiveBody would flush. A body still waiting to enter the world
    // gives zero for both.
    const bool live = st.registered && st.inWorld && st.body;
    *linear = live ? ToGlm(st.body->getLinearVelocity()) : glm::vec3(0);
    *angular = live ? ToGlm(st.body->getAngularVelocity()) : glm::vec3(0);
}

void Rigidbody::SetAngularVelocity(glm::vec3 velocity) {
    if (!Usable(velocity, "velocity")) return;
    if (btRigidBody* body = DynamicBody(*this, World())) {
        body->activate(true);
        // With rotation frozen the body is given zero whatever was asked, but it is still woken.
        body->setAngularVelocity(freezeRotation ? btVector3(0, 0, 0) : ToBt(velocity));
    }
}

void Rigidbody::SetRotation(glm::quat rotation) {
    if (!Usable({rotation.x, rotation.y, rotation.z}, "rotation") || !std::isfinite(rotation.w)) return;
    // Callers may pass a quaternion of another length, such as (0, 0, 0, 2) for no rotation. glm
    // turns one of length zero into the identity.
    rotation = glm::normalize(rotation);
    if (LiveBody(*this, World()))
        World()->GetImpl().TeleportBody(*this, nullptr, &rotation);
    else
        GetEntity().SetRotation(rotation);
}

void Rigidbody::SetPosition(glm::vec3 position) {
    if (!Usable(position, "position")) return;
    if (LiveBody(*this, World()))
        World()->GetImpl().TeleportBody(*this, &position, nullptr);
    else
        GetEntity().SetPosition(position);
}

glm::vec3 Rigidbody::Position() const {
    const auto& st = const_cast<Rigidbody&>(*this).State();
    // While the entity stands exactly where it was last shown, its position may be an interpolated
    // one, so the stored position of the body is returned. Any difference means that code has
    // moved the entity since, and then the entity's own position counts.
    if (st.shownPosition && GetEntity().LocalPosition() == st.shownLocalPosition) return st.position;
    return GetEntity().Position();
}

glm::vec3 Rigidbody::WorldCenterOfMass() const {
    auto& self = const_cast<Rigidbody&>(*this);
    btRigidBody* body = LiveBody(self, World());
    return body ? ToGlm(body->getCenterOfMassPosition()) : GetEntity().Position();
}

void Rigidbody::AddImpulse(glm::vec3 impulse) {
    if (!Usable(impulse, "impulse")) return;
    if (btRigidBody* body = DynamicBody(*this, World())) {
        body->activate(true);
        body->applyCentralImpulse(ToBt(impulse));
    }
}

void Rigidbody::AddImpulseAtPosition(glm::vec3 impulse, glm::vec3 point) {
    if (!Usable(impulse, "impulse") || !Usable(point, "point")) return;
    if (btRigidBody* body = DynamicBody(*this, World())) {
        body->activate(true);
        // Bullet takes the point as an offset from the centre of mass along world axes. With the
        // centre at (0, 1, 0) and the point at (0, 2, 0) the offset is (0, 1, 0), and an impulse
        // of (1, 0, 0) there turns the body about negative z.
        body->applyImpulse(ToBt(impulse), ToBt(point) - body->getCenterOfMassPosition());
    }
}

void Rigidbody::AddExplosionImpulse(float force, glm::vec3 centre, float radius, float upwardsModifier) {
    if (!Usable({force, radius, upwardsModifier}, "explosion") || !Usable(centre, "explosion centre")) return;
    btRigidBody* body = DynamicBody(*this, World());
    if (!body) return;
    glm::vec3 com = ToGlm(body->getCenterOfMassPosition());
    float distance = std::numeric_limits<float>::max();
    // The nearest collider decides, so a large body is hit by its closest surface even when its
    // centre is out of reach.
    for (Collider* c : State().colliders) distance = std::min(distance, glm::length(c->ClosestPoint(centre) - centre));
    if (State().colliders.empty()) distance = glm::length(com - centre);
    float magnitude = force;
    if (radius > 0) {
        // Leaves before activate, so a body out of range is not woken. With force 10 and radius 4,
        // a distance of 1 gives 10 × (1 − 0.25) = 7.5.
        if (distance > radius) return;
        magnitude = force * (1 - distance / radius);
    }
    // The modifier changes only the direction, not the distance used above. A centre at (3, 1, 0)
    // with modifier 2 pushes from (3, -1, 0), so a body at (0, 1, 0) is sent along (-3, 2, 0).
    glm::vec3 from = centre - glm::vec3(0, upwardsModifier, 0);
    glm::vec3 direction = com - from;
    float length = glm::length(direction);
    direction = length > 1e-6f ? direction / length : glm::vec3(0, 1, 0);
    body->activate(true);
    body->applyCentralImpulse(ToBt(direction * magnitude));
}

void Rigidbody::Sleep() {
    if (btRigidBody* body = DynamicBody(*this, World())) {
        // Motion and forces are cleared first, or the body would carry on with them when it wakes.
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->clearForces();
        // Bullet wakes a sleeping body whose deactivation clock is at zero.
        body->setDeactivationTime(2);
        // The forced call is used because setActivationState leaves a body alone when its
        // deactivation is disabled.
        body->forceActivationState(ISLAND_SLEEPING);
    }
}

void Rigidbody::WakeUp() {
    if (btRigidBody* body = DynamicBody(*this, World())) body->activate(true);
}

bool Rigidbody::IsSleeping() const {
    auto& self = const_cast<Rigidbody&>(*this);
    btRigidBody* body = DynamicBody(self, World());
    return body && body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::SetUseGravity(bool use) {
    useGravity = use;
    if (LiveBody(*this, World())) World()->GetImpl().ApplyBodySettings(*this);
}

void Rigidbody::SetKinematic(bool kinematic) {
    if (isKinematic == kinematic) return;
    isKinematic = kinematic;
    // Only marks the body, without a flush, so several settings can be changed in a row before the
    // world takes them in.
    if (State().registered) World()->GetImpl().MarkBody(*this);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
    freezeRotation = freeze;
    if (LiveBody(*this, World())) World()->GetImpl().ApplyBodySettings(*this);
}

void Rigidbody::SetMass(float kilograms) {
    mass = kilograms;
    if (State().registered) World()->GetImpl().MarkBody(*this);
}

}  // namespace th
