// Physics: components joining and leaving the world.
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

// Takes bodies, colliders and joints into the world's lists and out of them. Joining builds
// nothing: the component is marked, its dirty flag keeps it in the queue only once, and Flush does
// the work later. Leaving takes effect at once on the Bullet side, and whatever depended on the
// component is marked to be set up again. Destroy does the same and then frees the Bullet objects.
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

void Physics::Impl::Add(Rigidbody& rb) {
    auto& st = rb.State();
    if (st.registered) return;
    st.registered = true;
    // Makes the next RebuildBody treat the body as new: it starts without velocity and startAsleep
    // applies again.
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

void Physics::Impl::Remove(Rigidbody& rb) {
    auto& st = rb.State();
    if (!st.registered) return;
    st.registered = false;
    // The last body fills the gap: removing A from A, B, C leaves C, B with C at index 0. If rb is
    // the last itself, it gets its own index back here, which is why -1 is written only
    // afterwards.
    Rigidbody* last = bodies.back();
    bodies[st.index] = last;
    last->State().index = st.index;
    bodies.pop_back();
    st.index = -1;
    RestoreStepPose(rb);
    st.interpolating = false;
    DetachBody(rb);
    for (Collider* c : st.colliders) {
        // Unlinked before it is marked, so ResolveCollider looks for a new owner without touching
        // this body's list, which is being walked here.
        c->State().body = nullptr;
        MarkCollider(*c);
    }
    st.colliders.clear();
    writeOrderDirty = true;
}

void Physics::Impl::Destroy(Rigidbody& rb) {
    Remove(rb);
    auto& st = rb.State();
    // ResolveCollider passes over a destroyed body when it looks for a collider's owner.
    st.destroyed = true;
    DetachBody(rb);
    for (Joint* j : joints) {
        auto& js = j->State();
        if (js.a == &rb || js.b == &rb) MarkJoint(*j);
    }
    // Only after DetachBody, as the world and the constraints point at the body; the shape goes
    // last because the body points at it.
    st.body.reset();
    st.ownShape.reset();
}

void Physics::Impl::Add(Collider& c) {
    auto& st = c.State();
    if (st.registered) return;
    // Zero means no id yet; an id once given survives leaving and joining again.
    if (st.id == 0) st.id = nextColliderId++;
    st.registered = true;
    // Starts as a static object again until SyncBeforeStep sees it move.
    st.moving = false;
    MarkCollider(c);
}

void Physics::Impl::Remove(Collider& c) {
    auto& st = c.State();
    if (!st.registered) return;
    st.registered = false;
    ++st.generation;  // its overlaps and contacts end; back in the world they start anew
    RemoveOwnObject(c);
    if (Rigidbody* rb = st.body) {
        // The body's shape is, or contains, this collider's shape, so it leaves the world until it
        // is rebuilt without it.
        DetachBody(*rb);
        EraseValue(rb->State().colliders, &c);
        st.body = nullptr;
        MarkBody(*rb);
    }
}

void Physics::Impl::Destroy(Collider& c) {
    Remove(c);
    auto& st = c.State();
    RemoveOwnObject(c);
    st.object.reset();
    st.shape.reset();
}

void Physics::Impl::Add(Joint& j) {
    auto& st = j.State();
    if (st.registered) return;
    st.registered = true;
    joints.push_back(&j);
    MarkJoint(j);
}

void Physics::Impl::Remove(Joint& j) {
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

void Physics::Impl::Destroy(Joint& j) {
    Remove(j);
    j.State().constraint.reset();
}

void Physics::Impl::DropPairs() {
    btOverlappingPairCache* cache = broadphase.getOverlappingPairCache();
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    // Removal through the cache also frees what the dispatcher holds for a pair, which emptying
    // the array would not. The array shrinks each time, so the last pair is read anew.
    while (pairs.size() > 0) {
        btBroadphasePair& last = pairs[pairs.size() - 1];
        cache->removeOverlappingPair(last.m_pProxy0, last.m_pProxy1, &dispatcher);
    }
}

}  // namespace th
