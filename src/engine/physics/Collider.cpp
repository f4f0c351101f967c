/*
 * Holds what the collision shapes share: settings, registration with Physics through binding_, and
 * the move between world space and the shape's frame. Setters change a field and then call
 * ShapeChanged, which marks a registered collider for rebuilding.
 */
#include "engine/physics/Collider.h"

#include <glm/common.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/Rigidbody.h"

namespace th {

Collider::Collider() = default;
// binding_ is not copied, so a copy starts unregistered and without the original's creation index.
Collider::Collider(const Collider& other)
    : Component(other),
      isTrigger(other.isTrigger),
      center(other.center),
      friction(other.friction),
      bounciness(other.bounciness) {}
Collider::~Collider() = default;

void Collider::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(isTrigger);
    TH_FIELD(center);
    TH_FIELD(friction);
    TH_FIELD(bounciness);
}

detail::ColliderState& Collider::State() { return binding_.Get(); }

Physics* Collider::World() const { return &binding_.SystemOf(*this); }

void Collider::OnEnable() { binding_.Enable(*this); }

void Collider::OnDisable() { binding_.Disable(*this); }

void Collider::OnDestroy() { binding_.Destroy(*this); }

glm::vec3 Collider::ClosestPoint(glm::vec3 world) const {
    const Entity& e = GetEntity();
    glm::vec3 scale = glm::abs(e.LossyScale());
    glm::quat rotation = e.Rotation();
    glm::vec3 origin = glm::vec3(e.LocalToWorld() * glm::vec4(center, 1));
    // Only position and rotation are undone. Scale stays in the lengths, which is why
    // ClosestPointLocal receives it separately.
    glm::vec3 local = glm::inverse(rotation) * (world - origin);
    return origin + rotation * ClosestPointLocal(local, scale);
}

Rigidbody* Collider::AttachedRigidbody() const { return GetEntity().GetComponentInParent<Rigidbody>(); }

int Collider::Layer() const { return GetEntity().Layer(); }

uint64_t Collider::CreationIndex() const { return binding_.Find() ? binding_.Find()->id : 0; }

void Collider::SetTrigger(bool trigger) {
    // Setting the same value again costs no rebuild.
    if (isTrigger == trigger) return;
    isTrigger = trigger;
    ShapeChanged();
}

void Collider::SetCenter(glm::vec3 localCenter) {
    center = localCenter;
    ShapeChanged();
}

void Collider::ShapeChanged() {
    // Until it is registered, a collider has no shape in the world to replace.
    if (binding_.Find() && binding_.Find()->registered) World()->GetImpl().MarkCollider(*this);
}

}  // namespace th
