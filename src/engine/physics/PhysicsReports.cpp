// Physics: trigger and contact reports.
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
bool Alive(const Ref<Collider>& c) { return c && c->IsActiveAndEnabled(); }

// True when a component of the collider's entity or of its body's entity may take the call.
bool Listens(const Collider& c, ComponentCallback callback) {
    if (c.GetEntity().ListenedCallbacks() & callback) return true;
    const Rigidbody* rb = const_cast<Collider&>(c).State().follows.Get();
    return rb && (rb->GetEntity().ListenedCallbacks() & callback);
}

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
        if (!e || !(e->ListenedCallbacks() & callback)) continue;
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
        int flags = o0->getUserIndex3() | o1->getUserIndex3();
        bool trigger = flags & kTriggerSide;
        // A contact nobody takes OnCollisionEnter for is not tracked: a listener added later
        // hears it as starting.
        if (!trigger && !(flags & kHearsContacts)) continue;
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
        // Most overlaps have no listener on either side: no references taken, no calls.
        bool enter = !previousOverlaps.Contains(o.key);
        unsigned wanted = kTriggerStayCallback | (enter ? kTriggerEnterCallback : 0u);
        if (!Listens(*o.a, ComponentCallback(wanted)) && !Listens(*o.b, ComponentCallback(wanted))) continue;
        Ref<Collider> a(o.a), b(o.b);
        if (enter) {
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

}  // namespace th
