/*
 * Implements the scene-tree node: placement, activation, re-parenting and component attachment.
 * Setters store local values and mark the entity and its descendants dirty; the next world read
 * rebuilds the matrix through the dirty ancestors, and the rotation separately. Activation is
 * pushed down the tree, calling component callbacks that may themselves change the tree. SetParent
 * touches all of this: it moves ownership, restores the placement if asked, then refreshes the
 * active state.
 */
#include "engine/core/Entity.h"

#include <cassert>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace th {

Entity::~Entity() {
    // Components go first so that nothing they own outlives the entity's children.
    components_.clear();
    children_.clear();
}

std::string Entity::Path() const {
    std::string path = parent_ ? parent_->Path() : std::string();
    return path + "/" + name_;
}

Entity* Entity::FindChild(std::string_view name) const {
    for (auto& child : children_)
        if (child->name_ == name) return child.get();
    return nullptr;
}

bool Entity::IsDescendantOf(const Entity* other) const {
    for (const Entity* e = this; e; e = e->parent_)
        if (e == other) return true;
    return false;
}

void Entity::NoteSubtreeLoss() {
    for (Entity* e = this; e; e = e->parent_) ++e->subtreeLosses_;
}

// Lifecycle of the components of this entity and below when their active-in-hierarchy state
// changes: Awake and OnEnable on activation, OnDisable on deactivation. A callback may flip the
// state again (SetActive inside OnEnable or OnDisable): the nested walk then owns the tree and
// this one stops.
void Entity::UpdateActiveInHierarchy(bool parentActive) {
    bool active = parentActive && activeSelf_;
    if (active == activeInHierarchy_) return;
    // Told before the assignment, because the scene is handed the old value.
    if (live_) scene_->NoteActiveChange(*this, activeInHierarchy_);
    activeInHierarchy_ = active;
    if (live_) {
        scene_->MarkOrderDirty();
        // Indexed, with the size read each round: a callback may add a component, which can
        // reallocate the vector and invalidate iterators.
        for (size_t i = 0; i < components_.size(); ++i) {
            Component* c = components_[i].get();
            if (active) {
                // A tree waiting for its destruction receives no further calls.
                if (!activeInHierarchy_ || pendingDestroy_) break;
                if (c->pendingDestroy_) continue;
                if (!c->awoken_) {
                    // Set before the call, so a nested activation inside Awake does not run it
                    // twice.
                    c->awoken_ = true;
                    c->Awake();
                }
                // Awake may have deactivated or destroyed something, or called SetEnabled, which
                // can already have run OnEnable; the conditions are therefore tested after it.
                if (c->enabled_ && !c->enabledCalled_ && activeInHierarchy_ && !c->pendingDestroy_ && !pendingDestroy_) {
                    c->enabledCalled_ = true;
                    scene_->NoteEnabled(*c);
                    c->OnEnable();
                }
            } else {
                if (activeInHierarchy_) break;
                ++c->activation_;  // its waiting routines stop
                if (c->enabledCalled_) {
                    c->enabledCalled_ = false;
                    c->OnDisable();
                }
            }
        }
    }
    if (children_.empty()) return;
    // Callbacks may re-parent children; walk a snapshot and skip those that moved away.
    std::vector<Entity*> children;
    children.reserve(children_.size());
    for (auto& child : children_) children.push_back(child.get());
    for (Entity* child : children)
        if (child->parent_ == this) child->UpdateActiveInHierarchy(activeInHierarchy_);
}

void Entity::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // Under an inactive parent the new flag is only stored, and takes effect when that parent
    // becomes active in the hierarchy.
    UpdateActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void Entity::SetParent(Entity* parent, bool keepWorld) {
    if (parent == parent_) return;
    assert(!parent || !parent->IsDescendantOf(this));
    assert(!parent || parent->live_ == live_);
    // The asserts above vanish in builds with NDEBUG; this test still refuses a cycle, a mix of
    // live and template entities, or a parent from another scene.
    if (parent && (parent->IsDescendantOf(this) || parent->live_ != live_ || parent->scene_ != scene_)) {
        Log::Error("SetParent refused: " + Path() + " cannot go under " + parent->Path());
        return;
    }
    // Read while the old parent is still linked; after the move the same calls would give the
    // placement under the new one.
    glm::vec3 worldPos = Position();
    glm::quat worldRot = Rotation();
    glm::vec3 worldScale = LossyScale();

    if (live_) scene_->Untrack(*this, false);
    if (parent_) parent_->NoteSubtreeLoss();
    auto& from = parent_ ? parent_->children_ : (live_ ? scene_->roots_ : scene_->templates_);
    std::unique_ptr<Entity> self;
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (it->get() == this) {
            // Ownership is taken out before the erase, which would otherwise destroy this entity.
            self = std::move(*it);
            from.erase(it);
            break;
        }
    }
    assert(self);
    if (!self) return;
    auto& to = parent ? parent->children_ : (live_ ? scene_->roots_ : scene_->templates_);
    to.push_back(std::move(self));
    parent_ = parent;
    MarkWorldDirty();
    if (keepWorld) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        glm::vec3 parentScale = parent ? parent->LossyScale() : glm::vec3(1);
        // Undoes the parent's scale per axis: world 6 under a parent of -2 gives 6 / 2 * -1 = -3,
        // and -3 * -2 is 6 again. A parent scale of 0 gives 0, the floor of 1e-6 keeping the
        // division finite.
        SetLocalScale(worldScale / glm::max(glm::abs(parentScale), glm::vec3(1e-6f)) * glm::sign(parentScale));
    }
    if (live_) {
        scene_->MarkOrderDirty();
        scene_->Track(*this);
    }
    // Comes last, so that callbacks find the entity already linked, placed and tracked under its
    // new parent.
    UpdateActiveInHierarchy(parent ? parent->activeInHierarchy_ : true);
}

// A dirty entity's descendants are all dirty (a read cleans its ancestors first), so the walk
// stops at the first dirty one.
void Entity::MarkWorldDirty() const {
    if (worldDirty_) return;
    worldDirty_ = true;
    // The children lie apart in memory: ask for all their flags before reading the first.
    for (auto& child : children_) __builtin_prefetch(&child->worldDirty_, 1);
    for (auto& child : children_)
        if (!child->worldDirty_) child->MarkWorldDirty();
}

void Entity::SetLocalPosition(const glm::vec3& p) {
    localPosition_ = p;
    MarkWorldDirty();
}
void Entity::SetLocalRotation(const glm::quat& r) {
    localRotation_ = r;
    MarkWorldDirty();
}
void Entity::SetLocalScale(const glm::vec3& s) {
    localScale_ = s;
    MarkWorldDirty();
}

void Entity::UpdateWorld() const {
    // translate × rotate × scale, written out: the rotation's columns scaled, the position last.
    glm::mat4 local = glm::mat4_cast(localRotation_);
    local[0] *= localScale_.x;
    local[1] *= localScale_.y;
    local[2] *= localScale_.z;
    local[3] = glm::vec4(localPosition_, 1);
    world_ = parent_ ? parent_->LocalToWorld() * local : local;
    worldDirty_ = false;
    rotationStale_ = true;
}

const glm::mat4& Entity::LocalToWorld() const {
    if (worldDirty_) UpdateWorld();
    return world_;
}

glm::vec3 Entity::Position() const { return glm::vec3(LocalToWorld()[3]); }

glm::quat Entity::Rotation() const {
    // rotationStale_ is raised only by UpdateWorld, so without this step a change since the last
    // read would return the old rotation.
    if (worldDirty_) UpdateWorld();
    if (rotationStale_) {
        worldRotation_ = parent_ ? glm::normalize(parent_->Rotation() * localRotation_) : localRotation_;
        rotationStale_ = false;
    }
    return worldRotation_;
}

glm::vec3 Entity::LossyScale() const { return parent_ ? parent_->LossyScale() * localScale_ : localScale_; }

// The inverse parent matrix takes the world point into the parent's space: with an unturned,
// unscaled parent at x = 10, world x = 12 becomes local x = 2.
void Entity::SetPosition(const glm::vec3& world) {
    if (parent_)
        SetLocalPosition(glm::vec3(glm::inverse(parent_->LocalToWorld()) * glm::vec4(world, 1)));
    else
        SetLocalPosition(world);
}

void Entity::SetRotation(const glm::quat& world) {
    SetLocalRotation(parent_ ? glm::normalize(glm::inverse(parent_->Rotation()) * world) : world);
}

void Entity::SetPositionAndRotation(const glm::vec3& world, const glm::quat& rotation) {
    if (parent_) {
        localPosition_ = glm::vec3(glm::inverse(parent_->LocalToWorld()) * glm::vec4(world, 1));
        localRotation_ = glm::normalize(glm::inverse(parent_->Rotation()) * rotation);
    } else {
        localPosition_ = world;
        localRotation_ = rotation;
    }
    MarkWorldDirty();
}

void Entity::LookAt(const glm::vec3& target, const glm::vec3& up) {
    glm::vec3 dir = target - Position();
    // The limit is on the squared length, so a target closer than 1e-6 leaves the rotation as it
    // is; a zero vector has no direction to normalize.
    if (glm::dot(dir, dir) < 1e-12f) return;
    dir = glm::normalize(dir);
    glm::vec3 upRef = up;
    // A direction parallel to up defines no roll, so another axis steps in: looking straight up
    // with up = (0, 1, 0) has |dir.y| = 1, which picks (0, 0, 1).
    if (glm::length(glm::cross(dir, upRef)) < 1e-6f) upRef = glm::abs(dir.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    SetRotation(glm::quatLookAtLH(dir, upRef));
}

void Entity::Translate(const glm::vec3& delta, Space space) {
    SetPosition(Position() + (space == Space::Self ? Rotation() * delta : delta));
}

void Entity::Rotate(const glm::vec3& eulerDegrees, Space space) {
    glm::vec3 r = glm::radians(eulerDegrees);
    glm::quat q = glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
                  glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    // Multiplying on the right turns about the entity's own axes, on the left about the world's.
    if (space == Space::Self)
        SetLocalRotation(glm::normalize(localRotation_ * q));
    else
        SetRotation(glm::normalize(q * Rotation()));
}

Component* Entity::AddComponent(std::unique_ptr<Component> component) {
    assert(component && !component->entity_);
    Component* c = component.get();
    c->entity_ = this;
    components_.push_back(std::move(component));
    listenedCallbacks_ |= c->OverriddenCallbacks();
    if (live_) {
        scene_->MarkOrderDirty();
        c->orderSeq_ = nextComponentSeq_++;
        scene_->Join(*c);
        // On an inactive entity, Awake and OnEnable are left to UpdateActiveInHierarchy at its
        // first activation.
        if (activeInHierarchy_ && !pendingDestroy_) {
            c->awoken_ = true;
            c->Awake();
            if (c->enabled_ && activeInHierarchy_ && !c->pendingDestroy_ && !pendingDestroy_ && !c->enabledCalled_) {
                c->enabledCalled_ = true;
                scene_->NoteEnabled(*c);
                c->OnEnable();
            }
        }
    }
    return c;
}

}  // namespace th
