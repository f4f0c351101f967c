#pragma once
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/SystemBinding.h"

class btCollisionShape;

namespace th {

class Physics;
class Rigidbody;
namespace detail {
struct ColliderState;
}  // namespace detail

// Base of the collision shapes. A non-trigger collider with a Rigidbody on its entity or an
// ancestor is part of that body; one without is static, and follows its entity when the entity
// moves. A trigger is always its own volume following its entity: it reports overlaps and pushes
// nothing. Shapes take the entity's world scale (a body's parts the scale they had when the body
// was last set up; own volumes follow scale changes too). The collider carries its entity's layer.
// Each collider gets a creation index when first enabled (reports are ordered by it). Its Bullet
// objects join the world at the next step after OnEnable, leave it in OnDisable and are freed in
// OnDestroy. Change shape fields at run time through the setters.
class Collider : public Component {
public:
    static constexpr const char* kTypeName = "Collider";  // for Ref<Collider>

    bool isTrigger = false;
    glm::vec3 center{0};   // local offset of the shape from the entity's origin
    float friction = 0.6f;  // multiplied with the other side's [Usual: 0 for characters, 0.6]
    float bounciness = 0;   // restitution, multiplied with the other side's [0, 1]

    Collider();
    Collider(const Collider& other);
    ~Collider() override;

    void Visit(FieldVisitor& visitor) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // The point of this collider nearest to a world point (the point itself when inside).
    glm::vec3 ClosestPoint(glm::vec3 world) const;
    // The Rigidbody on this entity, else on the nearest ancestor; null for static colliders.
    Rigidbody* AttachedRigidbody() const;
    int Layer() const;
    void SetTrigger(bool trigger);
    void SetCenter(glm::vec3 localCenter);
    // Order in which colliders were first enabled; 0 before that.
    uint64_t CreationIndex() const;

    // Shape for the given world scale (absolute values), owned by the caller.
    virtual btCollisionShape* CreateShape(const glm::vec3& scale) const = 0;
    // Volume for that scale, in m³ (weights the centre of mass of multi-collider bodies).
    virtual float Volume(const glm::vec3& scale) const = 0;
    // Never part of a body (ground planes).
    virtual bool AlwaysStatic() const { return false; }
    // Where the Bullet shape's origin lies from the collider's centre, in unscaled entity axes.
    virtual glm::vec3 ShapeOffset() const { return glm::vec3(0); }

    detail::ColliderState& State();

protected:
    // Nearest point in the shape's own frame: origin at the centre, axes of the entity, lengths
    // already scaled.
    virtual glm::vec3 ClosestPointLocal(const glm::vec3& local, const glm::vec3& scale) const = 0;
    // Rebuilds the shape at the next step (after a shape field changed).
    void ShapeChanged();

private:
    Physics* World() const;
    SystemBinding<Physics, detail::ColliderState> binding_;
};

}  // namespace th
