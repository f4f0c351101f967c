#pragma once
#include <memory>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/SystemBinding.h"

namespace th {

class Physics;
namespace detail {
struct BodyState;
}  // namespace detail

// A rigid body driven by the physics world. Its shape is made of the non-trigger colliders on
// its entity and below it (down to the next Rigidbody); its centre of mass is theirs, weighted by
// volume. A dynamic body writes its pose to its entity after each step; a kinematic body follows
// its entity. Friction and bounciness come from its first collider. Joints: see Joint. The Bullet
// body is created when the world first needs it after OnEnable, leaves the
// world in OnDisable (a re-enabled body starts at rest) and is freed in OnDestroy.
class Rigidbody final : public Component {
    TH_COMPONENT(Rigidbody)
public:
    float mass = 1;               // kg [Usual: 0.1 to 100]
    bool useGravity = true;
    bool isKinematic = false;     // moved only by its entity, pushes dynamic bodies
    bool freezeRotation = false;  // no rotation from contacts or impulses (SetRotation still works)
    float drag = 0;               // linear damping per second: v /= 1 + drag × dt each step
    float angularDrag = 0.05f;    // the same for the angular velocity
    bool startAsleep = false;     // the body starts sleeping (dormant objects); wakes on contact
    float sleepDelay = 2;         // s under 0.5 m/s and 0.8 rad/s before the body sleeps [Usual: 0.3 to 2]
    // Every frame the entity shows the pose between the last two steps (by the time left over in
    // the frame) instead of jumping once per step: smooth motion for bodies the camera follows.
    // The body's own pose (Position, Velocity, Bullet) stays that of the last step.
    bool interpolate = false;

    Rigidbody();
    Rigidbody(const Rigidbody& other);
    ~Rigidbody() override;

    void Visit(FieldVisitor& visitor) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Linear velocity of the centre of mass, m/s (of a kinematic body: its entity's motion).
    glm::vec3 Velocity() const;
    // Sets the linear velocity (m/s) and wakes the body; ignored by kinematic bodies.
    void SetVelocity(glm::vec3 velocity);
    // Angular velocity, radians per second about the world axes.
    glm::vec3 AngularVelocity() const;
    // Both velocities as the world holds them now, without first bringing in changes waiting
    // for the next step (which Velocity does): for observers that must not change what they
    // see, such as the state hash (an early flush changes the order bodies enter the world).
    void PeekVelocities(glm::vec3* linear, glm::vec3* angular) const;
    void SetAngularVelocity(glm::vec3 velocity);
    // Turns the body and its entity to a world rotation at once (a teleport, velocities kept).
    void SetRotation(glm::quat rotation);
    // Moves the body and its entity to a world position at once (a teleport, velocities kept).
    void SetPosition(glm::vec3 position);
    // World position of the body after the last step (its entity's, or where code put it since),
    // and of its centre of mass.
    glm::vec3 Position() const;
    glm::vec3 WorldCenterOfMass() const;
    // Adds an impulse (N·s) at the centre of mass and wakes the body.
    void AddImpulse(glm::vec3 impulse);
    // Adds an impulse (N·s) at a world point, which also spins the body.
    void AddImpulseAtPosition(glm::vec3 impulse, glm::vec3 point);
    // Explosion impulse at the centre of mass:
    //   d = distance from centre to the nearest point of the body's colliders (its centre of
    //       mass if it has none); nothing when radius > 0 and d > radius;
    //   magnitude = force × (1 − d / radius) (force itself when radius is 0);
    //   direction = normalize(centreOfMass − (centre − up × upwardsModifier)), so a positive
    //       modifier lowers the explosion point and lifts the body (world up when degenerate).
    void AddExplosionImpulse(float force, glm::vec3 centre, float radius, float upwardsModifier = 0);
    // Puts the body to sleep at once (velocities zeroed) until woken by a contact or WakeUp.
    void Sleep();
    void WakeUp();
    bool IsSleeping() const;
    void SetUseGravity(bool use);
    void SetKinematic(bool kinematic);
    void SetFreezeRotation(bool freeze);
    void SetMass(float kilograms);

    detail::BodyState& State();

private:
    Physics* World() const;
    SystemBinding<Physics, detail::BodyState> binding_;
};

}  // namespace th
