#pragma once
#include <cstddef>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// A way point list shared with the component that owns it (a spawn point's Road): every enemy
// of the spawn point reads the road's own list, none holds a copy. The list is read through a
// Ref to its owner, so once the owner is gone (a level reload) it reads as empty instead of
// pointing at freed memory. Reflected as the owner ("road"), which is how dumps show it.
class RoadPoints {
public:
    // Shares `points`, owned by `owner`.
    void Share(const Component& owner, const std::vector<Ref<Entity>>& points) {
        owner_ = const_cast<Component*>(&owner);
        sharedFrom_ = &owner;
        points_ = &points;
    }
    size_t size() const { return List() ? points_->size() : 0; }
    bool empty() const { return size() == 0; }
    // Way point i (i below size()); none once its entity is gone.
    Entity* operator[](size_t i) const { return (*points_)[i].Get(); }
    // The owner of the shared list, or none.
    Component* Owner() const { return List() ? owner_.Get() : nullptr; }

    void Visit(FieldVisitor& visitor) {
        Ref<Component>& road = owner_;
        TH_FIELD(road);
    }

private:
    // The list while its owner lives and is still the one it was shared from (a reference that
    // a clone or a load pointed elsewhere reads as no list).
    bool List() const { return points_ && owner_.Get() == sharedFrom_; }

    Ref<Component> owner_;
    const Component* sharedFrom_ = nullptr;
    const std::vector<Ref<Entity>>* points_ = nullptr;
};

}  // namespace th
