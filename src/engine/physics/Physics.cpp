// The physics system's surface and the Bullet world's set-up.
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

// ---------------------------------------------------------------------------------------------
// Physics

Physics::Physics() : impl_(std::make_unique<Impl>()) {}
Physics::~Physics() = default;

void Physics::Run(Scene&, float dt) { impl_->Step(dt); }

void Physics::AfterFixedSteps(Scene& scene) { impl_->Interpolate(scene.FixedStepAlpha()); }

void Physics::OnSceneClearing(Scene&) { impl_->DropPairs(); }

void Physics::OnSceneCleared(Scene&) {
    impl_->overlaps.clear();
    impl_->touching.Clear();
    impl_->dirtyBodies.clear();
    impl_->dirtyColliders.clear();
    impl_->dirtyJoints.clear();
    impl_->waitingBodies.clear();
    impl_->waitingColliders.clear();
}

bool Physics::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, int layerMask, RaycastHit* hit,
                      bool hitTriggers) {
    return impl_->Raycast(origin, direction, maxDistance, layerMask, hit, hitTriggers);
}

int Physics::OverlapSphere(glm::vec3 center, float radius, int layerMask, std::vector<Collider*>& hits,
                           bool hitTriggers) {
    return impl_->OverlapSphere(center, radius, layerMask, hits, hitTriggers);
}

glm::vec3 Physics::Gravity() const { return impl_->gravity; }

void Physics::SetGravity(glm::vec3 gravity) {
    impl_->gravity = gravity;
    impl_->world.setGravity(ToBt(gravity));
    // Bullet's own setGravity hands the new value only to bodies that are awake and have not opted
    // out of world gravity, so the settings are applied again to each registered body.
    for (Rigidbody* rb : impl_->bodies) impl_->ApplyBodySettings(*rb);
}

void Physics::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    if (layerA < 0 || layerA >= 32 || layerB < 0 || layerB >= 32) return;
    if (ignore) {
        // Both rows are kept in step, so ShouldPair can look up one row whichever way round a pair
        // comes. Ignoring layers 2 and 5 sets bit 5 in row 2 and bit 2 in row 5.
        impl_->ignoredLayers[layerA] |= 1u << layerB;
        impl_->ignoredLayers[layerB] |= 1u << layerA;
    } else {
        impl_->ignoredLayers[layerA] &= ~(1u << layerB);
        impl_->ignoredLayers[layerB] &= ~(1u << layerA);
    }
}

bool Physics::GetIgnoreLayerCollision(int layerA, int layerB) const {
    if (layerA < 0 || layerA >= 32 || layerB < 0 || layerB >= 32) return false;
    return (impl_->ignoredLayers[layerA] >> layerB) & 1u;
}

void Physics::Flush() { impl_->Flush(); }

int Physics::BodyCount() const {
    int n = 0;
    // The list can also hold bodies that have not joined the world, so each one's state is asked.
    for (Rigidbody* rb : impl_->bodies) n += rb->State().inWorld ? 1 : 0;
    return n;
}

int Physics::CollisionObjectCount() const { return impl_->world.getNumCollisionObjects(); }

// ---------------------------------------------------------------------------------------------
// World set-up

Physics::Impl::Impl() {
    dispatcher.impl = this;
    dispatcher.setNearCallback(NearCallback);
    world.setGravity(ToBt(gravity));
    // Static objects are re-boxed by hand when they move; only active ones every step.
    world.setForceUpdateAllAabbs(false);
    filter.impl = this;
    world.getPairCache()->setOverlapFilterCallback(&filter);
}

// Constraints refer to bodies and therefore go first. Both loops run from the end because each
// removal shrinks the array being walked.
Physics::Impl::~Impl() {
    // Components normally leave before the world goes; whatever is left is taken out here.
    for (int i = world.getNumConstraints() - 1; i >= 0; --i) world.removeConstraint(world.getConstraint(i));
    for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i)
        world.removeCollisionObject(world.getCollisionObjectArray()[i]);
}

// Refreshes the broad-phase boxes of active objects that have a shape. Dynamic ones are re-boxed
// on each call, static and kinematic ones only after their update revision has changed. Bullet
// raises that revision in setWorldTransform, but not when the transform is written through the
// reference from getWorldTransform.
void Physics::Impl::World::updateAabbs() {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* o = m_collisionObjects[i];
        if (!o->isActive() || o->getCollisionShape()->getShapeType() == EMPTY_SHAPE_PROXYTYPE) continue;
        if (o->isStaticOrKinematicObject()) {
            // User index 2 holds the placement revision the box was made for.
            if (o->getUserIndex2() == o->getUpdateRevisionInternal()) continue;
            o->setUserIndex2(o->getUpdateRevisionInternal());
        }
        updateSingleAabb(o);
    }
}

// Once this callback is set, Bullet's pair cache asks it instead of comparing the proxies' group
// and mask bits.
bool Physics::Impl::Filter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
    return impl->ShouldPair(static_cast<const btCollisionObject*>(a->m_clientObject),
                            static_cast<const btCollisionObject*>(b->m_clientObject));
}

namespace {
struct Side {
    const Collider* collider = nullptr;  // own object's collider
    const Rigidbody* body = nullptr;     // the body the object belongs to or follows
    bool trigger = false;
    bool dynamic = false;
    bool fixed = false;  // static and never moved
    bool hears = false;  // takes trigger reports
    bool empty = false;  // no shape: a body whose colliders are all triggers
};

// Reads what ShouldPair needs from the object's user indices and pointer. An object that is
// neither a body nor a collider keeps null pointers and counts as layer 0.
Side Classify(const btCollisionObject* o) {
    Side s;
    s.hears = o->getUserIndex3() & kHearsTriggers;
    s.empty = o->getCollisionShape()->getShapeType() == EMPTY_SHAPE_PROXYTYPE;
    if (o->getUserIndex() == kBodyObject) {
        s.body = static_cast<const Rigidbody*>(o->getUserPointer());
        s.dynamic = !o->isStaticOrKinematicObject();
    } else if (o->getUserIndex() == kColliderObject) {
        auto* c = static_cast<Collider*>(o->getUserPointer());
        s.collider = c;
        s.trigger = c->isTrigger;
        s.fixed = !s.trigger && !c->State().moving;
        s.body = c->State().follows.Get();
    }
    return s;
}
}  // namespace

// Gives the same answer for (a, b) and (b, a). A kinematic body against an unmoved static collider
// is refused, since neither is dynamic and one is fixed; two kinematic bodies pass that test
// because fixed is set for collider objects alone. A trigger pair needs just one side that hears
// triggers.
bool Physics::Impl::ShouldPair(const btCollisionObject* a, const btCollisionObject* b) const {
    Side sa = Classify(a), sb = Classify(b);
    if (sa.empty || sb.empty) return false;
    // Without a dynamic side only two moving colliders meet: kinematic bodies and moved
    // colliders pass through the static scenery unreported.
    if (!sa.trigger && !sb.trigger && !sa.dynamic && !sb.dynamic && (sa.fixed || sb.fixed)) return false;
    // A trigger pushes nothing: its pairs exist for the reports alone.
    if ((sa.trigger || sb.trigger) && !sa.hears && !sb.hears) return false;
    auto layerOf = [](const Side& s) {
        if (s.collider) return s.collider->Layer();
        return s.body ? s.body->GetEntity().Layer() : 0;
    };
    int la = layerOf(sa), lb = layerOf(sb);
    // The range checks guard both the array index and the shift; a layer outside 0..31 is not
    // subject to ignoring.
    if (la >= 0 && la < 32 && lb >= 0 && lb < 32 && ((ignoredLayers[la] >> lb) & 1u)) return false;
    // Volumes of one body never report against each other.
    if (sa.body && sa.body == sb.body) return false;
    return true;
}

namespace {
int FlagsOf(unsigned heard) {
    return (heard & (kTriggerEnterCallback | kTriggerStayCallback) ? kHearsTriggers : 0) |
           (heard & kCollisionEnterCallback ? kHearsContacts : 0);
}
}  // namespace

// Reports go to the collider's entity and to that of the body it follows, so a listener on either
// one sets the flag.
int ObjectFlags(Collider& c) {
    unsigned heard = c.GetEntity().ListenedCallbacks();
    if (const Rigidbody* rb = c.State().follows.Get()) heard |= rb->GetEntity().ListenedCallbacks();
    return FlagsOf(heard) | (c.isTrigger ? kTriggerSide : 0);
}

int ObjectFlags(Rigidbody& rb) {
    unsigned heard = rb.GetEntity().ListenedCallbacks();
    // The body's object stands for its colliders, so listeners on their entities count as well as
    // those on its own.
    for (Collider* c : rb.State().colliders) heard |= c->GetEntity().ListenedCallbacks();
    return FlagsOf(heard);
}

void Physics::Impl::NoticeListener(btCollisionObject& object, int flags) {
    int old = object.getUserIndex3();
    if (old == flags) return;
    // The flags must be stored before the refresh, because ShouldPair reads them from the object
    // while the new proxy searches for pairs. Only a newly gained trigger bit needs this: pairs
    // refused earlier have to be offered again. An object outside the broad phase is searched for
    // when it joins.
    object.setUserIndex3(flags);
    // About once per object, if ever: a component taking trigger reports was added.
    if ((flags & ~old & kHearsTriggers) && object.getBroadphaseHandle()) world.refreshBroadphaseProxy(&object);
}

// An own collider object carries its collider in the user pointer. A body object carries the
// Rigidbody there, so its collider is taken from the user pointer of the shape, or of the child
// shape in a compound.
Collider* Physics::Impl::ColliderAt(const btCollisionObject* object, int childIndex) const {
    if (object->getUserIndex() == kColliderObject) return static_cast<Collider*>(object->getUserPointer());
    if (object->getUserIndex() != kBodyObject) return nullptr;
    const btCollisionShape* shape = object->getCollisionShape();
    if (shape->isCompound()) {
        auto* compound = static_cast<const btCompoundShape*>(shape);
        int n = compound->getNumChildShapes();
        if (n == 0) return nullptr;
        // An index outside the compound, such as -1, falls back to the first child, so the caller
        // still gets one of the body's colliders.
        if (childIndex < 0 || childIndex >= n) childIndex = 0;
        return static_cast<Collider*>(compound->getChildShape(childIndex)->getUserPointer());
    }
    return static_cast<Collider*>(shape->getUserPointer());
}

// Null for an own collider object, even when that collider follows a body.
Rigidbody* Physics::Impl::BodyOf(const btCollisionObject* object) const {
    return object->getUserIndex() == kBodyObject ? static_cast<Rigidbody*>(object->getUserPointer()) : nullptr;
}

}  // namespace th
