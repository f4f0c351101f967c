// Physics: the narrow phase of the broad phase's pairs, and what the reports take from it.
#include <algorithm>

#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsInternal.h"

namespace th {

namespace {
// The narrow phase of a pair is a pure function of the two shapes and their placements. Own
// objects (triggers, static and moved colliders) change only through PlaceOwnObject or a new
// object, and a new object means new pairs; so a pair of two own objects that has been tested
// and stayed in place since keeps its contacts as they are. Every such pair has a side awake
// (triggers and moved colliders never sleep, two resting static colliders never pair), so
// each of its placements met a test. Pairs with a body are tested every step.
bool StillSinceTested(const btBroadphasePair& pair, uint64_t narrowPhase) {
    auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    return pair.m_algorithm && a->getUserIndex() == kColliderObject && b->getUserIndex() == kColliderObject &&
           static_cast<Collider*>(a->getUserPointer())->State().placedAt < narrowPhase &&
           static_cast<Collider*>(b->getUserPointer())->State().placedAt < narrowPhase;
}

// A sphere or a capsule as the segment its surface keeps a radius from (a sphere's is a point).
struct Rounded {
    btVector3 from, to;
    btScalar radius;
};

bool AsRounded(const btCollisionObject& o, Rounded& out) {
    const btCollisionShape* shape = o.getCollisionShape();
    const btTransform& t = o.getWorldTransform();
    if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        out.from = out.to = t.getOrigin();
        out.radius = static_cast<const btSphereShape*>(shape)->getRadius();
        return true;
    }
    if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        auto* capsule = static_cast<const btCapsuleShape*>(shape);
        btVector3 half = t.getBasis().getColumn(capsule->getUpAxis()) * capsule->getHalfHeight();
        out.from = t.getOrigin() - half;
        out.to = t.getOrigin() + half;
        out.radius = capsule->getRadius();
        return true;
    }
    return false;
}

// Squared distance between the segments p1-q1 and p2-q2 (either may be a point).
btScalar SegmentDistance2(const btVector3& p1, const btVector3& q1, const btVector3& p2, const btVector3& q2) {
    constexpr btScalar kTiny = 1e-12f;
    const btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
    btScalar s = 0, t = 0;
    if (a > kTiny && e <= kTiny) {
        s = std::clamp(-d1.dot(r) / a, btScalar(0), btScalar(1));
    } else if (a <= kTiny && e > kTiny) {
        t = std::clamp(f / e, btScalar(0), btScalar(1));
    } else if (a > kTiny) {
        const btScalar b = d1.dot(d2), c = d1.dot(r), denom = a * e - b * b;
        s = denom > kTiny ? std::clamp((b * f - c * e) / denom, btScalar(0), btScalar(1)) : btScalar(0);
        t = (b * s + f) / e;
        if (t < 0) {
            t = 0;
            s = std::clamp(-c / a, btScalar(0), btScalar(1));
        } else if (t > 1) {
            t = 1;
            s = std::clamp((b - c) / a, btScalar(0), btScalar(1));
        }
    }
    return ((p1 + d1 * s) - (p2 + d2 * t)).length2();
}

// Whether a sphere meets a box: the box's point nearest the centre lies within the radius.
bool SphereMeetsBox(const Rounded& sphere, const btCollisionObject& box) {
    const btVector3 half = static_cast<const btBoxShape*>(box.getCollisionShape())->getHalfExtentsWithMargin();
    const btVector3 local = box.getWorldTransform().invXform(sphere.from);
    btVector3 nearest = local;
    nearest.setMax(-half);
    nearest.setMin(half);
    return (local - nearest).length2() <= sphere.radius * sphere.radius;
}

}  // namespace

int ClosedFormOverlap(const btCollisionObject& a, const btCollisionObject& b) {
    Rounded ra, rb;
    bool roundA = AsRounded(a, ra), roundB = AsRounded(b, rb);
    if (roundA && roundB) {
        btScalar reach = ra.radius + rb.radius;
        return SegmentDistance2(ra.from, ra.to, rb.from, rb.to) <= reach * reach;
    }
    bool boxA = a.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
    bool boxB = b.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
    if (roundA && boxB && ra.from == ra.to) return SphereMeetsBox(ra, b);
    if (roundB && boxA && rb.from == rb.to) return SphereMeetsBox(rb, a);
    return -1;
}

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    auto& own = static_cast<Physics::Impl::Dispatcher&>(dispatcher);
    Physics::Impl& impl = *own.impl;
    if (impl.OverlapInClosedForm(pair)) return;
    if (!StillSinceTested(pair, own.narrowPhase)) btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    impl.CollectManifolds(pair);
}

bool Physics::Impl::OverlapInClosedForm(btBroadphasePair& pair) {
    // A pair Bullet already tested keeps Bullet's test (its shapes cannot have changed since).
    if (pair.m_algorithm) return false;
    auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!((o0->getUserIndex3() | o1->getUserIndex3()) & kTriggerSide)) return false;
    int overlap = ClosedFormOverlap(*o0, *o1);
    if (overlap < 0) return false;
    Collider* a = ColliderAt(o0, 0);
    Collider* b = ColliderAt(o1, 0);
    if (overlap && a && b && a != b) {
        uint64_t ia = a->State().PairId(), ib = b->State().PairId();
        nowOverlapping.push_back({{std::min(ia, ib), std::max(ia, ib)}, ia < ib ? a : b, ia < ib ? b : a, &pair});
    }
    return true;
}

void Physics::Impl::CollectManifolds(const btBroadphasePair& pair) {
    if (!pair.m_algorithm) return;
    auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!((o0->getUserIndex3() | o1->getUserIndex3()) & (kTriggerSide | kHearsContacts))) return;
    pairManifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(pairManifolds);
    for (int i = 0; i < pairManifolds.size(); ++i) Collect(*pairManifolds[i]);
}

void Physics::Impl::Collect(const btPersistentManifold& m) {
    int n = m.getNumContacts();
    if (n == 0) return;
    const btCollisionObject* o0 = m.getBody0();
    const btCollisionObject* o1 = m.getBody1();
    int flags = o0->getUserIndex3() | o1->getUserIndex3();
    bool trigger = flags & kTriggerSide;
    // A contact nobody takes OnCollisionEnter for is not tracked: a listener added later
    // hears it as starting.
    if (!trigger && !(flags & kHearsContacts)) return;
    // Between two single shapes every point names the same pair: the deepest one stands for all.
    bool single = !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound();
    int first = 0, last = n;
    if (single) {
        for (int k = 1; k < n; ++k)
            if (m.getContactPoint(k).getDistance() < m.getContactPoint(first).getDistance()) first = k;
        last = first + 1;
    }
    for (int k = first; k < last; ++k) {
        const btManifoldPoint& p = m.getContactPoint(k);
        float distance = p.getDistance();
        if (trigger && distance > 0) continue;
        Collider* a = ColliderAt(o0, p.m_index0);
        Collider* b = ColliderAt(o1, p.m_index1);
        if (!a || !b || a == b) continue;
        uint64_t ia = a->State().PairId(), ib = b->State().PairId();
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

}  // namespace th
