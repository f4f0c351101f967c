#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <glm/vec3.hpp>

#include "engine/core/Object.h"
#include "engine/core/Reflect.h"
#include "engine/core/Routine.h"

namespace th {

class Entity;
class Scene;
class Collider;
struct Time;
class Random;
namespace detail {
class OrderedComponents;
}

// Contact report of OnCollisionEnter.
struct Collision {
    Collider* other = nullptr;  // the other side's collider
    glm::vec3 point{0};         // a world point of the contact
    glm::vec3 normal{0};        // contact normal, pointing toward this side
};

// The repeated callbacks a component type may override, as bits; the frame and the physics
// reports skip components whose type keeps the empty default.
enum ComponentCallback : unsigned {
    kFixedUpdateCallback = 1u << 0,
    kUpdateCallback = 1u << 1,
    kLateUpdateCallback = 1u << 2,
    kTriggerEnterCallback = 1u << 3,
    kTriggerStayCallback = 1u << 4,
    kCollisionEnterCallback = 1u << 5,
    kAllCallbacks = (1u << 6) - 1,
};

// A piece of behaviour or data attached to an Entity.
//
// Lifecycle. A component is "live" once its entity belongs to the scene (loaded, cloned with
// Instantiate, or added to a live entity); components of templates are never live and receive
// nothing. While live:
// - Awake runs once, when the component first finds its entity active in the hierarchy (at
//   once on creation for active entities, else at the first activation). Clones of a tree get
//   Awake then OnEnable per component, parents before children, inside Instantiate.
// - OnEnable / OnDisable run each time the component becomes, or stops being, enabled on an
//   entity active in the hierarchy; OnDisable also runs before OnDestroy.
// - Start runs once, before the component's first FixedUpdate, Update or LateUpdate, whichever
//   comes first. Pending Starts run as a batch at the beginning of each of those phases, ordered
//   by StartOrder() (lower first) and then by scene order.
// - FixedUpdate runs on every fixed step (Time::fixedDeltaTime); Update and LateUpdate once a
//   frame. Only enabled components on active entities receive them, in scene order (depth
//   first, roots in load order). Components created during a phase wait for the next phase.
// - OnTriggerEnter / OnTriggerStay / OnCollisionEnter come after each physics step, to the
//   components of both entities of an overlap or contact.
// - Destroy takes effect at the end of the frame (or after its delay): OnDisable, OnDestroy,
//   then every Ref to the component compares equal to none. A component waiting for its
//   destruction receives no further calls.
// Inactive entities receive no calls of any kind.
class Component : public Object {
public:
    Component() = default;
    Component(const Component& other) : Object(other), enabled_(other.enabled_) {}
    Component& operator=(const Component&) = delete;
    ~Component() override = default;

    // The registered type name, as level data and dumps spell it.
    virtual const char* TypeName() const = 0;
    // A copy of this component's fields, not attached to any entity (used by Instantiate).
    virtual std::unique_ptr<Component> Clone() const = 0;
    // Lists the reflected fields; overrides call the base first.
    virtual void Visit(FieldVisitor& visitor);
    // Start batches run lower values first. [Default: 0]
    virtual int StartOrder() const { return 0; }
    // Calls a public operation by name (animation events, UI buttons, level data bindings);
    // false when this type has no operation of that name.
    virtual bool Invoke(std::string_view operation) { return false; }
    // Checks the authored data once a load has set every field and reference (tables the game
    // will index, required templates); false with a message naming the field and the fault.
    virtual bool Validate(std::string* error) { return true; }
    // The ComponentCallback bits this type overrides; TH_COMPONENT answers for its type, other
    // types say all of them.
    virtual unsigned OverriddenCallbacks() const { return kAllCallbacks; }
    // False when this component's type keeps the empty default of that callback.
    bool Overrides(ComponentCallback callback) const {
        if (callbacks_ == 0) callbacks_ = OverriddenCallbacks() | kKnownCallbacks;
        return (callbacks_ & callback) != 0;
    }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) {}
    virtual void OnCollisionEnter(const Collision& collision) {}

    Entity& GetEntity() const { return *entity_; }
    Scene& GetScene() const;
    const Time& GetTime() const;
    Random& GetRandom() const;

    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an entity active in the hierarchy, live and not waiting for destruction.
    bool IsActiveAndEnabled() const;

    // Starts a waiting routine owned by this component: it runs at once up to its first wait,
    // and stops for good when the entity is deactivated or destroyed (disabling the component
    // alone does not stop it).
    void StartRoutine(Routine routine);

private:
    friend class Entity;
    friend class Scene;
    friend class detail::OrderedComponents;
    Entity* entity_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
    bool started_ = false;
    bool pendingDestroy_ = false;
    bool tracked_ = false;       // in the scene's order lists
    bool inStartQueue_ = false;  // waits for a Start batch
    uint32_t orderSeq_ = 0;      // place on its entity in the scene order
    unsigned activation_ = 0;  // bumped on each deactivation; routines started before it stop
    static constexpr unsigned kKnownCallbacks = 1u << 31;
    mutable unsigned callbacks_ = 0;  // OverriddenCallbacks() | kKnownCallbacks once asked
};

namespace detail {
// The ComponentCallback bits of a type, from the types of its callbacks' member pointers: one
// that still names Component's is the empty default.
template <class FixedUpdate, class Update, class LateUpdate, class TriggerEnter, class TriggerStay, class CollisionEnter>
constexpr unsigned OverriddenCallbacks() {
    using Plain = void (Component::*)();
    using OnCollider = void (Component::*)(Collider&);
    return (std::is_same_v<FixedUpdate, Plain> ? 0u : kFixedUpdateCallback) |
           (std::is_same_v<Update, Plain> ? 0u : kUpdateCallback) |
           (std::is_same_v<LateUpdate, Plain> ? 0u : kLateUpdateCallback) |
           (std::is_same_v<TriggerEnter, OnCollider> ? 0u : kTriggerEnterCallback) |
           (std::is_same_v<TriggerStay, OnCollider> ? 0u : kTriggerStayCallback) |
           (std::is_same_v<CollisionEnter, void (Component::*)(const Collision&)> ? 0u : kCollisionEnterCallback);
}
}  // namespace detail

// Ref<Component> points at a component of any type.
template <>
inline const char* TypeNameOf<Component>() {
    return "Component";
}

// Declares the boilerplate of a concrete component class: its type name, its Clone and the
// callbacks it overrides.
#define TH_COMPONENT(Type)                                                                   \
public:                                                                                      \
    static constexpr const char* kTypeName = #Type;                                          \
    const char* TypeName() const override { return kTypeName; }                              \
    std::unique_ptr<::th::Component> Clone() const override {                                \
        return std::make_unique<Type>(*this);                                                \
    }                                                                                        \
    unsigned OverriddenCallbacks() const override {                                          \
        return ::th::detail::OverriddenCallbacks<                                            \
            decltype(&Type::FixedUpdate), decltype(&Type::Update), decltype(&Type::LateUpdate), \
            decltype(&Type::OnTriggerEnter), decltype(&Type::OnTriggerStay),                 \
            decltype(&Type::OnCollisionEnter)>();                                            \
    }                                                                                        \
                                                                                             \
private:

// Wraps runtime state that a clone must not share (library handles, caches): copying gives a
// fresh, default-constructed value.
template <class T>
struct Runtime {
    T value{};
    Runtime() = default;
    Runtime(const Runtime&) {}
    Runtime& operator=(const Runtime&) { return *this; }
    T* operator->() { return &value; }
    const T* operator->() const { return &value; }
    T& operator*() { return value; }
    const T& operator*() const { return value; }
};

}  // namespace th
