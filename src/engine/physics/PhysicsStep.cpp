// Physics: the fixed step.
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

// Runs one fixed step: brings the world in line with entities and fields changed since the last
// one, simulates, writes the poses back and then delivers the reports, so callbacks see entities
// where the step left them. Moves by code are found by comparing an entity's matrix with the one
// kept in placed; the write-back updates that copy, so the step's own results do not count as
// moves. With a dt of zero nothing is simulated and the reports come from the existing pairs.
void Physics::Impl::Step(float dt) {
    SyncBeforeStep(dt);
    // Emptied before the simulation, whose narrow phase fills them.
    nowOverlapping.clear();
    nowTouching.Clear();
    starting.clear();
    if (dt > 0) {
        // With zero substeps Bullet takes exactly one step of dt instead of splitting it up or
        // saving time for later.
        world.stepSimulation(dt, 0, dt);  // its narrow phase collects the reports (NearCallback)
        ++dispatcher.narrowPhase;
    } else {
        // No step: the pairs report what their last test found.
        btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i)
            if (!OverlapInClosedForm(pairs[i])) CollectManifolds(pairs[i]);
    }
    WriteBackPoses();
    Report();
}

void Physics::Impl::SyncBeforeStep(float dt) {
    // Fields written directly since the last step.
    for (Rigidbody* rb : bodies) {
        auto& st = rb->State();
        if (!st.inWorld) continue;
        // A change of mass or kinematic state needs a full rebuild, gravity and rotation locks do
        // not. The mass is compared by its bits, since one that is not a number never equals
        // itself and would cause a rebuild each step.
        if (rb->isKinematic != st.appliedKinematic || std::memcmp(&rb->mass, &st.appliedMass, sizeof(float)) != 0)
            MarkBody(*rb);
        else if (rb->useGravity != st.appliedGravity || rb->freezeRotation != st.appliedFreeze)
            ApplyBodySettings(*rb);
    }
    // Those held out for a placement that was not a number come in once it is one.
    if (!waitingBodies.empty() || !waitingColliders.empty()) {
        auto placeable = [](const Component* c) { return c && Finite(c->GetEntity().LocalToWorld()); };
        // True drops the entry, either because it is gone or because it has been marked. This
        // comes before Flush, which may put an entry back on the list.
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
        NoticeListener(*body, ObjectFlags(*rb));
        broadphase.FollowLayer(*body, e.Layer(), &dispatcher);
        // Comes before the comparison, or a blended pose shown between steps would look like a
        // move by code.
        RestoreStepPose(*rb);
        if (!Same(e.LocalToWorld(), st.placed)) {
            if (st.interpolating && !rb->isKinematic) {
                // If only the position changed, only its blending restarts, and likewise for the
                // rotation. If neither local value changed, a parent moved, and both restart.
                bool moved = e.LocalPosition() != st.stepLocalPosition, turned = e.LocalRotation() != st.stepLocalRotation;
                ResetInterpolation(*rb, moved || !turned, turned || !moved);
            }
            if (Placeable(e)) {
                // Bullet holds the pose of the principal axes at the centre of mass, so the
                // entity's pose is carried over by principal.
                btTransform t = EntityTransform(e) * st.principal;
                body->setWorldTransform(t);
                // A kinematic body keeps its previous pose here, so Bullet derives its velocity.
                if (!rb->isKinematic) body->setInterpolationWorldTransform(t);
                // The step re-boxes active objects itself.
                if (!body->isActive()) world.updateSingleAabb(body);
            }
            // Also recorded when the entity could not be placed; the body then stays where it was.
            st.placed = e.LocalToWorld();
        }
        // Bullet lets a body sleep after gDeactivationTime at rest; one that may sleep sooner
        // has its time at rest counted past that once it reached its own delay.
        if (body->getActivationState() == ACTIVE_TAG && rb->sleepDelay < gDeactivationTime &&
            body->getDeactivationTime() >= rb->sleepDelay && body->getDeactivationTime() <= gDeactivationTime)
            body->setDeactivationTime(gDeactivationTime + dt);
        if (!rb->isKinematic && body->isActive() && (rb->drag > 0 || rb->angularDrag > 0)) {
            // Dividing only slows a body and never turns it round, however large the drag. A drag
            // of 2 with a dt of 0.02 divides by 1.04; negative drag counts as zero.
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
        NoticeListener(*st.object, ObjectFlags(*c));
        broadphase.FollowLayer(*st.object, e.Layer(), &dispatcher);
        if (Same(e.LocalToWorld(), st.placed)) continue;
        if (!Placeable(e)) {
            st.placed = e.LocalToWorld();
            continue;
        }
        // A static object that moves becomes kinematic; triggers and planes keep their kind.
        bool promote = !c->isTrigger && !st.moving && !c->AlwaysStatic();
        if (promote || glm::abs(e.LossyScale()) != st.scale) {
            rebuild.push_back(c);
            continue;
        }
        PlaceOwnObject(*c);
        if (!st.object->isActive()) world.updateSingleAabb(st.object.get());
    }
    // Done after the walk because ResolveCollider removes from ownObjects and appends to it.
    for (Collider* c : rebuild) {
        auto& st = c->State();
        // Set first, as AddOwnObject reads it to choose the object's flags.
        if (!c->isTrigger && !c->AlwaysStatic()) st.moving = true;
        ResolveCollider(*c);
    }
}

void Physics::Impl::RefreshWriteOrder() {
    if (writeOrderDirty) {
        writeOrder.clear();
        for (Rigidbody* rb : bodies)
            if (rb->State().inWorld && !rb->isKinematic) writeOrder.push_back(rb);
        // Parents come before children, because placing a parent carries its children along.
        // Bodies of equal depth keep their order.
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
        // A body that has just fallen asleep is written one last time, so its entity gets the
        // final pose.
        if (active || st.wasActive) {
            // Undoes the placement: the body's pose is entity times principal, so the inverse
            // gives the entity's pose back.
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
            // The last step's pose becomes the start of the blend and the new one its end.
            st.previousPosition = st.position;
            st.previousRotation = st.rotation;
            st.position = e.Position();
            st.rotation = e.Rotation();
            st.stepLocalPosition = e.LocalPosition();
            st.stepLocalRotation = e.LocalRotation();
        }
    }
}

}  // namespace th
