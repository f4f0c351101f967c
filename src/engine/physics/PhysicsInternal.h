#pragma once
// Private to the physics module: the Bullet side of bodies, colliders and joints, and the
// world that owns them. Game code includes the component headers only.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

namespace th {

class Collider;
class Rigidbody;
class Joint;
class Entity;

inline btVector3 ToBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

// A length from data made safe for Bullet: finite, at least a millimetre.
inline float SafeLength(float v) { return std::isfinite(v) ? std::max(std::abs(v), 1e-3f) : 1e-3f; }
inline glm::vec3 SafeLength(const glm::vec3& v) { return {SafeLength(v.x), SafeLength(v.y), SafeLength(v.z)}; }

// Tuning and placement helpers shared by the world's sources.
// Two solid colliders touch when their surfaces are this close; once touching they stay so
// while Bullet keeps their contact (about 2 cm), so resting bodies do not report again.
inline constexpr float kTouchDistance = 0.005f;
inline constexpr float kMaxRayDistance = 1e5f;
// So round bodies come to rest instead of rolling on for ever.
inline constexpr float kRollingFriction = 0.03f;
inline constexpr float kSweepAbove = 0.04f;  // m per step
inline constexpr float kSleepLinear = 0.5f;   // m/s
inline constexpr float kSleepAngular = 0.8f;  // rad/s

inline bool Finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// Bullet must never see a NaN: an entity placed at one (bad data) is held where it was.
inline bool Placeable(const Entity& e) {
    if (Finite(e.LocalToWorld())) return true;
    Log::Warning("physics: " + e.Path() + " has a placement that is not a number; its collider stays where it was");
    return false;
}

inline btTransform EntityTransform(const Entity& e) {
    if (!Finite(e.LocalToWorld())) return btTransform::getIdentity();
    return btTransform(ToBt(glm::normalize(e.Rotation())), ToBt(e.Position()));
}

// The collider's own frame: origin at its centre, axes of its entity.
inline btTransform ColliderTransform(const Collider& c) {
    const Entity& e = c.GetEntity();
    if (!Finite(e.LocalToWorld())) return btTransform::getIdentity();
    glm::quat rotation = glm::normalize(e.Rotation());
    glm::vec3 origin = glm::vec3(e.LocalToWorld() * glm::vec4(c.center, 1)) + rotation * c.ShapeOffset();
    if (!std::isfinite(origin.x + origin.y + origin.z)) origin = e.Position();
    return btTransform(ToBt(rotation), ToBt(origin));
}

// Bitwise, so a placement that is not a number compares equal to itself and is reported once.
inline bool Same(const glm::mat4& a, const glm::mat4& b) { return std::memcmp(&a, &b, sizeof(glm::mat4)) == 0; }

inline int Depth(const Entity& e) {
    int depth = 0;
    for (const Entity* p = e.Parent(); p; p = p->Parent()) ++depth;
    return depth;
}

template <class T>
void EraseValue(std::vector<T>& v, const T& value) {
    auto it = std::find(v.begin(), v.end(), value);
    if (it != v.end()) v.erase(it);
}

// What a Bullet object's user index 3 says about its side of a pair, so the broad phase filter
// and the reports decide without reaching the components: a trigger pair whose sides have no
// component taking trigger reports is never formed (ShouldPair); a contact whose sides have none
// taking OnCollisionEnter is not tracked (Report). Set when the object joins the world and
// refreshed every step; the entities' callback bits only grow.
enum ObjectFlag : int { kTriggerSide = 1, kHearsTriggers = 2, kHearsContacts = 4 };
int ObjectFlags(Collider& c);    // of the collider's own object
int ObjectFlags(Rigidbody& rb);  // of the body's object, all its parts together

// What a btCollisionObject's user index says about its user pointer.
enum ObjectKind : int { kBodyObject = 1, kColliderObject = 2 };
// The layer an object pairs by: its collider's, or its body's entity's.
int ObjectLayer(const btCollisionObject& o);

// A pair of colliders by creation index, lower first (0 is no collider).
struct PairKey {
    uint64_t low = 0, high = 0;
    bool operator<(const PairKey& o) const { return low != o.low ? low < o.low : high < o.high; }
    bool operator==(const PairKey& o) const { return low == o.low && high == o.high; }
};

// A set of pairs with constant-time look-up (open addressing), rebuilt every step.
class PairSet {
public:
    bool Contains(const PairKey& key) const {
        if (slots_.empty()) return false;
        for (size_t i = Slot(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key) return true;
            if (slots_[i].low == 0) return false;
        }
    }
    void Insert(const PairKey& key) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        for (size_t i = Slot(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key) return;
            if (slots_[i].low == 0) {
                slots_[i] = key;
                ++count_;
                return;
            }
        }
    }
    void Clear() {
        if (count_ == 0) return;
        std::fill(slots_.begin(), slots_.end(), PairKey{});
        count_ = 0;
    }
    template <class Pred>
    void EraseIf(Pred pred) {
        std::vector<PairKey> kept;
        for (const PairKey& k : slots_)
            if (k.low != 0 && !pred(k)) kept.push_back(k);
        Clear();
        for (const PairKey& k : kept) Insert(k);
    }
    size_t Size() const { return count_; }
    void Swap(PairSet& other) {
        slots_.swap(other.slots_);
        std::swap(count_, other.count_);
    }

private:
    size_t Slot(const PairKey& key) const {
        uint64_t h = key.low * 0x9E3779B97F4A7C15ull ^ (key.high + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>(h ^ (h >> 29)) & (slots_.size() - 1);
    }
    void Grow() {
        std::vector<PairKey> old;
        old.swap(slots_);
        slots_.assign(std::max<size_t>(64, old.size() * 2), PairKey{});
        count_ = 0;
        for (const PairKey& k : old)
            if (k.low != 0) Insert(k);
    }
    std::vector<PairKey> slots_;  // size is a power of two
    size_t count_ = 0;
};

namespace detail {

struct BodyState {
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCollisionShape> ownShape;  // compound or empty shape; null when a single collider's shape is used
    btTransform principal = btTransform::getIdentity();  // body frame within the entity's frame
    std::vector<Collider*> colliders;  // non-trigger colliders that make up the shape
    glm::mat4 placed{0};               // the entity's world matrix when last synced
    int index = -1;                    // position in the world's body list while registered
    int depth = 0;                     // entity depth, so parents are written before children
    bool registered = false, inWorld = false, dirty = false, everAdded = false, wasActive = false;
    bool destroyed = false;  // OnDestroy ran; the component only waits to be freed
    // Field values the Bullet body was last set up with, to notice direct writes.
    bool appliedGravity = true, appliedKinematic = false, appliedFreeze = false;
    float appliedMass = 1;
    // Interpolation: the entity's world pose after the step before the last one and after the
    // last one, its local pose the last step left, and the local pose the frame's pass showed
    // instead, so the next step tells that write from a move by code.
    glm::vec3 previousPosition{0}, position{0}, stepLocalPosition{0}, shownLocalPosition{0};
    glm::quat previousRotation{1, 0, 0, 0}, rotation{1, 0, 0, 0}, stepLocalRotation{1, 0, 0, 0},
        shownLocalRotation{1, 0, 0, 0};
    bool interpolating = false;  // the poses above are kept for this body
    bool shownPosition = false, shownRotation = false;  // the entity may show the pass's write
};

struct ColliderState {
    uint64_t id = 0;  // creation index
    uint32_t generation = 0;  // bumped when the collider leaves the world, so its old pairs never match
    // The collider's name in pair keys: creation index first, so keys sort by it.
    uint64_t PairId() const { return id << 20 | (generation & 0xFFFFF); }
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // own object (triggers, static colliders)
    Rigidbody* body = nullptr;                  // body whose shape holds this collider
    Ref<Rigidbody> follows;                     // the attached body, also for triggers
    glm::mat4 placed{0};                        // entity's world matrix when last synced
    uint64_t placedAt = 0;                      // the first narrow phase that saw that placement
    glm::vec3 scale{1};                         // scale the shape was built for
    int index = -1;                             // position in the world's own-object list
    bool registered = false, inWorld = false, dirty = false, moving = false;
};

struct JointState {
    std::unique_ptr<btTypedConstraint> constraint;
    Rigidbody* a = nullptr;
    Rigidbody* b = nullptr;
    btTransform restA, restB;  // joint frame in each entity's unscaled frame, fixed at first creation
    bool hasRest = false, registered = false, dirty = false;
};

}  // namespace detail

// Implementation of Physics: the Bullet world plus the registries of the components in it.
struct Physics::Impl {
    Impl();
    ~Impl();

    // Registration from the components' lifecycle (through their SystemBinding).
    void Add(Rigidbody& rb);
    void Remove(Rigidbody& rb);
    void Destroy(Rigidbody& rb);
    void Add(Collider& c);
    void Remove(Collider& c);
    void Destroy(Collider& c);
    void Add(Joint& j);
    void Remove(Joint& j);
    void Destroy(Joint& j);
    void MarkBody(Rigidbody& rb);
    void MarkCollider(Collider& c);
    void MarkJoint(Joint& j);

    void Flush();
    // Empties Bullet's pair cache in one pass, so the removals of a whole scene that follow
    // each cost what one object costs.
    void DropPairs();
    void Step(float dt);
    void Report();
    // Puts this step's overlaps in the order of their keys, without duplicates.
    void SortOverlaps();
    // Takes the body and its joints out of the world until its next rebuild.
    void DetachBody(Rigidbody& rb);
    void TeleportBody(Rigidbody& rb, const glm::vec3* position, const glm::quat* rotation);
    void ApplyBodySettings(Rigidbody& rb);
    // Shows every interpolating body's pose at alpha (0 to 1) between its last two steps.
    void Interpolate(float alpha);
    // Puts the last step's pose back on the entity where it still shows the interpolated one.
    void RestoreStepPose(Rigidbody& rb);
    // Starts interpolating afresh from where the entity is (no blend from the old place).
    // position/rotation: which of the two to reset (the other goes on from the last step).
    void ResetInterpolation(Rigidbody& rb, bool position, bool rotation);

    bool Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, int layerMask, RaycastHit* hit,
                 bool hitTriggers);
    int OverlapSphere(glm::vec3 center, float radius, int layerMask, std::vector<Collider*>& hits, bool hitTriggers);
    bool ShouldPair(const btCollisionObject* a, const btCollisionObject* b) const;
    Collider* ColliderAt(const btCollisionObject* object, int childIndex) const;
    Rigidbody* BodyOf(const btCollisionObject* object) const;

    struct Filter final : btOverlapFilterCallback {
        const Impl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
    };
    struct Contact {
        PairKey key;
        Collider* a;
        Collider* b;
        glm::vec3 point, normal;  // normal points toward a
        float depth;
    };

    // Counts the narrow phases; pairs of two own objects that stayed in place since their last
    // test keep that test's contacts instead of repeating it (see NearCallback).
    struct Dispatcher final : btCollisionDispatcher {
        using btCollisionDispatcher::btCollisionDispatcher;
        uint64_t narrowPhase = 1;  // the current one during a step, else the next
        Impl* impl = nullptr;      // whose reports the narrow phase collects
    };

    // Pools for the pairs of a wave (hundreds of bodies and triggers) without heap allocations.
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 8192;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 8192;
        return info;
    }
    uint32_t ignoredLayers[32] = {};  // per layer, the layers it does not meet
    btDefaultCollisionConfiguration config{PoolSizes()};
    Dispatcher dispatcher{&config};
    // Bullet's pair cache, told of each pair's coming and going (Broadphase::Proxy::partners),
    // so taking an object out of the world touches its own pairs only instead of walking every
    // pair of the world twice.
    struct PairCache final : btHashedOverlappingPairCache {
        btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override;
        void* removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b, btDispatcher* dispatcher) override;
        void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
        void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    };
    // The broad phase: one bounding-volume tree per layer, per kind (solid or not, see Solid) and
    // per owner (own object or body). An object that moves out of its box searches only the trees
    // of the layers its own may meet (IgnoreLayerCollision), so pairs the layers keep apart are
    // never found, and a ray walks only the trees of its mask's layers (bodies' trees always: a
    // body's colliders may sit on other layers than the body). Bullet's own sweeps (CCD) meet
    // solid objects only, so they walk the solid trees alone.
    class Broadphase final : public btBroadphaseInterface {
    public:
        struct Proxy : btBroadphaseProxy {
            btDbvtNode* leaf = nullptr;
            int tree = 0;
            bool moved = false;               // its box grew out of its leaf this step
            std::vector<Proxy*> partners;     // the other sides of its pairs in the cache
        };
        explicit Broadphase(const uint32_t* ignoredLayers) : ignored_(ignoredLayers) {}

        btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                       void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                       btDispatcher* dispatcher) override;
        void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
        void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                     btDispatcher* dispatcher) override;
        void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
        void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                     const btVector3& aabbMin, const btVector3& aabbMax) override;
        void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
        // The objects whose boxes meet the box, searching only the trees that hold what is on
        // the layers asked for (bodies' trees always, triggers' only when asked), as rays do.
        void BoxTest(const btVector3& aabbMin, const btVector3& aabbMax, int layers, bool triggers,
                     btBroadphaseAabbCallback& callback);
        // Drops the pairs whose boxes parted, as the moved objects' partners tell.
        void calculateOverlappingPairs(btDispatcher* dispatcher) override;
        btOverlappingPairCache* getOverlappingPairCache() override { return &cache_; }
        const btOverlappingPairCache* getOverlappingPairCache() const override { return &cache_; }
        void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
        void printStats() override {}

        // Keeps the object in the trees of the layer it pairs by now (ObjectLayer).
        void FollowLayer(btCollisionObject& object, int layer, btDispatcher* dispatcher) {
            auto* proxy = static_cast<Proxy*>(object.getBroadphaseHandle());
            if (proxy && proxy->tree / 4 != SlotOf(layer)) Regroup(*proxy, dispatcher);
        }

        // What the next rayTest looks for (a ray cast sets them and puts them back); Bullet's
        // sweeps take the defaults.
        int rayLayers = -1;
        bool rayTriggers = false;

    private:
        // A layer 0..31, or 32 for one outside them (it meets every layer and no ray).
        static constexpr int kSlots = 33;
        static constexpr int kTrees = kSlots * 4;
        static constexpr int kWords = (kTrees + 63) / 64;
        static int SlotOf(int layer) { return layer >= 0 && layer < kSlots - 1 ? layer : kSlots - 1; }
        static int TreeOf(int slot, bool solid, bool body) { return slot * 4 + (solid ? 2 : 0) + (body ? 1 : 0); }
        void Regroup(Proxy& proxy, btDispatcher* dispatcher);
        uint64_t SlotsMetBy(int slot) const;
        void Search(Proxy& proxy);
        void Insert(Proxy& proxy, const btVector3& aabbMin, const btVector3& aabbMax);
        void Take(Proxy& proxy);
        // Calls f(tree index) for every tree with leaves, in index order.
        template <class F>
        void ForTrees(F&& f) const {
            for (int w = 0; w < kWords; ++w)
                for (uint64_t bits = filled_[w]; bits; bits &= bits - 1) f(w * 64 + __builtin_ctzll(bits));
        }

        PairCache cache_;
        btDbvt trees_[kTrees];
        uint64_t filled_[kWords] = {};  // the trees with leaves, so walks skip the empty ones
        const uint32_t* ignored_;
        std::vector<std::unique_ptr<Proxy>> pool_;  // every proxy made; free ones are reused
        std::vector<Proxy*> free_;
        std::vector<Proxy*> moved_;
        btNodeStack stack_;
        btAlignedObjectArray<const btDbvtNode*> rayStack_;
        int nextId_ = 1;
    };
    Broadphase broadphase{ignoredLayers};
    btSequentialImpulseConstraintSolver solver;
    // Re-boxes in the broad phase only what moved: dynamic bodies every step (Bullet moves them),
    // static and kinematic objects when their placement was written since their last box (an
    // unmoved trigger costs nothing and settles in Bullet's tree of still objects). Objects
    // without a shape (bodies whose colliders are all triggers) are never re-boxed: they meet
    // nothing.
    struct World final : btDiscreteDynamicsWorld {
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
        void updateAabbs() override;
        // The contacts Bullet made ahead of fast bodies this step; they have no pair.
        const btAlignedObjectArray<btPersistentManifold*>& PredictiveManifolds() const { return m_predictiveManifolds; }
    };
    World world{&dispatcher, &broadphase, &solver, &config};
    Filter filter;
    glm::vec3 gravity{0, -9.81f, 0};

    std::vector<Rigidbody*> bodies;       // registered
    std::vector<Collider*> ownObjects;    // colliders whose own object is in the world
    std::vector<Joint*> joints;           // registered
    std::vector<Ref<Collider>> dirtyColliders;
    std::vector<Ref<Rigidbody>> dirtyBodies;
    std::vector<Ref<Joint>> dirtyJoints;
    std::vector<Ref<Rigidbody>> waitingBodies;    // held out while placed at a NaN
    std::vector<Ref<Collider>> waitingColliders;
    std::vector<Rigidbody*> writeOrder;  // dynamic bodies, parents first
    bool writeOrderDirty = true;
    uint64_t nextColliderId = 1;

    struct Overlap {
        PairKey key;
        Collider* a;  // the lower creation index
        Collider* b;
        btBroadphasePair* pair = nullptr;  // the broad-phase pair that alone makes it, if one does
    };
    std::vector<PairKey> overlaps;  // last step's trigger overlaps, sorted
    PairSet touching;               // last step's contacts
    // What this step's pairs report, collected while the narrow phase has them at hand (so
    // Report walks no manifold list); kept to spare allocations.
    std::vector<Overlap> nowOverlapping;
    std::vector<PairKey> previousOverlaps;
    // Sorting the overlaps by key (SortOverlaps): a pair keeps its overlap's place in the sorted
    // list (in its m_internalInfo1, which Bullet's hashed pair cache leaves to its user) with the
    // number of the report that placed it.
    uint32_t reportNumber = 0;
    std::vector<int> byPlace;
    std::vector<Overlap> unplaced, merged;
    PairSet nowTouching;
    std::vector<Contact> starting;
    btManifoldArray pairManifolds;

    // Collection, from the narrow phase (PhysicsPairs.cpp). A trigger pair of spheres, capsules
    // and boxes Bullet's narrow phase never sees: it is decided in closed form (true returned).
    bool OverlapInClosedForm(btBroadphasePair& pair);
    void CollectManifolds(const btBroadphasePair& pair);
    void Collect(const btPersistentManifold& m);

private:
    void ResolveCollider(Collider& c);
    void RebuildBody(Rigidbody& rb);
    void RebuildJoint(Joint& j);
    void PlaceOwnObject(Collider& c);
    void AddOwnObject(Collider& c);
    void RemoveOwnObject(Collider& c);
    void SyncBeforeStep(float dt);
    // Keeps an object's flags; once it came to take trigger reports its pairs are found again.
    void NoticeListener(btCollisionObject& object, int flags);
    void RefreshWriteOrder();
    void WriteBackPoses();
};

// 1 when the two objects' shapes overlap, 0 when they do not, -1 when the shapes are not ones
// it decides in closed form (compounds, boxes against boxes or capsules, meshes).
int ClosedFormOverlap(const btCollisionObject& a, const btCollisionObject& b);

// Bullet's narrow phase of one pair, collecting what the reports need (PhysicsPairs.cpp).
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

// The physics components' bindings reach the world's registry.
template <>
struct BindingRegistry<Physics> {
    static Physics::Impl& Of(Physics& physics) { return physics.GetImpl(); }
};

}  // namespace th
