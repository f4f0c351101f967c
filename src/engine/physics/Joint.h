#pragma once
#include <memory>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/SystemBinding.h"
#include "engine/core/Ref.h"

class btRigidBody;
class btTransform;
class btTypedConstraint;

namespace th {

class Physics;
class Rigidbody;
namespace detail {
struct JointState;
}  // namespace detail

// Base of the joints between the Rigidbody on this entity and `connectedBody` (none: the joint
// holds the body to its place in the world). The joint's rest pose is the two bodies' placement
// when it is first created; the pair does not collide with each other. The Bullet constraint
// exists while both bodies are in the world; it is made at the next step after OnEnable, removed
// in OnDisable and freed in OnDestroy.
class Joint : public Component {
public:
    static constexpr const char* kTypeName = "Joint";  // for Ref<Joint>

    Ref<Rigidbody> connectedBody;
    glm::vec3 anchor{0};     // joint point, local to this entity
    glm::vec3 axis{0, 1, 0};  // main axis, local to this entity (hinge axis, twist axis)
    bool enableCollision = false;  // let the two bodies collide

    Joint();
    Joint(const Joint& other);
    ~Joint() override;

    void Visit(FieldVisitor& visitor) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // The constraint between a and b (b null: the world) with frames in each body's own frame,
    // the main axis along each frame's x. Owned by the caller.
    virtual btTypedConstraint* CreateConstraint(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                const btTransform& frameB) const = 0;

    detail::JointState& State();

private:
    Physics* World() const;
    SystemBinding<Physics, detail::JointState> binding_;
};

}  // namespace th
