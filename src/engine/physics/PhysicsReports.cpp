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
bool Alive(const Collider* c) { return c->IsActiveAndEnabled(); }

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
void SendTo(Collider* self, Collider* other, ComponentCallback callback, F&& f) {
    Entity* entities[2] = {&self->GetEntity(), nullptr};
    if (Rigidbody* rb = self->State().follows.Get(); rb && &rb->GetEntity() != entities[0]) entities[1] = &rb->GetEntity();
    // Most sides of an overlap take no such call: they are passed over before anything else.
    unsigned heard = entities[0]->ListenedCallbacks() | (entities[1] ? entities[1]->ListenedCallbacks() : 0u);
    if (!(heard & callback) || !Alive(self) || !Alive(other)) return;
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

void Physics::Impl::SortOverlaps() {
    // Most overlaps went on from the last report: their pair tells where they stood in its
    // sorted list, which orders them by key. Only the others are sorted, then both merged.
    static_assert(sizeof(void*) >= sizeof(uint64_t), "a pair's place and report number share its pointer");
    const uint64_t last = reportNumber++;
    byPlace.assign(overlaps.size(), -1);
    unplaced.clear();
    for (size_t i = 0; i < nowOverlapping.size(); ++i) {
        const Overlap& o = nowOverlapping[i];
        if (o.pair) {
            auto mark = reinterpret_cast<uint64_t>(o.pair->m_internalInfo1);
            uint64_t place = mark & 0xFFFFFFFFu;
            if (mark >> 32 == (last & 0xFFFFFFFFu) && mark != 0 && place < byPlace.size() && byPlace[place] < 0) {
                byPlace[place] = static_cast<int>(i);
                continue;
            }
        }
        unplaced.push_back(o);
    }
    auto byKey = [](const Overlap& x, const Overlap& y) { return x.key < y.key; };
    std::sort(unplaced.begin(), unplaced.end(), byKey);
    merged.clear();
    auto next = unplaced.begin();
    auto add = [&](const Overlap& o) {
        if (merged.empty() || !(merged.back().key == o.key)) merged.push_back(o);
    };
    for (int i : byPlace) {
        if (i < 0) continue;
        const Overlap& o = nowOverlapping[i];
        while (next != unplaced.end() && next->key < o.key) add(*next++);
        add(o);
    }
    while (next != unplaced.end()) add(*next++);
    nowOverlapping.swap(merged);
    const uint64_t now = (last + 1) & 0xFFFFFFFFu;
    for (size_t i = 0; i < nowOverlapping.size(); ++i)
        if (btBroadphasePair* pair = nowOverlapping[i].pair) pair->m_internalInfo1 = reinterpret_cast<void*>(now << 32 | i);
}

void Physics::Impl::Report() {
    // The narrow phase collected the pairs' overlaps and contacts; Bullet's sweeps of fast
    // bodies made contacts of their own.
    const auto& predictive = world.PredictiveManifolds();
    for (int i = 0; i < predictive.size(); ++i) Collect(*predictive[i]);
    SortOverlaps();
    std::sort(starting.begin(), starting.end(), [](const Contact& x, const Contact& y) {
        return x.key == y.key ? x.depth < y.depth : x.key < y.key;
    });
    starting.erase(std::unique(starting.begin(), starting.end(),
                               [](const Contact& x, const Contact& y) { return x.key == y.key; }),
                   starting.end());

    // The new state is kept before any call. Both lists of overlaps are sorted, so telling a new
    // overlap from one that stays is a walk along the previous list.
    previousOverlaps.swap(overlaps);
    overlaps.clear();
    for (auto& o : nowOverlapping) overlaps.push_back(o.key);
    touching.Swap(nowTouching);

    // Deliver. Destruction waits for the end of the frame, so the colliders outlive the calls.
    auto before = previousOverlaps.begin();
    for (auto& o : nowOverlapping) {
        while (before != previousOverlaps.end() && *before < o.key) ++before;
        bool enter = before == previousOverlaps.end() || !(*before == o.key);
        // Most overlaps have no listener on either side: no calls.
        unsigned wanted = kTriggerStayCallback | (enter ? kTriggerEnterCallback : 0u);
        if (!Listens(*o.a, ComponentCallback(wanted)) && !Listens(*o.b, ComponentCallback(wanted))) continue;
        Collider* a = o.a;
        Collider* b = o.b;
        if (enter) {
            SendTo(a, b, kTriggerEnterCallback, [&](Component& c) { c.OnTriggerEnter(*b); });
            SendTo(b, a, kTriggerEnterCallback, [&](Component& c) { c.OnTriggerEnter(*a); });
        }
        SendTo(a, b, kTriggerStayCallback, [&](Component& c) { c.OnTriggerStay(*b); });
        SendTo(b, a, kTriggerStayCallback, [&](Component& c) { c.OnTriggerStay(*a); });
    }
    for (auto& t : starting) {
        Collider* a = t.a;
        Collider* b = t.b;
        Collision toA{t.b, t.point, t.normal};
        Collision toB{t.a, t.point, -t.normal};
        SendTo(a, b, kCollisionEnterCallback, [&](Component& c) { c.OnCollisionEnter(toA); });
        SendTo(b, a, kCollisionEnterCallback, [&](Component& c) { c.OnCollisionEnter(toB); });
    }
}

}  // namespace th
