#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Random.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"

namespace th {

// Where a scene system runs within the frame (see Scene::Frame).
enum class SystemSlot { Input, Physics, Tweens, Navigation, Animation, Draw, Count };

// An engine service living beside the scene (physics world, tweens, input...). A system type
// declares `static constexpr SystemSlot kSlot` (SystemSlot::Count: it never runs in the frame)
// and is created by Scene::GetSystem on first use; it lives as long as the Scene object, across
// scene reloads.
class SceneSystem {
public:
    virtual ~SceneSystem() = default;
    // Runs once per frame in its slot (Physics: once per fixed step, dt = fixed step length).
    virtual void Run(Scene& scene, float dt) = 0;
    // Physics slot only: runs once per frame right after the fixed steps (even when there were
    // none), e.g. to show poses interpolated by Scene::FixedStepAlpha.
    virtual void AfterFixedSteps(Scene& scene) {}
    // Called before Clear (a reload) destroys every entity of the scene, and after.
    virtual void OnSceneClearing(Scene& scene) {}
    virtual void OnSceneCleared(Scene& scene) {}
};

namespace detail {
// A small index per component type, given on first use; it picks the type's cached list.
size_t NextComponentListSlot();
template <class T>
size_t ComponentListSlot() {
    static const size_t slot = NextComponentListSlot();
    return slot;
}
// The same for scene system types: their place in Scene's index of systems, so that asking
// for a system in a hot path (a ray per enemy, a shot per tower) hashes no type name.
size_t NextSystemIndexSlot();
template <class S>
size_t SystemIndexSlot() {
    static const size_t slot = NextSystemIndexSlot();
    return slot;
}

// Live components in scene order (their entity's place in a depth-first walk, then their place
// on the entity), kept up to date change by change: additions wait in a pending tail until the
// next Flush, removals leave a hole. Nothing moves while the list is being walked.
class OrderedComponents {
public:
    struct Entry {
        uint64_t label;  // the entity's order label
        uint32_t seq;    // the component's place on its entity
        Component* component;  // null: a hole left by a removal
    };
    void Add(Component* c) { pending_.push_back(c); }
    void Remove(Component* c);
    // Merges the pending tail into the order and drops the holes when they are many; nothing
    // while walking.
    void Flush();
    // Flush, when the pending tail has grown long: for lists nobody walks or asks for every
    // frame, whose tail would otherwise gather every component that joins (and a removal
    // searches that tail).
    void FlushLongTail() {
        if (pending_.size() > kLongTail) Flush();
    }
    // Reads every key anew after the scene relabelled its entities (the order stays).
    void Rekey();
    void Clear();
    const std::vector<Entry>& Entries() const { return entries_; }
    bool walking = false;

private:
    static constexpr size_t kLongTail = 64;
    std::vector<Entry> entries_;
    std::vector<Component*> pending_;
    std::vector<Entry> merged_;  // scratch of Flush
    size_t holes_ = 0;
};
}  // namespace detail

// Milliseconds spent in each phase of the last frame.
struct FrameProfile {
    double fixedUpdate = 0, physics = 0, navigation = 0, update = 0, tweens = 0, animation = 0,
           lateUpdate = 0, draw = 0, total = 0;
};

// The scene: owns every entity, runs the frame, clones templates and sweeps destruction.
//
// One frame (Frame): 1 input systems; 2 fixed steps while the accumulated scaled time holds
// one (at most Time::maxFixedStepsPerFrame): FixedUpdate, then the Physics systems (step,
// trigger and contact reports), and after the last one the Physics systems' AfterFixedSteps
// (interpolated body poses); 3 Update; 4 waiting routines due; 5 Tweens systems;
// 6 Navigation and Animation systems; 7 LateUpdate; 8 Draw systems; 9 destruction due takes
// effect, then a requested scene load.
class Scene {
public:
    explicit Scene(uint64_t seed = 1);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Creates an empty live entity (active, placement identity) as the last child of parent,
    // or as the last root.
    Entity* CreateEntity(std::string name, Entity* parent = nullptr);
    // Creates an entity of a template tree (never live, not part of the scene's order); a null
    // parent makes it a template root owned by the scene.
    Entity* CreateTemplateEntity(std::string name, Entity* parent = nullptr);
    // Brings a tree built with CreateTemplateEntity into the scene as a new root: it becomes
    // live and its components get Awake and OnEnable (used by loaders).
    void AdoptAsRoot(Entity* templateRoot);

    // Deep copy of a tree (template or live) with its components; Refs that point inside the
    // source tree point to the copy's counterparts, others are kept. Awake and OnEnable run
    // inside for active copies. The copy is a new root at the source's own placement...
    Entity* Instantiate(const Entity& source);
    // ...at a world position and rotation...
    Entity* Instantiate(const Entity& source, const glm::vec3& position, const glm::quat& rotation);
    // ...or the last child of parent, keeping the source's local placement relative to it (a
    // null parent: a root at the source's local placement; a template parent: the copy joins
    // that template and stays out of the scene).
    Entity* Instantiate(const Entity& source, Entity* parent);

    // Destroys an entity (with its subtree) or a component at the end of this frame, or when
    // delay seconds of scaled time have passed.
    void Destroy(Object* object, float delay = 0);
    // Destroys every entity and template now, in scene order (with OnDisable and OnDestroy);
    // systems, time and random stay. Called during a frame, it waits for the frame's end.
    void Clear();

    // First active entity with this name, in scene order.
    Entity* Find(std::string_view name) const;
    // Entity at a path such as "/Level/Sites/Site1" (inactive ones too), or null.
    Entity* FindByPath(std::string_view path) const;
    // Components of type T in the whole scene, in scene order, appended to out. The scene keeps
    // a list per type asked for and updates it with each change, so asking every frame is cheap
    // and allocates nothing once out has room.
    template <class T>
    void FindComponents(std::vector<T*>& out, bool includeInactive = false) const {
        for (const auto& entry : ComponentsOf<T>().Entries())
            if (T* t = Found<T>(entry.component, includeInactive)) out.push_back(t);
    }
    template <class T>
    T* FindComponent(bool includeInactive = false) const {
        for (const auto& entry : ComponentsOf<T>().Entries())
            if (T* t = Found<T>(entry.component, includeInactive)) return t;
        return nullptr;
    }
    // The first component of type T, in scene order, for which pred(T*) holds; allocates nothing.
    template <class T, class Pred>
    T* FindComponentIf(Pred&& pred, bool includeInactive = false) const {
        for (const auto& entry : ComponentsOf<T>().Entries())
            if (T* t = Found<T>(entry.component, includeInactive); t && pred(t)) return t;
        return nullptr;
    }
    // Changes whenever entities or components are created, destroyed (or marked for it),
    // activated, deactivated or re-parented; never repeats, across scenes too.
    uint64_t StructureVersion() const { return structureVersion_; }
    size_t RootCount() const { return roots_.size(); }
    Entity* Root(size_t index) const { return roots_[index].get(); }
    size_t TemplateCount() const { return templates_.size(); }
    Entity* Template(size_t index) const { return templates_[index].get(); }
    Entity* FindTemplate(std::string_view name) const;

    // Runs one frame of dt unscaled seconds (see the class comment); a negative or non-finite dt
    // counts as 0.
    void Frame(float dt);

    // Requests loading scene `index` at the end of the frame: every entity destroyed, then the
    // loader builds the scene anew. Systems, time, random and process-wide objects stay.
    void LoadScene(int index);
    using SceneLoader = std::function<void(Scene&, int index)>;
    void SetSceneLoader(SceneLoader loader) { loader_ = std::move(loader); }

    // How far the time left over after this frame's fixed steps goes into the next step: 0 to 1.
    float FixedStepAlpha() const;
    Time& GetTime() { return time_; }
    const Time& GetTime() const { return time_; }
    Random& GetRandom() { return random_; }
    const FrameProfile& Profile() const { return profile_; }
    // The profile of the last complete frame, readable during a frame (overlays, summaries).
    const FrameProfile& LastFrameProfile() const { return lastProfile_; }
    // Screen size in pixels used by cameras and the UI canvas (the window's, or configured).
    glm::ivec2 ScreenSize() const { return screenSize_; }
    void SetScreenSize(glm::ivec2 size) { screenSize_ = size; }

    template <class S>
    S& GetSystem() {
        const size_t index = detail::SystemIndexSlot<S>();
        if (index < systemIndex_.size() && systemIndex_[index]) return static_cast<S&>(*systemIndex_[index]);
        auto system = std::make_unique<S>();
        S& ref = *system;
        if constexpr (S::kSlot != SystemSlot::Count) slots_[static_cast<size_t>(S::kSlot)].push_back(&ref);
        systems_.emplace(typeid(S), std::move(system));
        if (index >= systemIndex_.size()) systemIndex_.resize(index + 1, nullptr);
        systemIndex_[index] = &ref;
        return ref;
    }
    template <class S>
    S* FindSystem() const {
        const size_t index = detail::SystemIndexSlot<S>();
        return index < systemIndex_.size() ? static_cast<S*>(systemIndex_[index]) : nullptr;
    }

    // Internal, for Entity and Component.
    void MarkOrderDirty();
    void NoteEnabled(Component& component);
    void StartRoutine(Component& owner, Routine routine);
    void MakeLive(Entity& root);

private:
    struct PendingDestroy {
        std::shared_ptr<ObjectHandle> target;
        double time;  // scaled time at which it takes effect
    };
    // The live components of a type asked for by FindComponents (those of derived types too).
    struct TypeList {
        detail::OrderedComponents list;
        bool (*matches)(Component*);
    };
    // The type lists a component's dynamic type belongs to (indices into typeLists_), learnt
    // as lists are added.
    struct Membership {
        size_t known = 0;
        std::vector<size_t> lists;
    };
    template <class T>
    const detail::OrderedComponents& ComponentsOf() const {
        size_t slot = detail::ComponentListSlot<T>();
        if (slot >= componentLists_.size()) componentLists_.resize(slot + 1);
        auto& list = componentLists_[slot];
        if (!list) list = NewTypeList([](Component* c) { return detail::CastComponent<T>(c) != nullptr; });
        list->list.Flush();
        return list->list;
    }
    template <class T>
    static T* Found(Component* c, bool includeInactive) {
        if (!c || c->pendingDestroy_ || !(includeInactive || c->entity_->activeInHierarchy_)) return nullptr;
        if constexpr (std::is_base_of_v<Component, T>)
            return static_cast<T*>(c);
        else
            return dynamic_cast<T*>(c);
    }
    std::unique_ptr<TypeList> NewTypeList(bool (*matches)(Component*)) const;
    Membership& MembershipOf(Component& c) const;
    struct RunningRoutine {
        std::shared_ptr<ObjectHandle> owner;
        Routine::Handle handle;
        double wakeRealTime;  // on routineClock_
        unsigned activation;  // the owner's activation count when it started
    };

    void StructureChanged();  // a new StructureVersion, the order kept
    void RunSlot(SystemSlot slot, float dt);
    // The scene order: live entities are linked in depth-first order and labelled by increasing
    // numbers with gaps, so a subtree joins or leaves at a cost that grows with its size only.
    void Track(Entity& root);    // root's subtree joined the tree at its place; lists updated
    // Before root's subtree leaves its place; leaving: for good (else it is tracked again).
    void Untrack(Entity& root, bool leaving);
    void Join(Component& c);     // a component of a tracked entity joins the lists
    void Leave(Component& c, bool leaving);
    void RelabelAll();
    void ResetOrder();
    void NoteActiveChange(Entity& e, bool wasActive);
    void RunStarts();
    template <class F>
    void ForEachActive(detail::OrderedComponents& order, F&& call);
    void RunRoutines();
    bool ResumeRoutine(RunningRoutine& routine);  // false when it has finished
    void ProcessDestruction();
    void DestroyNow(Entity& entity);
    void DestroyNow(Component& component);
    std::unique_ptr<Entity> CopyTree(const Entity& source, Entity* parent,
                                     std::unordered_map<const Object*, Object*>& map);
    std::unique_ptr<Entity> CopyAndRemap(const Entity& source);
    Entity* Attach(std::unique_ptr<Entity> entity, Entity* parent);

    friend class Entity;
    std::vector<std::unique_ptr<Entity>> roots_;
    std::vector<std::unique_ptr<Entity>> templates_;
    // Live components whose type overrides FixedUpdate, Update or LateUpdate, in scene order.
    detail::OrderedComponents fixedUpdateOrder_, updateOrder_, lateUpdateOrder_;
    Entity* orderFirst_ = nullptr;  // the depth-first chain of live entities
    Entity* orderLast_ = nullptr;
    std::vector<Entity*> trackScratch_;
    uint64_t structureVersion_;
    mutable std::vector<std::unique_ptr<TypeList>> componentLists_;  // by ComponentListSlot
    mutable std::vector<TypeList*> typeLists_;                        // in creation order
    mutable std::unordered_map<const std::type_info*, Membership> memberships_;
    // Components enabled but not started since the last Start batch, and that batch.
    std::vector<Component*> startQueue_;
    struct StartEntry {
        int order;
        uint64_t label;
        uint32_t seq;
        Component* component;
    };
    std::vector<StartEntry> startBatch_;
    uint64_t phase_ = 0;  // counts the walks of FixedUpdate, Update and LateUpdate
    std::vector<PendingDestroy> pendingDestroy_;
    std::vector<RunningRoutine> routines_;
    double routineClock_ = 0;  // unscaled seconds of frames that ran while not paused
    std::unordered_map<std::type_index, std::unique_ptr<SceneSystem>> systems_;
    std::vector<SceneSystem*> systemIndex_;  // by SystemIndexSlot; null where none was made
    std::array<std::vector<SceneSystem*>, static_cast<size_t>(SystemSlot::Count)> slots_;
    Time time_;
    Random random_;
    double accumulator_ = 0;
    bool inFixedStep_ = false;
    bool inFrame_ = false;
    bool pendingClear_ = false;
    bool clearing_ = false;
    int pendingLoad_ = -1;
    SceneLoader loader_;
    FrameProfile profile_;
    FrameProfile lastProfile_;
    glm::ivec2 screenSize_{1080, 1920};
};

}  // namespace th
