#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace th {

class Scene;

enum class Space { Self, World };

namespace detail {
class OrderedComponents;
// dynamic_cast<T*> of a component, its answer remembered per dynamic type: the component
// queries ask the same few questions of the same few types over and over.
template <class T>
T* CastComponent(Component* c) {
    if constexpr (std::is_same_v<T, Component>) {
        return c;
    } else if constexpr (!std::is_base_of_v<Component, T>) {
        return dynamic_cast<T*>(c);
    } else {
        struct Answer {
            const std::type_info* type = nullptr;
            bool isT = false;
        };
        static thread_local Answer answers[64];
        const std::type_info* type = &typeid(*c);
        Answer& answer = answers[(reinterpret_cast<uintptr_t>(type) >> 4) & 63];
        if (answer.type != type) answer = {type, dynamic_cast<T*>(c) != nullptr};
        return answer.isT ? static_cast<T*>(c) : nullptr;
    }
}
}  // namespace detail

// A node of the scene: name, layer, active flag, parent and ordered children, a placement
// (local position, rotation, scale; world values derived) and components. Axes follow the
// game's convention: +x right, +y up, +z forward. Entities are owned by their scene (or by
// their parent); create them through Scene and remove them with Scene::Destroy.
class Entity final : public Object {
public:
    static constexpr const char* kTypeName = "Entity";
    ~Entity() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int Layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }
    // Path from the scene root, such as "/Level/Sites/Site1".
    std::string Path() const;

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    // Activates or deactivates the entity; its components get OnEnable / OnDisable.
    void SetActive(bool active);
    // False for entities of templates; true once part of the scene (created, loaded or cloned).
    bool IsLive() const { return live_; }
    bool IsPendingDestroy() const { return pendingDestroy_; }

    Entity* Parent() const { return parent_; }
    size_t ChildCount() const { return children_.size(); }
    Entity* Child(size_t index) const { return children_[index].get(); }
    Entity* FindChild(std::string_view name) const;
    // Re-parents under parent (null: scene root). keepWorld keeps the world placement, else the
    // local placement is kept and the world placement follows the new parent.
    void SetParent(Entity* parent, bool keepWorld = true);
    // True when this entity is other or below it.
    bool IsDescendantOf(const Entity* other) const;
    // Changes whenever an entity below this one is destroyed or moved out from under it, or a
    // component of it or below is destroyed; while it stays the same, plain pointers to its
    // descendants and their components stay valid (an animator's bones, an enemy's animator).
    uint32_t SubtreeLosses() const { return subtreeLosses_; }

    // Placement.
    const glm::vec3& LocalPosition() const { return localPosition_; }
    const glm::quat& LocalRotation() const { return localRotation_; }
    const glm::vec3& LocalScale() const { return localScale_; }
    void SetLocalPosition(const glm::vec3& p);
    void SetLocalRotation(const glm::quat& r);
    void SetLocalScale(const glm::vec3& s);
    glm::vec3 Position() const;  // world
    glm::quat Rotation() const;  // world
    glm::vec3 LossyScale() const;
    void SetPosition(const glm::vec3& world);
    void SetRotation(const glm::quat& world);
    // Both at once: the placement below is told of the change once.
    void SetPositionAndRotation(const glm::vec3& world, const glm::quat& rotation);
    const glm::mat4& LocalToWorld() const;
    // Asks the memory for the placement ahead of a write, so that posing many scattered bones
    // waits for them together rather than one after another.
    void PrefetchPlacement() const {
        __builtin_prefetch(&localRotation_, 1);
        __builtin_prefetch(&worldDirty_, 1);
    }
    // The same ahead of a read of the world placement (drawing many scattered renderers).
    void PrefetchWorld() const {
        __builtin_prefetch(&world_);
        __builtin_prefetch(&worldDirty_);
    }
    glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
    // Turns the entity so its forward axis points at target, with up as the up reference.
    void LookAt(const glm::vec3& target, const glm::vec3& up = {0, 1, 0});
    void Translate(const glm::vec3& delta, Space space = Space::Self);
    // Rotates by Euler angles in degrees (z, then x, then y) about its own or the world axes.
    void Rotate(const glm::vec3& eulerDegrees, Space space = Space::Self);

    // Components.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Component* AddComponent(std::unique_ptr<Component> component);
    // The ComponentCallback bits some component of this entity overrides (or did: removing a
    // component keeps them), so reports skip entities that listen to none.
    unsigned ListenedCallbacks() const { return listenedCallbacks_; }
    size_t ComponentCount() const { return components_.size(); }
    Component* GetComponentAt(size_t index) const { return components_[index].get(); }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = detail::CastComponent<T>(c.get()); t && !c->pendingDestroy_) return t;
        return nullptr;
    }
    template <class T>
    void GetComponents(std::vector<T*>& out) const {
        for (auto& c : components_)
            if (auto* t = detail::CastComponent<T>(c.get()); t && !c->pendingDestroy_) out.push_back(t);
    }
    // This entity's component of type T, else the nearest ancestor's.
    template <class T>
    T* GetComponentInParent() const {
        for (const Entity* e = this; e; e = e->parent_)
            if (T* t = e->GetComponent<T>()) return t;
        return nullptr;
    }
    // Components of type T on this entity and its descendants, in scene order; inactive entities
    // are skipped unless includeInactive.
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_ && live_) return;
        GetComponents(out);
        for (auto& child : children_) child->GetComponentsInChildren(out, includeInactive);
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_ && live_) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (auto& child : children_)
            if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }

    Scene& GetScene() const { return *scene_; }

private:
    friend class Scene;
    friend class Component;
    friend class detail::OrderedComponents;
    explicit Entity(Scene* scene, std::string name) : scene_(scene), name_(std::move(name)) {}
    void MarkWorldDirty() const;
    void UpdateWorld() const;
    // Tells this entity and its ancestors that their subtree lost an entity.
    void NoteSubtreeLoss();
    void UpdateActiveInHierarchy(bool parentActive);

    Scene* scene_;
    std::string name_;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool live_ = false;
    bool pendingDestroy_ = false;
    // The phase walk in which activeInHierarchy_ first changed, and its value before (beside the
    // flags: a phase walk reads them together).
    bool activeAtPhaseStart_ = false;
    uint64_t activeChangedPhase_ = 0;
    Entity* parent_ = nullptr;
    std::vector<std::unique_ptr<Entity>> children_;
    std::vector<std::unique_ptr<Component>> components_;

    glm::vec3 localPosition_{0};
    glm::quat localRotation_{1, 0, 0, 0};
    glm::vec3 localScale_{1};
    // The world placement, computed on first read after a change of this entity or an
    // ancestor: the matrix, and on its own first read the rotation (parent's rotation × local,
    // normalized; most bones are only drawn, from the matrix).
    mutable glm::mat4 world_{1};
    mutable glm::quat worldRotation_{1, 0, 0, 0};
    mutable bool worldDirty_ = true;
    mutable bool rotationStale_ = true;

    // The scene's depth-first order (see Scene::Track): 0 while not live.
    uint64_t orderLabel_ = 0;
    Entity* prevInOrder_ = nullptr;
    Entity* nextInOrder_ = nullptr;
    uint32_t nextComponentSeq_ = 0;
    uint32_t subtreeLosses_ = 0;
    unsigned listenedCallbacks_ = 0;
};

}  // namespace th
