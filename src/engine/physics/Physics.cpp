#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {
// Two solid colliders touch when their surfaces are this close; once touching they stay so
// while Bullet keeps their contact (about 2 cm), so resting bodies do not report again.
constexpr float kTouchDistance = 0.005f;
constexpr float kMaxRayDistance = 1e5f;
// So round bodies come to rest instead of rolling on for ever.
constexpr float kRollingFriction = 0.03f;
constexpr float kSweepAbove = 0.04f;  // m per step
constexpr float kSleepLinear = 0.5f;   // m/s
constexpr float kSleepAngular = 0.8f;  // rad/s

bool Finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// Bullet must never see a NaN: an entity placed at one (bad data) is held where it was.
bool Placeable(const Entity& e) {
    if (Finite(e.LocalToWorld())) return true;
    Log::Warning("physics: " + e.Path() + " has a placement that is not a number; its collider stays where it was");
    return false;
}

btTransform EntityTransform(const Entity& e) {
    if (!Finite(e.LocalToWorld())) return btTransform::getIdentity();
    return btTransform(ToBt(glm::normalize(e.Rotation())), ToBt(e.Position()));
}

// The collider's own frame: origin at its centre, axes of its entity.
btTransform ColliderTransform(const Collider& c) {
    const Entity& e = c.GetEntity();
    if (!Finite(e.LocalToWorld())) return btTransform::getIdentity();
    glm::quat rotation = glm::normalize(e.Rotation());
    glm::vec3 origin = glm::vec3(e.LocalToWorld() * glm::vec4(c.center, 1)) + rotation * c.ShapeOffset();
    if (!std::isfinite(origin.x + origin.y + origin.z)) origin = e.Position();
    return btTransform(ToBt(rotation), ToBt(origin));
}

// Bitwise, so a placement that is not a number compares equal to itself and is reported once.
bool Same(const glm::mat4& a, const glm::mat4& b) { return std::memcmp(&a, &b, sizeof(glm::mat4)) == 0; }

int Depth(const Entity& e) {
    int depth = 0;
    for (const Entity* p = e.Parent(); p; p = p->Parent()) ++depth;
    return depth;
}

template <class T>
void EraseValue(std::vector<T>& v, const T& value) {
    auto it = std::find(v.begin(), v.end(), value);
    if (it != v.end()) v.erase(it);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Physics

Physics::Physics() : impl_(std::make_unique<Impl>()) {}
Physics::~Physics() = default;

void Physics::Run(Scene&, float dt) { impl_->Step(dt); }

void Physics::AfterFixedSteps(Scene& scene) { impl_->Interpolate(scene.FixedStepAlpha()); }

void Physics::OnSceneCleared(Scene&) {
    impl_->overlaps.Clear();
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

glm::vec3 Physics::Gravity() const { return impl_->gravity; }

void Physics::SetGravity(glm::vec3 gravity) {
    impl_->gravity = gravity;
    impl_->world.setGravity(ToBt(gravity));
    for (Rigidbody* rb : impl_->bodies) impl_->ApplyBodySettings(*rb);
}

void Physics::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    if (layerA < 0 || layerA >= 32 || layerB < 0 || layerB >= 32) return;
    if (ignore) {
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
    for (Rigidbody* rb : impl_->bodies) n += rb->State().inWorld ? 1 : 0;
    return n;
}

int Physics::CollisionObjectCount() const { return impl_->world.getNumCollisionObjects(); }

// ---------------------------------------------------------------------------------------------
// World set-up

namespace {
// The narrow phase of a pair is a pure function of the two shapes and their placements. Own
// objects (triggers, static and moved colliders) change only through PlaceOwnObject or a new
// object, and a new object means new pairs; so a pair of two own objects that has been tested
// and stayed in place since keeps its contacts as they are. Every such pair has a side awake
// (triggers and moved colliders never sleep, two resting static colliders never pair), so
// each of its placements met a test. Pairs with a body are tested every step.
void SkipStillPairs(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (pair.m_algorithm && a->getUserIndex() == kColliderObject && b->getUserIndex() == kColliderObject) {
        uint64_t now = static_cast<Physics::Impl::Dispatcher&>(dispatcher).narrowPhase;
        if (static_cast<Collider*>(a->getUserPointer())->State().placedAt < now &&
            static_cast<Collider*>(b->getUserPointer())->State().placedAt < now)
            return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}
}  // namespace

Physics::Impl::Impl() {
    dispatcher.setNearCallback(SkipStillPairs);
    world.setGravity(ToBt(gravity));
    // Static objects are re-boxed by hand when they move; only active ones every step.
    world.setForceUpdateAllAabbs(false);
    filter.impl = this;
    world.getPairCache()->setOverlapFilterCallback(&filter);
}

Physics::Impl::~Impl() {
    // Components normally leave before the world goes; whatever is left is taken out here.
    for (int i = world.getNumConstraints() - 1; i >= 0; --i) world.removeConstraint(world.getConstraint(i));
    for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i)
        world.removeCollisionObject(world.getCollisionObjectArray()[i]);
}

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
};

Side Classify(const btCollisionObject* o) {
    Side s;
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

bool Physics::Impl::ShouldPair(const btCollisionObject* a, const btCollisionObject* b) const {
    Side sa = Classify(a), sb = Classify(b);
    if (!sa.trigger && !sb.trigger) {
        // Without a dynamic side only two moving colliders meet: kinematic bodies and moved
        // colliders pass through the static scenery unreported.
        if (!sa.dynamic && !sb.dynamic && (sa.fixed || sb.fixed)) return false;
        auto layerOf = [](const Side& s) {
            if (s.collider) return s.collider->Layer();
            return s.body ? s.body->GetEntity().Layer() : 0;
        };
        int la = layerOf(sa), lb = layerOf(sb);
        if (la >= 0 && la < 32 && lb >= 0 && lb < 32 && ((ignoredLayers[la] >> lb) & 1u)) return false;
    }
    // Volumes of one body never report against each other.
    if (sa.body && sa.body == sb.body) return false;
    return true;
}

Collider* Physics::Impl::ColliderAt(const btCollisionObject* object, int childIndex) const {
    if (object->getUserIndex() == kColliderObject) return static_cast<Collider*>(object->getUserPointer());
    if (object->getUserIndex() != kBodyObject) return nullptr;
    const btCollisionShape* shape = object->getCollisionShape();
    if (shape->isCompound()) {
        auto* compound = static_cast<const btCompoundShape*>(shape);
        int n = compound->getNumChildShapes();
        if (n == 0) return nullptr;
        if (childIndex < 0 || childIndex >= n) childIndex = 0;
        return static_cast<Collider*>(compound->getChildShape(childIndex)->getUserPointer());
    }
    return static_cast<Collider*>(shape->getUserPointer());
}

Rigidbody* Physics::Impl::BodyOf(const btCollisionObject* object) const {
    return object->getUserIndex() == kBodyObject ? static_cast<Rigidbody*>(object->getUserPointer()) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Registration

void Physics::Impl::MarkBody(Rigidbody& rb) {
    auto& st = rb.State();
    if (st.dirty) return;
    st.dirty = true;
    dirtyBodies.emplace_back(&rb);
}

void Physics::Impl::MarkCollider(Collider& c) {
    auto& st = c.State();
    if (st.dirty) return;
    st.dirty = true;
    dirtyColliders.emplace_back(&c);
}

void Physics::Impl::MarkJoint(Joint& j) {
    auto& st = j.State();
    if (st.dirty) return;
    st.dirty = true;
    dirtyJoints.emplace_back(&j);
}

void Physics::Impl::AddBody(Rigidbody& rb) {
    auto& st = rb.State();
    if (st.registered) return;
    st.registered = true;
    st.everAdded = false;
    st.index = static_cast<int>(bodies.size());
    bodies.push_back(&rb);
    MarkBody(rb);
    // Colliders below it that were static, or belonged to a body further up, join it.
    std::vector<Collider*> below;
    rb.GetEntity().GetComponentsInChildren(below);
    for (Collider* c : below)
        if (c->State().registered) MarkCollider(*c);
}

void Physics::Impl::RemoveBody(Rigidbody& rb) {
    auto& st = rb.State();
    if (!st.registered) return;
    st.registered = false;
    Rigidbody* last = bodies.back();
    bodies[st.index] = last;
    last->State().index = st.index;
    bodies.pop_back();
    st.index = -1;
    RestoreStepPose(rb);
    st.interpolating = false;
    DetachBody(rb);
    for (Collider* c : st.colliders) {
        c->State().body = nullptr;
        MarkCollider(*c);
    }
    st.colliders.clear();
    writeOrderDirty = true;
}

void Physics::Impl::DestroyBody(Rigidbody& rb) {
    RemoveBody(rb);
    auto& st = rb.State();
    st.destroyed = true;
    DetachBody(rb);
    for (Joint* j : joints) {
        auto& js = j->State();
        if (js.a == &rb || js.b == &rb) MarkJoint(*j);
    }
    st.body.reset();
    st.ownShape.reset();
}

void Physics::Impl::AddCollider(Collider& c) {
    auto& st = c.State();
    if (st.registered) return;
    if (st.id == 0) st.id = nextColliderId++;
    st.registered = true;
    st.moving = false;
    MarkCollider(c);
}

void Physics::Impl::RemoveCollider(Collider& c) {
    auto& st = c.State();
    if (!st.registered) return;
    st.registered = false;
    ForgetPairs(st.id);
    RemoveOwnObject(c);
    if (Rigidbody* rb = st.body) {
        DetachBody(*rb);
        EraseValue(rb->State().colliders, &c);
        st.body = nullptr;
        MarkBody(*rb);
    }
}

void Physics::Impl::DestroyCollider(Collider& c) {
    RemoveCollider(c);
    auto& st = c.State();
    RemoveOwnObject(c);
    st.object.reset();
    st.shape.reset();
}

void Physics::Impl::AddJoint(Joint& j) {
    auto& st = j.State();
    if (st.registered) return;
    st.registered = true;
    joints.push_back(&j);
    MarkJoint(j);
}

void Physics::Impl::RemoveJoint(Joint& j) {
    auto& st = j.State();
    if (!st.registered) return;
    st.registered = false;
    EraseValue(joints, &j);
    if (st.constraint) {
        world.removeConstraint(st.constraint.get());
        st.constraint.reset();
    }
    st.a = st.b = nullptr;
}

void Physics::Impl::DestroyJoint(Joint& j) {
    RemoveJoint(j);
    j.State().constraint.reset();
}

void Physics::Impl::ForgetPairs(uint64_t id) {
    auto involves = [id](const PairKey& k) { return k.low == id || k.high == id; };
    overlaps.EraseIf(involves);
    touching.EraseIf(involves);
}

// ---------------------------------------------------------------------------------------------
// Bringing components into the world

void Physics::Impl::Flush() {
    if (dirtyColliders.empty() && dirtyBodies.empty() && dirtyJoints.empty()) return;
    // Colliders decide which body they belong to, bodies then rebuild their shapes, joints last.
    while (!dirtyColliders.empty() || !dirtyBodies.empty() || !dirtyJoints.empty()) {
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
    st.follows = owner;
    Rigidbody* rb = c.isTrigger || c.AlwaysStatic() ? nullptr : owner;
    if (st.body && st.body != rb) {
        Rigidbody* old = st.body;
        DetachBody(*old);
        EraseValue(old->State().colliders, &c);
        st.body = nullptr;
        MarkBody(*old);
    }
    RemoveOwnObject(c);
    if (!rb && !Placeable(c.GetEntity())) {
        waitingColliders.emplace_back(&c);
        return;
    }
    if (st.body) DetachBody(*st.body);  // its shape is about to be replaced
    st.scale = glm::abs(c.GetEntity().LossyScale());
    st.shape.reset(c.CreateShape(st.scale));
    st.shape->setUserPointer(&c);
    if (rb) {
        st.object.reset();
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
    PlaceOwnObject(c);
    world.addCollisionObject(o, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    st.inWorld = true;
    st.index = static_cast<int>(ownObjects.size());
    ownObjects.push_back(&c);
}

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
    st.placedAt = dispatcher.narrowPhase;
}

void Physics::Impl::DetachBody(Rigidbody& rb) {
    auto& st = rb.State();
    if (!st.inWorld) return;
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

void Physics::Impl::RebuildBody(Rigidbody& rb) {
    auto& st = rb.State();
    st.dirty = false;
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
        inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a 0.5 m ball
    } else if (parts.size() == 1) {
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
            float whole = std::max(mass, 1e-4f);
            masses[i] = totalVolume > 0 ? whole * masses[i] / totalVolume : whole / static_cast<float>(parts.size());
            gathered.addChildShape(local[i], parts[i]->State().shape.get());
        }
        btVector3 principalInertia;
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
    st.ownShape = std::move(ownShape);
    st.principal = principal;
    btRigidBody* body = st.body.get();

    int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setDamping(0, 0);
    body->setSleepingThresholds(kSleepLinear, kSleepAngular);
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
    body->updateInertiaTensor();
    // A body moving more than a few centimetres in a step is swept, so fast falls and throws
    // stop at the surface they meet instead of sinking into it by a step's length.
    btVector3 aabbMin, aabbMax;
    shape->getAabb(btTransform::getIdentity(), aabbMin, aabbMax);
    btVector3 half = (aabbMax - aabbMin) * 0.5f;
    float thinnest = std::max(0.0f, std::min({half.x(), half.y(), half.z()}));
    bool swept = !kinematic && !parts.empty() && thinnest > 0;
    body->setCcdMotionThreshold(swept ? std::min(kSweepAbove, thinnest) : 0.0f);
    body->setCcdSweptSphereRadius(swept ? thinnest * 0.9f : 0.0f);
    int previousState = body->getActivationState();
    if (fresh || kinematic) {
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
    }
    body->setInterpolationLinearVelocity(body->getLinearVelocity());
    body->setInterpolationAngularVelocity(body->getAngularVelocity());

    world.addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    st.inWorld = true;
    st.placed = e.LocalToWorld();
    st.depth = Depth(e);
    writeOrderDirty = true;
    ApplyBodySettings(rb);

    if (kinematic) {
        body->forceActivationState(DISABLE_DEACTIVATION);
    } else if (fresh ? rb.startAsleep : previousState == ISLAND_SLEEPING) {
        body->setDeactivationTime(2);
        body->forceActivationState(ISLAND_SLEEPING);
    } else {
        body->forceActivationState(ACTIVE_TAG);
        body->setDeactivationTime(0);
    }
    st.wasActive = body->isActive();
    st.everAdded = true;
    st.appliedKinematic = rb.isKinematic;
    st.appliedMass = rb.mass;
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
    body->setGravity(gravityOn ? ToBt(gravity) : btVector3(0, 0, 0));
    body->setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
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
    if (!a || a == b || !a->State().inWorld) return;
    if (b && !b->State().inWorld) return;
    if (!st.hasRest) {
        // The rest pose is the bodies' placement now: both frames coincide at the anchor.
        const Entity& ea = j.GetEntity();
        glm::vec3 origin = glm::vec3(ea.LocalToWorld() * glm::vec4(j.anchor, 1));
        glm::vec3 x = ea.Rotation() * (glm::length(j.axis) > 1e-6f ? glm::normalize(j.axis) : glm::vec3(0, 1, 0));
        btVector3 bx = ToBt(glm::normalize(x)), by, bz;
        btPlaneSpace1(bx, by, bz);
        btMatrix3x3 basis(bx.x(), by.x(), bz.x(), bx.y(), by.y(), bz.y(), bx.z(), by.z(), bz.z());
        btTransform worldFrame(basis, ToBt(origin));
        st.restA = EntityTransform(ea).inverse() * worldFrame;
        st.restB = b ? EntityTransform(b->GetEntity()).inverse() * worldFrame : worldFrame;
        st.hasRest = true;
    }
    btTransform frameA = a->State().principal.inverse() * st.restA;
    btTransform frameB = b ? b->State().principal.inverse() * st.restB : st.restB;
    st.constraint.reset(j.CreateConstraint(*a->State().body, b ? b->State().body.get() : nullptr, frameA, frameB));
    if (!st.constraint) return;
    world.addConstraint(st.constraint.get(), !j.enableCollision);
    st.a = a;
    st.b = b;
}

void Physics::Impl::TeleportBody(Rigidbody& rb, const glm::vec3* position, const glm::quat* rotation) {
    auto& st = rb.State();
    Entity& e = rb.GetEntity();
    RestoreStepPose(rb);
    if (position) e.SetPosition(*position);
    if (rotation) e.SetRotation(*rotation);
    if (!st.inWorld) return;
    btTransform t = EntityTransform(e) * st.principal;
    st.body->setWorldTransform(t);
    st.body->setInterpolationWorldTransform(t);
    world.updateSingleAabb(st.body.get());
    st.placed = e.LocalToWorld();
    if (st.interpolating) ResetInterpolation(rb, position != nullptr, rotation != nullptr);
}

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
    if (position || !st.interpolating) st.previousPosition = st.position = e.Position();
    if (rotation || !st.interpolating) st.previousRotation = st.rotation = e.Rotation();
    st.stepLocalPosition = e.LocalPosition();
    st.stepLocalRotation = e.LocalRotation();
    st.shownPosition = st.shownRotation = false;
    st.interpolating = true;
}

void Physics::Impl::Interpolate(float alpha) {
    RefreshWriteOrder();
    for (Rigidbody* rb : writeOrder) {
        auto& st = rb->State();
        if (!st.interpolating || !rb->interpolate || rb->isKinematic || st.dirty) continue;
        Entity& e = rb->GetEntity();
        // Only where the entity still holds what physics put there: a move by code since wins.
        if (e.LocalPosition() == (st.shownPosition ? st.shownLocalPosition : st.stepLocalPosition)) {
            e.SetPosition(glm::mix(st.previousPosition, st.position, alpha));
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

// ---------------------------------------------------------------------------------------------
// The step

void Physics::Impl::Step(float dt) {
    SyncBeforeStep(dt);
    if (dt > 0) {
        world.stepSimulation(dt, 0, dt);
        ++dispatcher.narrowPhase;
    }
    WriteBackPoses();
    Report();
}

void Physics::Impl::SyncBeforeStep(float dt) {
    // Fields written directly since the last step.
    for (Rigidbody* rb : bodies) {
        auto& st = rb->State();
        if (!st.inWorld) continue;
        if (rb->isKinematic != st.appliedKinematic || std::memcmp(&rb->mass, &st.appliedMass, sizeof(float)) != 0)
            MarkBody(*rb);
        else if (rb->useGravity != st.appliedGravity || rb->freezeRotation != st.appliedFreeze)
            ApplyBodySettings(*rb);
    }
    // Those held out for a placement that was not a number come in once it is one.
    if (!waitingBodies.empty() || !waitingColliders.empty()) {
        auto placeable = [](const Component* c) { return c && Finite(c->GetEntity().LocalToWorld()); };
        std::erase_if(waitingBodies, [&](const Ref<Rigidbody>& r) {
            if (!r || !r->State().registered) return true;
            if (!placeable(r.Get())) return false;
            MarkBody(*r);
            return true;
        });
        std::erase_if(waitingColliders, [&](const Ref<Collider>& r) {
            if (!r || !r->State().registered) return true;
            if (!placeable(r.Get())) return false;
            MarkCollider(*r);
            return true;
        });
    }
    Flush();

    for (Rigidbody* rb : bodies) {
        auto& st = rb->State();
        if (!st.inWorld) continue;
        btRigidBody* body = st.body.get();
        const Entity& e = rb->GetEntity();
        RestoreStepPose(*rb);
        if (!Same(e.LocalToWorld(), st.placed)) {
            if (st.interpolating && !rb->isKinematic) {
                bool moved = e.LocalPosition() != st.stepLocalPosition, turned = e.LocalRotation() != st.stepLocalRotation;
                ResetInterpolation(*rb, moved || !turned, turned || !moved);
            }
            if (Placeable(e)) {
                btTransform t = EntityTransform(e) * st.principal;
                body->setWorldTransform(t);
                // A kinematic body keeps its previous pose here, so Bullet derives its velocity.
                if (!rb->isKinematic) body->setInterpolationWorldTransform(t);
                // The step re-boxes active objects itself.
                if (!body->isActive()) world.updateSingleAabb(body);
            }
            st.placed = e.LocalToWorld();
        }
        if (!rb->isKinematic && body->isActive() && (rb->drag > 0 || rb->angularDrag > 0)) {
            body->setLinearVelocity(body->getLinearVelocity() / (1 + std::max(0.0f, rb->drag) * dt));
            body->setAngularVelocity(body->getAngularVelocity() / (1 + std::max(0.0f, rb->angularDrag) * dt));
        }
    }

    // Colliders of their own follow their entities; one that moves for the first time, or whose
    // scale changed, is set up again.
    std::vector<Collider*> rebuild;
    for (Collider* c : ownObjects) {
        auto& st = c->State();
        const Entity& e = c->GetEntity();
        if (Same(e.LocalToWorld(), st.placed)) continue;
        if (!Placeable(e)) {
            st.placed = e.LocalToWorld();
            continue;
        }
        bool promote = !c->isTrigger && !st.moving && !c->AlwaysStatic();
        if (promote || glm::abs(e.LossyScale()) != st.scale) {
            rebuild.push_back(c);
            continue;
        }
        PlaceOwnObject(*c);
        if (!st.object->isActive()) world.updateSingleAabb(st.object.get());
    }
    for (Collider* c : rebuild) {
        auto& st = c->State();
        if (!c->isTrigger && !c->AlwaysStatic()) st.moving = true;
        ResolveCollider(*c);
    }
}

void Physics::Impl::RefreshWriteOrder() {
    if (writeOrderDirty) {
        writeOrder.clear();
        for (Rigidbody* rb : bodies)
            if (rb->State().inWorld && !rb->isKinematic) writeOrder.push_back(rb);
        std::stable_sort(writeOrder.begin(), writeOrder.end(),
                         [](Rigidbody* a, Rigidbody* b) { return a->State().depth < b->State().depth; });
        writeOrderDirty = false;
    }
}

void Physics::Impl::WriteBackPoses() {
    RefreshWriteOrder();
    for (Rigidbody* rb : writeOrder) {
        auto& st = rb->State();
        btRigidBody* body = st.body.get();
        bool active = body->isActive();
        if (active || st.wasActive) {
            btTransform t = body->getWorldTransform() * st.principal.inverse();
            Entity& e = rb->GetEntity();
            e.SetPosition(ToGlm(t.getOrigin()));
            e.SetRotation(glm::normalize(ToGlm(t.getRotation())));
            st.placed = e.LocalToWorld();
        }
        st.wasActive = active;
        if (!rb->interpolate) {
            st.interpolating = false;
        } else if (!st.interpolating) {
            ResetInterpolation(*rb, true, true);
        } else {
            const Entity& e = rb->GetEntity();
            st.previousPosition = st.position;
            st.previousRotation = st.rotation;
            st.position = e.Position();
            st.rotation = e.Rotation();
            st.stepLocalPosition = e.LocalPosition();
            st.stepLocalRotation = e.LocalRotation();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reports

namespace {
bool IsTriggerObject(const btCollisionObject* o) {
    return o->getUserIndex() == kColliderObject && static_cast<const Collider*>(o->getUserPointer())->isTrigger;
}

bool Alive(const Ref<Collider>& c) { return c && c->IsActiveAndEnabled(); }

// Calls f on every enabled component of the collider's entity and of its body's entity whose
// type overrides that callback, while both colliders stay active. Destruction waits for the end
// of the frame, so the entities and their components outlive the calls; components added by a
// call are called too.
template <class F>
void SendTo(const Ref<Collider>& self, const Ref<Collider>& other, ComponentCallback callback, F&& f) {
    if (!Alive(self) || !Alive(other)) return;
    Entity* entities[2] = {&self->GetEntity(), nullptr};
    if (Rigidbody* rb = self->State().follows.Get(); rb && &rb->GetEntity() != entities[0]) entities[1] = &rb->GetEntity();
    for (Entity* e : entities) {
        if (!e) continue;
        for (size_t i = 0; i < e->ComponentCount(); ++i) {
            Component* component = e->GetComponentAt(i);
            if (!component->Overrides(callback) || !component->IsActiveAndEnabled()) continue;
            f(*component);
            if (!Alive(self) || !Alive(other)) return;
        }
    }
}
}  // namespace

void Physics::Impl::Report() {
    // Collect: every pair overlapping or touching after this step, and the contacts that start.
    nowOverlapping.clear();
    nowTouching.Clear();
    starting.clear();
    int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int n = m->getNumContacts();
        if (n == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        bool trigger = IsTriggerObject(o0) || IsTriggerObject(o1);
        // Between two single shapes every point names the same pair: the deepest one stands for all.
        bool single = !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound();
        int first = 0, last = n;
        if (single) {
            for (int k = 1; k < n; ++k)
                if (m->getContactPoint(k).getDistance() < m->getContactPoint(first).getDistance()) first = k;
            last = first + 1;
        }
        for (int k = first; k < last; ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            float distance = p.getDistance();
            if (trigger && distance > 0) continue;
            Collider* a = ColliderAt(o0, p.m_index0);
            Collider* b = ColliderAt(o1, p.m_index1);
            if (!a || !b || a == b) continue;
            uint64_t ia = a->State().id, ib = b->State().id;
            PairKey key{std::min(ia, ib), std::max(ia, ib)};
            if (trigger) {
                nowOverlapping.push_back({key, ia < ib ? a : b, ia < ib ? b : a});
                continue;
            }
            bool wasTouching = touching.Contains(key);
            if (distance > kTouchDistance && !wasTouching) continue;
            nowTouching.Insert(key);
            if (wasTouching) continue;
            // Bullet's normal points from body1 to body0; the report's from b to a.
            glm::vec3 normal = ToGlm(p.m_normalWorldOnB);
            if (ia > ib) {
                std::swap(a, b);
                normal = -normal;
            }
            glm::vec3 point = (ToGlm(p.getPositionWorldOnA()) + ToGlm(p.getPositionWorldOnB())) * 0.5f;
            starting.push_back({key, a, b, point, normal, distance});
        }
    }
    std::sort(nowOverlapping.begin(), nowOverlapping.end(),
              [](const Overlap& x, const Overlap& y) { return x.key < y.key; });
    nowOverlapping.erase(std::unique(nowOverlapping.begin(), nowOverlapping.end(),
                                     [](const Overlap& x, const Overlap& y) { return x.key == y.key; }),
                         nowOverlapping.end());
    std::sort(starting.begin(), starting.end(), [](const Contact& x, const Contact& y) {
        return x.key == y.key ? x.depth < y.depth : x.key < y.key;
    });
    starting.erase(std::unique(starting.begin(), starting.end(),
                               [](const Contact& x, const Contact& y) { return x.key == y.key; }),
                   starting.end());

    // The new state is kept before any call, so callbacks that disable colliders edit it.
    previousOverlaps.Swap(overlaps);
    overlaps.Clear();
    for (auto& o : nowOverlapping) overlaps.Insert(o.key);
    touching.Swap(nowTouching);

    // Deliver.
    for (auto& o : nowOverlapping) {
        Ref<Collider> a(o.a), b(o.b);
        if (!previousOverlaps.Contains(o.key)) {
            SendTo(a, b, kTriggerEnterCallback, [&](Component& c) { c.OnTriggerEnter(*b); });
            SendTo(b, a, kTriggerEnterCallback, [&](Component& c) { c.OnTriggerEnter(*a); });
        }
        SendTo(a, b, kTriggerStayCallback, [&](Component& c) { c.OnTriggerStay(*b); });
        SendTo(b, a, kTriggerStayCallback, [&](Component& c) { c.OnTriggerStay(*a); });
    }
    for (auto& t : starting) {
        Ref<Collider> a(t.a), b(t.b);
        Collision toA{t.b, t.point, t.normal};
        Collision toB{t.a, t.point, -t.normal};
        SendTo(a, b, kCollisionEnterCallback, [&](Component& c) { c.OnCollisionEnter(toA); });
        SendTo(b, a, kCollisionEnterCallback, [&](Component& c) { c.OnCollisionEnter(toB); });
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {
struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const Physics::Impl& impl, const btVector3& from, const btVector3& to, int mask, bool triggers)
        : ClosestRayResultCallback(from, to), impl(impl), mask(mask), triggers(triggers) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o->getUserIndex() == kColliderObject) {
            auto* c = static_cast<Collider*>(o->getUserPointer());
            if (c->isTrigger && !triggers) return false;
            if (!LayerMask::Contains(mask, c->Layer())) return false;
            if (c->AlwaysStatic()) {
                HitPlane(*c);
                return false;
            }
            return true;
        }
        return o->getUserIndex() == kBodyObject;
    }

    // The ground is a plane: met from above only, in closed form rather than against its slab.
    void HitPlane(Collider& c) const {
        const Entity& e = c.GetEntity();
        glm::vec3 p0 = glm::vec3(e.LocalToWorld() * glm::vec4(c.center, 1));
        glm::vec3 n = glm::normalize(e.Rotation() * glm::vec3(0, 1, 0));
        glm::vec3 from = ToGlm(m_rayFromWorld), to = ToGlm(m_rayToWorld);
        float above = glm::dot(from - p0, n), below = glm::dot(to - p0, n);
        if (!(above > 0) || below > 0) return;
        float fraction = above / (above - below);
        if (fraction >= plane.fraction) return;
        plane = {&c, fraction, n};
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        Collider* c = impl.ColliderAt(r.m_collisionObject, child);
        if (!c || !LayerMask::Contains(mask, c->Layer())) return m_closestHitFraction;
        // A ray that starts inside a collider does not hit it.
        glm::vec3 origin = ToGlm(m_rayFromWorld);
        if (glm::length(c->ClosestPoint(origin) - origin) < 1e-5f) return m_closestHitFraction;
        collider = c;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }

    struct PlaneHit {
        Collider* collider = nullptr;
        float fraction = 2;
        glm::vec3 normal{0};
    };
    const Physics::Impl& impl;
    int mask;
    bool triggers;
    Collider* collider = nullptr;
    mutable PlaneHit plane;
};
}  // namespace

bool Physics::Impl::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, int layerMask, RaycastHit* hit,
                            bool hitTriggers) {
    float length = glm::length(direction);
    if (!(length > 1e-9f) || !(maxDistance > 0) || !std::isfinite(length)) return false;
    direction /= length;
    maxDistance = std::min(maxDistance, kMaxRayDistance);
    Flush();
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance);
    RayCallback callback(*this, from, to, layerMask, hitTriggers);
    world.rayTest(from, to, callback);
    bool shape = callback.hasHit() && callback.collider;
    if (!shape && !callback.plane.collider) return false;
    if (callback.plane.collider && (!shape || callback.plane.fraction < callback.m_closestHitFraction)) {
        if (hit) {
            hit->distance = callback.plane.fraction * maxDistance;
            hit->point = origin + direction * hit->distance;
            hit->normal = callback.plane.normal;
            hit->collider = callback.plane.collider;
        }
        return true;
    }
    if (hit) {
        hit->point = ToGlm(callback.m_hitPointWorld);
        glm::vec3 n = ToGlm(callback.m_hitNormalWorld);
        float nl = glm::length(n);
        hit->normal = nl > 1e-6f ? n / nl : -direction;
        hit->distance = callback.m_closestHitFraction * maxDistance;
        hit->collider = callback.collider;
    }
    return true;
}

}  // namespace th
