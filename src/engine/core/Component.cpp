/*
 * Connects a component to its scene through entity_ and delivers OnEnable and OnDisable when its
 * own flag changes. enabledCalled_, shared with the entity's activation walk, keeps those two
 * calls paired.
 */
#include "engine/core/Component.h"

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"

namespace th {

void Component::Visit(FieldVisitor& visitor) { VisitField(visitor, "enabled", enabled_); }

Scene& Component::GetScene() const { return entity_->GetScene(); }
const Time& Component::GetTime() const { return entity_->GetScene().GetTime(); }
Random& Component::GetRandom() const { return entity_->GetScene().GetRandom(); }

bool Component::IsActiveAndEnabled() const {
    return entity_ && entity_->live_ && entity_->activeInHierarchy_ && enabled_ && !pendingDestroy_ &&
           !entity_->pendingDestroy_;
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Stored even when no callback may run now: the entity's next activation reads it.
    enabled_ = enabled;
    if (!entity_ || !entity_->live_ || !entity_->activeInHierarchy_ || pendingDestroy_ || entity_->pendingDestroy_)
        return;
    if (enabled && awoken_ && !enabledCalled_) {
        // Set before the callback, so that a nested SetEnabled(false) finds an OnEnable to pair
        // with.
        enabledCalled_ = true;
        entity_->GetScene().NoteEnabled(*this);
        OnEnable();
    } else if (!enabled && enabledCalled_) {
        enabledCalled_ = false;
        OnDisable();
    }
}

void Component::StartRoutine(Routine routine) { GetScene().StartRoutine(*this, std::move(routine)); }

}  // namespace th
