// Physics: ray casts and other queries.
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

namespace {
// Answers ray casts and sphere overlaps against the Bullet world. Both queries first call Flush,
// so pending changes are in the world, then let the broad phase pick candidates by layer mask and
// trigger flag. A ray's candidates go through RayCallback, which keeps two separate nearest hits,
// Bullet's own and that of a plane met in closed form, and Raycast reports the nearer one. A
// sphere's candidates are tested one by one, the parts of a compound body separately, and come
// back sorted and without duplicates.
struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const Physics::Impl& impl, const btVector3& from, const btVector3& to, int mask, bool triggers)
        : ClosestRayResultCallback(from, to), impl(impl), mask(mask), triggers(triggers) {}

    // A plane is measured here and then refused, so Bullet runs no shape test on it. A body passes
    // without a layer check, since its parts may differ in layer; addSingleResult checks the part
    // that was hit.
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
        // Signed heights of both ray ends over the plane. A start 3 above and an end 1 below give
        // 3 / (3 - -1) = 0.75 of the way.
        float above = glm::dot(from - p0, n), below = glm::dot(to - p0, n);
        // The negated test also drops a height that is not a number. Past this line above is
        // positive and below is at most zero, so the divisor cannot be zero.
        if (!(above > 0) || below > 0) return;
        float fraction = above / (above - below);
        if (fraction >= plane.fraction) return;
        plane = {&c, fraction, n};
    }

    // Returning the unchanged closest fraction ignores a hit and lets the ray go on. An accepted
    // hit goes to the base class, which shortens the ray, so collider and the stored point and
    // normal belong to the same hit.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // For a compound shape Bullet passes the index of the child here; without shape info there
        // is no child to name.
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
        // Beyond any real fraction, which ends at 1, so the first plane met is taken.
        float fraction = 2;
        glm::vec3 normal{0};
    };
    const Physics::Impl& impl;
    int mask;
    bool triggers;
    Collider* collider = nullptr;
    // Mutable because the const needsCollision records the plane hit as a side effect.
    mutable PlaneHit plane;
};
}  // namespace

// The direction need not be of unit length, and hit may be null when only the yes or no matters.
bool Physics::Impl::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, int layerMask, RaycastHit* hit,
                            bool hitTriggers) {
    float length = glm::length(direction);
    // The negated comparisons turn away values that are not numbers along with zero and negative
    // ones. An infinite maxDistance passes and is cut to kMaxRayDistance below.
    if (!(length > 1e-9f) || !(maxDistance > 0) || !std::isfinite(length)) return false;
    direction /= length;
    maxDistance = std::min(maxDistance, kMaxRayDistance);
    Flush();
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance);
    RayCallback callback(*this, from, to, layerMask, hitTriggers);
    // The broad phase walks only the trees that hold what the ray may hit.
    broadphase.rayLayers = layerMask;
    broadphase.rayTriggers = hitTriggers;
    world.rayTest(from, to, callback);
    // The filter lives in the shared broad phase, not in the call, so it is put back right after
    // the test; a return in between would leave it set.
    broadphase.rayLayers = -1;
    broadphase.rayTriggers = false;
    bool shape = callback.hasHit() && callback.collider;
    if (!shape && !callback.plane.collider) return false;
    // Both fractions run along the same segment and compare directly; on a tie the shape wins.
    if (callback.plane.collider && (!shape || callback.plane.fraction < callback.m_closestHitFraction)) {
        if (hit) {
            // A fraction of 0.25 on a ray of 40 is a distance of 10.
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
        // A normal too short to normalise is replaced by one facing back along the ray.
        hit->normal = nl > 1e-6f ? n / nl : -direction;
        hit->distance = callback.m_closestHitFraction * maxDistance;
        hit->collider = callback.collider;
    }
    return true;
}

namespace {
// The broad phase's objects whose boxes meet the query's, as they come.
struct BoxCandidates final : btBroadphaseAabbCallback {
    // Appends to the caller's vector, which has to outlive this object and be cleared beforehand.
    explicit BoxCandidates(std::vector<const btCollisionObject*>& found) : found(found) {}
    bool process(const btBroadphaseProxy* proxy) override {
        found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<const btCollisionObject*>& found;
};

// Bullet's own test, for shapes without a closed form: any point at or inside the surface.
struct AnyTouch final : btCollisionWorld::ContactResultCallback {
    // Called for each contact point; nothing clears the flag again, so one instance serves one
    // pair.
    btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (p.getDistance() <= 0) touching = true;
        return 0;
    }
    bool touching = false;
};
}  // namespace

int Physics::Impl::OverlapSphere(glm::vec3 center, float radius, int layerMask, std::vector<Collider*>& hits,
                                 bool hitTriggers) {
    hits.clear();
    // One bad coordinate makes the sum bad too, so a single test covers all three. Rejected input
    // leaves hits empty.
    if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(center.x + center.y + center.z)) return 0;
    Flush();
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    // Static to keep its capacity between calls; its pointers mean nothing once the call is over.
    static thread_local std::vector<const btCollisionObject*> found;
    found.clear();
    BoxCandidates candidates(found);
    broadphase.BoxTest(ToBt(center - glm::vec3(radius)), ToBt(center + glm::vec3(radius)), layerMask, hitTriggers,
                       candidates);

    auto wanted = [&](const Collider* c) {
        return c && (hitTriggers || !c->isTrigger) && LayerMask::Contains(layerMask, c->Layer());
    };
    auto meets = [&](const btCollisionObject& o) {
        // A negative answer means the two shapes have no closed form, and Bullet's contact test
        // decides instead.
        int overlap = ClosedFormOverlap(probe, o);
        if (overlap >= 0) return overlap == 1;
        AnyTouch touch;
        world.contactPairTest(&probe, const_cast<btCollisionObject*>(&o), touch);
        return touch.touching;
    };
    for (const btCollisionObject* o : found) {
        const btCollisionShape* shape = o->getCollisionShape();
        if (o->getUserIndex() == kBodyObject && shape->isCompound()) {
            // A body of several parts: each against the sphere where the body holds it.
            auto* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                Collider* c = ColliderAt(o, i);
                if (!wanted(c)) continue;
                btCollisionObject part;
                part.setCollisionShape(const_cast<btCollisionShape*>(compound->getChildShape(i)));
                // A body at x = 10 holding a part at x = 2, both unrotated, puts that part at x =
                // 12.
                part.setWorldTransform(o->getWorldTransform() * compound->getChildTransform(i));
                if (meets(part)) hits.push_back(c);
            }
            continue;
        }
        Collider* c = ColliderAt(o, 0);
        if (wanted(c) && meets(*o)) hits.push_back(c);
    }
    // Makes the order independent of how the broad phase walked its trees, and brings repeats of a
    // collider together, as std::unique needs.
    std::sort(hits.begin(), hits.end(),
              [](Collider* a, Collider* b) { return a->CreationIndex() < b->CreationIndex(); });
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return static_cast<int>(hits.size());
}

}  // namespace th
