// Physics: the broad phase (trees per layer) and the pair cache that knows each object's pairs.
#include "engine/physics/Collider.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/Rigidbody.h"

namespace th {

namespace {
using Proxy = Physics::Impl::Broadphase::Proxy;

// Solid: takes part in contacts and has a shape. Decided when the object joins the world
// (flags and shape are set before and change only by leaving and joining again).
bool Solid(const btCollisionObject& o) {
    return !(o.getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) &&
           o.getCollisionShape()->getShapeType() != EMPTY_SHAPE_PROXYTYPE;
}

bool IsBody(const btCollisionObject& o) { return o.getUserIndex() == kBodyObject; }

// How far a leaf's box reaches past the object's own: an object moving less since its last
// insertion neither moves in its tree nor searches (Bullet's own margin).
constexpr btScalar kLeafMargin = 0.05f;

// Fills the gap with the last entry, so removal shifts nothing but the order of partners changes.
// Loops that remove while walking the list must allow for that.
void Forget(Proxy* proxy, Proxy* partner) {
    auto& list = proxy->partners;
    auto it = std::find(list.begin(), list.end(), partner);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

// Up to this many partners are scanned directly; with a longer list the check for an existing pair
// is left to the cache's hash.
constexpr size_t kFewPartners = 16;

// Pairs the proxy with every leaf a tree search meets (itself aside); the pair cache's filter
// (ShouldPair) still decides each.
struct Pairing final : btDbvt::ICollide {
    Pairing(Proxy& proxy, btOverlappingPairCache& cache) : proxy(proxy), cache(cache) {}
    void Process(const btDbvtNode* leaf) override {
        auto* other = static_cast<Proxy*>(leaf->data);
        if (other == &proxy) return;
        // A pair that exists stays as it is; among a few partners that is quicker to see than
        // through the filter and the cache's hash.
        const auto& partners = proxy.partners;
        if (partners.size() <= kFewPartners && std::find(partners.begin(), partners.end(), other) != partners.end())
            return;
        cache.addOverlappingPair(&proxy, other);
    }
    Proxy& proxy;
    btOverlappingPairCache& cache;
};

// Adapts Bullet's broad-phase callback to a tree visitor; ray and box tests share it.
struct RayVisit final : btDbvt::ICollide {
    explicit RayVisit(btBroadphaseAabbCallback& callback) : callback(callback) {}
    void Process(const btDbvtNode* leaf) override { callback.process(static_cast<btBroadphaseProxy*>(leaf->data)); }
    btBroadphaseAabbCallback& callback;
};
}  // namespace

int ObjectLayer(const btCollisionObject& o) {
    if (o.getUserIndex() == kColliderObject) return static_cast<const Collider*>(o.getUserPointer())->Layer();
    if (o.getUserIndex() == kBodyObject) return static_cast<const Rigidbody*>(o.getUserPointer())->GetEntity().Layer();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Pair cache

btBroadphasePair* Physics::Impl::PairCache::addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) {
    // The base returns an existing pair for a duplicate and null for a refused one, so only a
    // growing count shows that a pair is new. Each partner list thus names the other proxy once.
    int before = getNumOverlappingPairs();
    btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(a, b);
    if (getNumOverlappingPairs() > before) {
        static_cast<Proxy*>(a)->partners.push_back(static_cast<Proxy*>(b));
        static_cast<Proxy*>(b)->partners.push_back(static_cast<Proxy*>(a));
    }
    return pair;
}

void* Physics::Impl::PairCache::removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b,
                                                      btDispatcher* dispatcher) {
    // The lists change only when the count drops, which keeps them in step with the cache if the
    // pair was not there.
    int before = getNumOverlappingPairs();
    void* info = btHashedOverlappingPairCache::removeOverlappingPair(a, b, dispatcher);
    if (getNumOverlappingPairs() < before) {
        Forget(static_cast<Proxy*>(a), static_cast<Proxy*>(b));
        Forget(static_cast<Proxy*>(b), static_cast<Proxy*>(a));
    }
    return info;
}

void Physics::Impl::PairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    // Visits just this proxy's partners instead of the whole cache. Cleaning frees a pair's
    // collision algorithm but keeps the pair, so the list does not change during the loop.
    for (Proxy* partner : static_cast<Proxy*>(proxy)->partners)
        if (btBroadphasePair* pair = findPair(proxy, partner)) cleanOverlappingPair(*pair, dispatcher);
}

void Physics::Impl::PairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy,
                                                                     btDispatcher* dispatcher) {
    auto& list = static_cast<Proxy*>(proxy)->partners;
    while (!list.empty()) {
        size_t size = list.size();
        // A successful removal shrinks this same list through Forget, which is why the loop takes
        // the last entry afresh each time instead of holding an iterator.
        removeOverlappingPair(proxy, list.back(), dispatcher);
        if (list.size() == size) list.pop_back();  // no such pair in the cache: never loop
    }
}

// ---------------------------------------------------------------------------------------------
// Broad phase

uint64_t Physics::Impl::Broadphase::SlotsMetBy(int slot) const {
    constexpr uint64_t kAll = (uint64_t(1) << kSlots) - 1;
    // Slots past the 32 layers have no row in ignored_, so they meet every slot.
    if (slot >= LayerMask::kLayerCount) return kAll;
    // Widened before the complement, so that slots above 31 stay in the mask. If row 2 has bit 5
    // set, slot 2 searches everything but slot 5.
    return kAll & ~uint64_t(ignored_[slot]);
}

// Needs the proxy's leaf in place, and searches with the leaf's padded box, not the exact one.
// This lets a pair form slightly before the objects' own boxes meet.
void Physics::Impl::Broadphase::Search(Proxy& proxy) {
    Pairing pairing(proxy, cache_);
    const btDbvtVolume& volume = proxy.leaf->volume;
    // Each slot owns four trees: bit 1 of the tree number marks solid objects and bit 0 bodies.
    // Tree 23 is 5 * 4 + 3, the solid bodies of slot 5.
    const uint64_t slots = SlotsMetBy(proxy.tree / 4);
    ForTrees([&](int t) {
        if (slots >> (t / 4) & 1) trees_[t].collideTVNoStackAlloc(trees_[t].m_root, volume, stack_, pairing);
    });
}

void Physics::Impl::Broadphase::Insert(Proxy& proxy, const btVector3& aabbMin, const btVector3& aabbMax) {
    btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
    volume.Expand(btVector3(kLeafMargin, kLeafMargin, kLeafMargin));
    proxy.leaf = trees_[proxy.tree].insert(volume, &proxy);
    // One bit per tree marks it as non-empty: tree 70 is bit 6 of word 1.
    filled_[proxy.tree / 64] |= uint64_t(1) << (proxy.tree % 64);
}

void Physics::Impl::Broadphase::Take(Proxy& proxy) {
    trees_[proxy.tree].remove(proxy.leaf);
    proxy.leaf = nullptr;
    // The bit is cleared when the last leaf goes. getBroadphaseAabb reads the root of each tree it
    // visits without a check, so a set bit must mean that a root exists.
    if (!trees_[proxy.tree].m_root) filled_[proxy.tree / 64] &= ~(uint64_t(1) << (proxy.tree % 64));
}

btBroadphaseProxy* Physics::Impl::Broadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int,
                                                          void* userPtr, int collisionFilterGroup,
                                                          int collisionFilterMask, btDispatcher* dispatcher) {
    Proxy* proxy;
    if (!free_.empty()) {
        proxy = free_.back();
        free_.pop_back();
    } else {
        pool_.push_back(std::make_unique<Proxy>());
        proxy = pool_.back().get();
    }
    auto* object = static_cast<btCollisionObject*>(userPtr);
    proxy->m_clientObject = userPtr;
    proxy->m_collisionFilterGroup = collisionFilterGroup;
    proxy->m_collisionFilterMask = collisionFilterMask;
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
    // A recycled proxy gets a new id too, since Bullet's hashed pair cache orders and hashes pairs
    // by it.
    proxy->m_uniqueId = nextId_++;
    // The tree is chosen from the object's layer, flags, shape and user index, so these must be
    // set before the object is added to the world.
    proxy->tree = TreeOf(SlotOf(ObjectLayer(*object)), Solid(*object), IsBody(*object));
    // Insert comes first because Search reads the box from the new leaf.
    Insert(*proxy, aabbMin, aabbMax);
    Search(*proxy);
    return proxy;
}

void Physics::Impl::Broadphase::destroyProxy(btBroadphaseProxy* absproxy, btDispatcher* dispatcher) {
    auto* proxy = static_cast<Proxy*>(absproxy);
    // Pairs go while the proxy is still whole, since the cache finds them through its partner
    // list.
    cache_.removeOverlappingPairsContainingProxy(proxy, dispatcher);
    Take(*proxy);
    proxy->m_clientObject = nullptr;
    if (proxy->moved) {
        // A proxy left in moved_ would reach calculateOverlappingPairs without a leaf, or be
        // listed twice after reuse.
        auto it = std::find(moved_.begin(), moved_.end(), proxy);
        if (it != moved_.end()) moved_.erase(it);
        proxy->moved = false;
    }
    free_.push_back(proxy);
}

void Physics::Impl::Broadphase::setAabb(btBroadphaseProxy* absproxy, const btVector3& aabbMin,
                                        const btVector3& aabbMax, btDispatcher* dispatcher) {
    auto* proxy = static_cast<Proxy*>(absproxy);
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
    btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
    // update returns false while the new box still fits in the padded leaf. After an insertion at
    // x = 1.00 the leaf starts at 0.95, so a shift to 0.97 ends here and one to 0.94 moves the
    // leaf and searches again.
    if (!trees_[proxy->tree].update(proxy->leaf, volume, kLeafMargin)) return;
    if (!proxy->moved) {
        proxy->moved = true;
        moved_.push_back(proxy);
    }
    // New pairs are added at once; those that no longer overlap wait for
    // calculateOverlappingPairs.
    Search(*proxy);
}

void Physics::Impl::Broadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const {
    aabbMin = proxy->m_aabbMin;
    aabbMax = proxy->m_aabbMax;
}

void Physics::Impl::Broadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    // Bits for the trees whose leaves moved, laid out as in filled_. The last loop turns each bit
    // back into a tree number, so word 1, bit 6 gives 64 + 6 = 70, and clears the lowest set bit
    // as it goes.
    uint64_t touched[kWords] = {};
    for (Proxy* proxy : moved_) {
        proxy->moved = false;
        touched[proxy->tree / 64] |= uint64_t(1) << (proxy->tree % 64);
        auto& partners = proxy->partners;
        // Walks backwards because a removal puts the last entry into slot i. That entry has
        // already been checked, so none is skipped.
        for (size_t i = partners.size(); i-- > 0;) {
            Proxy* other = partners[i];
            // Compares padded leaves, the same boxes Search used, so a pair is not dropped while a
            // search would still find it.
            if (!Intersect(proxy->leaf->volume, other->leaf->volume)) cache_.removeOverlappingPair(proxy, other, dispatcher);
        }
    }
    moved_.clear();
    // Keep the trees that changed well balanced, a little each step.
    for (int w = 0; w < kWords; ++w)
        for (uint64_t bits = touched[w]; bits; bits &= bits - 1) trees_[w * 64 + __builtin_ctzll(bits)].optimizeIncremental(1);
}

void Physics::Impl::Broadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                        btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                                        const btVector3& aabbMax) {
    RayVisit visit(rayCallback);
    ForTrees([&](int t) {
        const int slot = t / 4;
        const bool solid = t & 2, body = t & 1;
        if (!solid && !rayTriggers) return;
        // Layers rule out collider trees only. A body is filed under its own entity's layer, while
        // its colliders may sit on entities with other layers, so body trees are visited whatever
        // the mask.
        if (!body && slot < LayerMask::kLayerCount && !LayerMask::Contains(rayLayers, slot)) return;
        const btDbvt& tree = trees_[t];
        tree.rayTestInternal(tree.m_root, rayFrom, rayTo, rayCallback.m_rayDirectionInverse, rayCallback.m_signs,
                             rayCallback.m_lambda_max, aabbMin, aabbMax, rayStack_, visit);
    });
}

void Physics::Impl::Broadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                                         btBroadphaseAabbCallback& callback) {
    // -1 has all bits set, so no layer and no trigger is left out.
    BoxTest(aabbMin, aabbMax, -1, true, callback);
}

void Physics::Impl::Broadphase::BoxTest(const btVector3& aabbMin, const btVector3& aabbMax, int layers,
                                        bool triggers, btBroadphaseAabbCallback& callback) {
    // Selects trees as rayTest does, but takes the layer mask and trigger choice as arguments
    // instead of from members.
    RayVisit visit(callback);
    btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
    ForTrees([&](int t) {
        const int slot = t / 4;
        const bool solid = t & 2, body = t & 1;
        if (!solid && !triggers) return;
        if (!body && slot < LayerMask::kLayerCount && !LayerMask::Contains(layers, slot)) return;
        trees_[t].collideTVNoStackAlloc(trees_[t].m_root, volume, stack_, visit);
    });
}

void Physics::Impl::Broadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
    btDbvtVolume bounds = btDbvtVolume::FromCR(btVector3(0, 0, 0), 0);
    bool any = false;
    ForTrees([&](int t) {
        // The first root replaces the starting value, so the origin is not merged into the bounds.
        // With no filled tree the result is a zero-size box at the origin.
        if (any) Merge(bounds, trees_[t].m_root->volume, bounds);
        else bounds = trees_[t].m_root->volume;
        any = true;
    });
    aabbMin = bounds.Mins();
    aabbMax = bounds.Maxs();
}

void Physics::Impl::Broadphase::Regroup(Proxy& proxy, btDispatcher* dispatcher) {
    auto& object = *static_cast<btCollisionObject*>(proxy.m_clientObject);
    // Take must run before the tree number changes, because it removes the leaf from the tree
    // named there.
    Take(proxy);
    proxy.tree = TreeOf(SlotOf(ObjectLayer(object)), Solid(object), IsBody(object));
    // Uses the exact box kept in the proxy, since Insert adds the margin itself and the old leaf's
    // box already contains it.
    Insert(proxy, proxy.m_aabbMin, proxy.m_aabbMax);
    Search(proxy);
}

}  // namespace th
