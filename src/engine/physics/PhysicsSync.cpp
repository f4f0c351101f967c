// Physics: bringing bodies, colliders and joints into the world and keeping them placed.
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/Rigidbody.h"

namespace th {

// Turns marked components into Bullet objects and keeps entity and body poses in agreement. A
// collider either lends its shape to a body or gets an object of its own. A body leaves the world
// before its shape changes, which also drops its constraints and marks their joints. Bullet's pose
// of a body differs from its entity's by the principal transform, which placement, joints and
// write-back all apply. Between steps Interpolate shows blended poses, and RestoreStepPose puts
// the real ones back before physics reads the entities.
void Physics::Impl::Flush() {
    if (dirtyColliders.empty() && dirtyBodies.empty() && dirtyJoints.empty()) return;
    // Colliders decide which body they belong to, bodies then rebuild their shapes, joints last.
    while (!dirtyColliders.empty() || !dirtyBodies.empty() || !dirtyJoints.empty()) {
        // Taken out whole, because the work below marks further components. Those land in the
        // emptied member list and are handled later in this round or in the next.
        std::vector<Ref<Collider>> colliders = std::move(dirtyColliders);
        dirtyColliders.clear();
        for (auto& ref : colliders)
            if (Collider* c = ref.Get()) ResolveCollider(*c);
        std::vector<Ref<Rigidbody>> rbs = std::move(dirtyBodies);
        dirtyBodies.clear();
        for (auto& ref : rbs)
            if (Rigidbody* rb = ref.Get()) RebuildBody(*rb);
        std::vector<Ref<Joint>> js = std::move(dirtyJoints);
        dirtyJoints.clear();
        for (auto& ref : js)
            if (Joint* j = ref.Get()) RebuildJoint(*j);
    }
}

// Works out anew where the collider belongs, whatever it was before. SyncBeforeStep also calls it
// directly for colliders that are not marked.
void Physics::Impl::ResolveCollider(Collider& c) {
    auto& st = c.State();
    st.dirty = false;
    if (!st.registered) {
        RemoveOwnObject(c);
        return;
    }
    Rigidbody* owner = c.AttachedRigidbody();
    // A body being destroyed with its entity still shows up; the next one up takes over.
    while (owner && owner->State().destroyed) {
        Entity* up = owner->GetEntity().Parent();
        owner = up ? up->GetComponentInParent<Rigidbody>() : nullptr;
    }
    // Triggers and planes still follow the body above them, which is how reports reach it, but
    // they never become part of its shape.
    st.follows = owner;
    Rigidbody* rb = c.isTrigger || c.AlwaysStatic() ? nullptr : owner;
    // The old body is set up again without this collider; its shape would otherwise still hold it.
    if (st.body && st.body != rb) {
        Rigidbody* old = st.body;
        DetachBody(*old);
        EraseValue(old->State().colliders, &c);
        st.body = nullptr;
        MarkBody(*old);
    }
    // The object points at the shape replaced below, so it has to leave the world first.
    RemoveOwnObject(c);
    // Only colliders with an object of their own wait here; for the others RebuildBody checks the
    // body's placement.
    if (!rb && !Placeable(c.GetEntity())) {
        waitingColliders.emplace_back(&c);
        return;
    }
    if (st.body) DetachBody(*st.body);  // its shape is about to be replaced
    // Mirroring does not change the size, so a scale of -2 is stored as 2. SyncBeforeStep compares
    // in the same form.
    st.scale = glm::abs(c.GetEntity().LossyScale());
    st.shape.reset(c.CreateShape(st.scale));
    st.shape->setUserPointer(&c);
    if (rb) {
        st.object.reset();
        // A collider that stays with its body keeps its place in the list, which matters as the
        // first part sets friction and bounciness.
        if (!st.body) {
            rb->State().colliders.push_back(&c);
            st.body = rb;
        }
        MarkBody(*rb);
        return;
    }
    AddOwnObject(c);
}

void Physics::Impl::AddOwnObject(Collider& c) {
    auto& st = c.State();
    if (!st.object) st.object = std::make_unique<btCollisionObject>();
    btCollisionObject* o = st.object.get();
    o->setCollisionShape(st.shape.get());
    o->setUserPointer(&c);
    o->setUserIndex(kColliderObject);
    o->setFriction(c.friction);
    o->setRestitution(c.bounciness);
    o->setRollingFriction(0);
    // The object may be reused from an earlier role, so its old kind is cleared before the new one
    // is set.
    int flags = o->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                                           btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (c.isTrigger)
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_STATIC_OBJECT;
    else if (st.moving)
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    else
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    o->setCollisionFlags(flags);
    // Triggers and moving colliders are tested every step; resting static ones only against
    // awake bodies.
    o->forceActivationState(c.isTrigger || st.moving ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    // Placed before it is added, since the world computes its box on entry.
    PlaceOwnObject(c);
    NoticeListener(*o, ObjectFlags(c));
    // These filters let every pair through; layers are not expressed in Bullet's groups.
    world.addCollisionObject(o, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    st.inWorld = true;
    st.index = static_cast<int>(ownObjects.size());
    ownObjects.push_back(&c);
}

// Takes the object out of the world but keeps it for reuse. The last entry of ownObjects fills the
// gap, and -1 is written last in case that entry is c itself.
void Physics::Impl::RemoveOwnObject(Collider& c) {
    auto& st = c.State();
    if (!st.inWorld) return;
    world.removeCollisionObject(st.object.get());
    st.inWorld = false;
    Collider* last = ownObjects.back();
    ownObjects[st.index] = last;
    last->State().index = st.index;
    ownObjects.pop_back();
    st.index = -1;
}

void Physics::Impl::PlaceOwnObject(Collider& c) {
    auto& st = c.State();
    st.object->setWorldTransform(ColliderTransform(c));
    st.object->setInterpolationWorldTransform(st.object->getWorldTransform());
    st.placed = c.GetEntity().LocalToWorld();
    // Records after how many narrow phases the object was last placed.
    st.placedAt = dispatcher.narrowPhase;
}

// The Bullet body itself is kept with its velocity and sleep state, so a later RebuildBody can
// carry on from them.
void Physics::Impl::DetachBody(Rigidbody& rb) {
    auto& st = rb.State();
    if (!st.inWorld) return;
    // Constraints point at the body and have to go before it. Marking their joints has them made
    // again once the body is back.
    for (Joint* j : joints) {
        auto& js = j->State();
        if (js.constraint && (js.a == &rb || js.b == &rb)) {
            world.removeConstraint(js.constraint.get());
            js.constraint.reset();
            MarkJoint(*j);
        }
    }
    world.removeRigidBody(st.body.get());
    st.inWorld = false;
    writeOrderDirty = true;
}

// Sets up shape, mass and settings anew on the existing Bullet body if there is one. Callers may
// leave the body in the world, as it is detached here before anything changes.
void Physics::Impl::RebuildBody(Rigidbody& rb) {
    auto& st = rb.State();
    st.dirty = false;
    // The entity's transform is read below and must be the step's pose, not a blended one.
    RestoreStepPose(rb);
    st.interpolating = false;
    DetachBody(rb);
    if (!st.registered) return;
    Entity& e = rb.GetEntity();
    if (!Placeable(e)) {
        waitingBodies.emplace_back(&rb);
        return;
    }
    btTransform entityT = EntityTransform(e);
    btTransform entityInv = entityT.inverse();
    bool kinematic = rb.isKinematic;
    // Bullet takes a mass of zero as immovable, so only kinematic bodies get it. A dynamic body
    // weighs at least 0.0001, and a mass that is not finite counts as 1.
    float mass = kinematic ? 0.0f : std::isfinite(rb.mass) ? std::max(rb.mass, 1e-4f) : 1.0f;

    // The shape: the single collider's own, or a compound about the centre of mass.
    std::vector<Collider*> parts;
    for (Collider* c : st.colliders)
        if (c->State().registered && c->State().shape) parts.push_back(c);
    std::unique_ptr<btCollisionShape> ownShape;
    btCollisionShape* shape = nullptr;
    btVector3 inertia(0, 0, 0);
    btTransform principal = btTransform::getIdentity();
    if (parts.empty()) {
        ownShape = std::make_unique<btEmptyShape>();
        shape = ownShape.get();
        // A solid ball has 2/5 of mass times radius squared: 0.4 * 0.25 = 0.1 per unit of mass.
        inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a 0.5 m ball
    } else if (parts.size() == 1) {
        // With one part the body takes on the collider's own frame. A collider 1 above an
        // unrotated, unscaled entity gives a principal shifted up by 1.
        principal = entityInv * ColliderTransform(*parts[0]);
        shape = parts[0]->State().shape.get();
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    } else {
        std::vector<btTransform> local;
        std::vector<btScalar> masses;
        float totalVolume = 0;
        for (Collider* c : parts) {
            local.push_back(entityInv * ColliderTransform(*c));
            float v = c->Volume(c->State().scale);
            masses.push_back(v);
            totalVolume += v;
        }
        btCompoundShape gathered(false, static_cast<int>(parts.size()));
        for (size_t i = 0; i < parts.size(); ++i) {
            // Kept above zero for kinematic bodies too, as the centre of mass is found by dividing
            // by the total.
            float whole = std::max(mass, 1e-4f);
            // Mass is shared by volume: volumes of 1 and 3 with a mass of 8 get 2 and 6. Without
            // any volume the shares are equal.
            masses[i] = totalVolume > 0 ? whole * masses[i] / totalVolume : whole / static_cast<float>(parts.size());
            gathered.addChildShape(local[i], parts[i]->State().shape.get());
        }
        btVector3 principalInertia;
        // This first compound has its parts in the entity's frame and only serves to find the
        // principal axes; the one the body keeps has them moved into that new frame.
        gathered.calculatePrincipalAxisTransform(masses.data(), principal, principalInertia);
        auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(parts.size()));
        btTransform principalInv = principal.inverse();
        for (size_t i = 0; i < parts.size(); ++i)
            compound->addChildShape(principalInv * local[i], parts[i]->State().shape.get());
        if (mass > 0) inertia = principalInertia;
        ownShape = std::move(compound);
        shape = ownShape.get();
    }

    bool fresh = !st.everAdded || !st.body;
    if (!st.body) {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        st.body = std::make_unique<btRigidBody>(info);
        st.body->setUserPointer(&rb);
        st.body->setUserIndex(kBodyObject);
    } else {
        st.body->setCollisionShape(shape);
        st.body->setMassProps(mass, inertia);
    }
    // Assigned only now that the body has its new shape, because this frees the old one.
    st.ownShape = std::move(ownShape);
    st.principal = principal;
    btRigidBody* body = st.body.get();

    int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    // Otherwise adding the body would give it the world's gravity; ApplyBodySettings decides on it
    // instead.
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    // Bullet's own damping stays off because SyncBeforeStep applies the drag.
    body->setDamping(0, 0);
    body->setSleepingThresholds(kSleepLinear, kSleepAngular);
    // A Bullet body has one friction and one restitution, so the first part speaks for all of
    // them.
    Collider* first = parts.empty() ? nullptr : parts[0];
    body->setFriction(first ? first->friction : 0.6f);
    body->setRestitution(first ? first->bounciness : 0.0f);
    // Rolling resistance only for round parts: on boxes Bullet's rolling friction makes piles jitter.
    bool round = false;
    for (Collider* c : parts) {
        int type = c->State().shape->getShapeType();
        round = round || type == SPHERE_SHAPE_PROXYTYPE || type == CAPSULE_SHAPE_PROXYTYPE;
    }
    body->setRollingFriction(!kinematic && round ? kRollingFriction : 0.0f);
    body->setSpinningFriction(!kinematic && round ? kRollingFriction : 0.0f);

    btTransform t = entityT * principal;
    body->setWorldTransform(t);
    body->setInterpolationWorldTransform(t);
    // Needs the transform just set, as the tensor is in world axes.
    body->updateInertiaTensor();
    // A body moving more than a few centimetres in a step is swept, so fast falls and throws
    // stop at the surface they meet instead of sinking into it by a step's length.
    btVector3 aabbMin, aabbMax;
    shape->getAabb(btTransform::getIdentity(), aabbMin, aabbMax);
    btVector3 half = (aabbMax - aabbMin) * 0.5f;
    // Half extents of 0.5, 0.1 and 0.5 give 0.1, and so a swept sphere with a radius of 0.09,
    // which stays inside the shape's thinnest side.
    float thinnest = std::max(0.0f, std::min({half.x(), half.y(), half.z()}));
    bool swept = !kinematic && !parts.empty() && thinnest > 0;
    // A threshold of zero turns sweeping off, as for kinematic and empty bodies.
    body->setCcdMotionThreshold(swept ? std::min(kSweepAbove, thinnest) : 0.0f);
    body->setCcdSweptSphereRadius(swept ? thinnest * 0.9f : 0.0f);
    // Read before the state is forced further down, where it decides whether the body sleeps on.
    int previousState = body->getActivationState();
    // Any other rebuild keeps the velocity, so a change of shape or mass does not stop a moving
    // body.
    if (fresh || kinematic) {
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
    }
    body->setInterpolationLinearVelocity(body->getLinearVelocity());
    body->setInterpolationAngularVelocity(body->getAngularVelocity());

    NoticeListener(*body, ObjectFlags(rb));
    world.addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    st.inWorld = true;
    st.placed = e.LocalToWorld();
    st.depth = Depth(e);
    writeOrderDirty = true;
    ApplyBodySettings(rb);

    // A body asleep before the rebuild sleeps on, unless it lost its last solid collider:
    // nothing holds it up where it lay.
    if (kinematic) {
        body->forceActivationState(DISABLE_DEACTIVATION);
    } else if (fresh ? rb.startAsleep : previousState == ISLAND_SLEEPING && !parts.empty()) {
        body->setDeactivationTime(2);
        body->forceActivationState(ISLAND_SLEEPING);
    } else {
        body->forceActivationState(ACTIVE_TAG);
        body->setDeactivationTime(0);
    }
    // A body that enters asleep is thus not written back until it wakes.
    st.wasActive = body->isActive();
    st.everAdded = true;
    st.appliedKinematic = rb.isKinematic;
    st.appliedMass = rb.mass;
    // Joints are found through their components and not through a and b, which are null while a
    // joint waits for one of its bodies.
    for (Joint* j : joints) {
        Rigidbody* own = j->GetEntity().GetComponent<Rigidbody>();
        if (own == &rb || j->connectedBody.Get() == &rb) MarkJoint(*j);
    }
}

void Physics::Impl::ApplyBodySettings(Rigidbody& rb) {
    auto& st = rb.State();
    btRigidBody* body = st.body.get();
    if (!body) return;
    bool gravityOn = rb.useGravity && !rb.isKinematic;
    // Bullet turns this acceleration into a force by the body's mass, so the mass has to be set
    // before.
    body->setGravity(gravityOn ? ToBt(gravity) : btVector3(0, 0, 0));
    body->setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
    // The zero factor only stops new spin; spin the body already has is taken away here.
    if (rb.freezeRotation) body->setAngularVelocity(btVector3(0, 0, 0));
    st.appliedGravity = rb.useGravity;
    st.appliedFreeze = rb.freezeRotation;
}

void Physics::Impl::RebuildJoint(Joint& j) {
    auto& st = j.State();
    st.dirty = false;
    if (st.constraint) {
        world.removeConstraint(st.constraint.get());
        st.constraint.reset();
    }
    st.a = st.b = nullptr;
    if (!st.registered) return;
    Rigidbody* a = j.GetEntity().GetComponent<Rigidbody>();
    Rigidbody* b = j.connectedBody.Get();
    // Without both bodies in the world there is no constraint for now; RebuildBody marks the joint
    // when one of them enters. A missing b is allowed and ties a to the world.
    if (!a || a == b || !a->State().inWorld) return;
    if (b && !b->State().inWorld) return;
    // Taken once and kept, so a rebuild while the joint is bent does not make the bent pose the
    // new rest.
    if (!st.hasRest) {
        // The rest pose is the bodies' placement now: both frames coincide at the anchor.
        const Entity& ea = j.GetEntity();
        glm::vec3 origin = glm::vec3(ea.LocalToWorld() * glm::vec4(j.anchor, 1));
        glm::vec3 x = ea.Rotation() * (glm::length(j.axis) > 1e-6f ? glm::normalize(j.axis) : glm::vec3(0, 1, 0));
        btVector3 bx = ToBt(glm::normalize(x)), by, bz;
        btPlaneSpace1(bx, by, bz);
        // The constructor takes rows, so this order makes the three axes the columns.
        btMatrix3x3 basis(bx.x(), by.x(), bz.x(), bx.y(), by.y(), bz.y(), bx.z(), by.z(), bz.z());
        btTransform worldFrame(basis, ToBt(origin));
        st.restA = EntityTransform(ea).inverse() * worldFrame;
        st.restB = b ? EntityTransform(b->GetEntity()).inverse() * worldFrame : worldFrame;
        st.hasRest = true;
    }
    // Rest frames are relative to the entities. The principal transform changes with a body's
    // shape, so the frames Bullet needs are worked out at each rebuild.
    btTransform frameA = a->State().principal.inverse() * st.restA;
    btTransform frameB = b ? b->State().principal.inverse() * st.restB : st.restB;
    st.constraint.reset(j.CreateConstraint(*a->State().body, b ? b->State().body.get() : nullptr, frameA, frameB));
    if (!st.constraint) return;
    // The second argument turns off collisions between the two linked bodies.
    world.addConstraint(st.constraint.get(), !j.enableCollision);
    st.a = a;
    st.b = b;
}

// Moves the entity and its body at once; a null position or rotation leaves that part as it is.
void Physics::Impl::TeleportBody(Rigidbody& rb, const glm::vec3* position, const glm::quat* rotation) {
    auto& st = rb.State();
    Entity& e = rb.GetEntity();
    RestoreStepPose(rb);
    if (position) e.SetPosition(*position);
    if (rotation) e.SetRotation(*rotation);
    // The entity alone is enough here, as RebuildBody reads the pose from it.
    if (!st.inWorld) return;
    btTransform t = EntityTransform(e) * st.principal;
    st.body->setWorldTransform(t);
    // Setting both poses keeps the jump from being taken for motion.
    st.body->setInterpolationWorldTransform(t);
    world.updateSingleAabb(st.body.get());
    // Keeps the next SyncBeforeStep from seeing this as another move.
    st.placed = e.LocalToWorld();
    if (st.interpolating) ResetInterpolation(rb, position != nullptr, rotation != nullptr);
}

// Puts back the step's pose only where the entity still holds exactly the shown value; if code
// changed it since, that change stays. Position and rotation are judged separately.
void Physics::Impl::RestoreStepPose(Rigidbody& rb) {
    auto& st = rb.State();
    Entity& e = rb.GetEntity();
    if (st.shownPosition && e.LocalPosition() == st.shownLocalPosition) e.SetLocalPosition(st.stepLocalPosition);
    if (st.shownRotation && e.LocalRotation() == st.shownLocalRotation) e.SetLocalRotation(st.stepLocalRotation);
    st.shownPosition = st.shownRotation = false;
}

void Physics::Impl::ResetInterpolation(Rigidbody& rb, bool position, bool rotation) {
    auto& st = rb.State();
    const Entity& e = rb.GetEntity();
    // Equal start and end make the blend stand still, so the entity does not glide across a jump.
    // When blending is just beginning, both parts are set whatever the arguments.
    if (position || !st.interpolating) st.previousPosition = st.position = e.Position();
    if (rotation || !st.interpolating) st.previousRotation = st.rotation = e.Rotation();
    st.stepLocalPosition = e.LocalPosition();
    st.stepLocalRotation = e.LocalRotation();
    st.shownPosition = st.shownRotation = false;
    st.interpolating = true;
}

// Shows each body between its last two step poses: from x = 2 to x = 3 an alpha of 0.25 gives
// 2.25. The parents-first order matters because the poses are set in world space.
void Physics::Impl::Interpolate(float alpha) {
    RefreshWriteOrder();
    for (Rigidbody* rb : writeOrder) {
        auto& st = rb->State();
        if (!st.interpolating || !rb->interpolate || rb->isKinematic || st.dirty) continue;
        Entity& e = rb->GetEntity();
        // Only where the entity still holds what physics put there: a move by code since wins.
        if (e.LocalPosition() == (st.shownPosition ? st.shownLocalPosition : st.stepLocalPosition)) {
            e.SetPosition(glm::mix(st.previousPosition, st.position, alpha));
            // Read back instead of computed, because the later comparisons are exact and the
            // conversion to local space may round.
            st.shownLocalPosition = e.LocalPosition();
            st.shownPosition = true;
        }
        if (e.LocalRotation() == (st.shownRotation ? st.shownLocalRotation : st.stepLocalRotation)) {
            e.SetRotation(glm::normalize(glm::slerp(st.previousRotation, st.rotation, alpha)));
            st.shownLocalRotation = e.LocalRotation();
            st.shownRotation = true;
        }
    }
}

}  // namespace th
