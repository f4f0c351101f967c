#pragma once
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// Whether a manager's static Instance names a live one: a registered manager whose entity has
// been destroyed (or is about to be, at the end of this frame) counts as none, so the managers
// of a reloaded level register again.
template <class T>
bool IsRegistered(const Ref<T>& instance) {
    return instance && !instance->GetEntity().IsPendingDestroy();
}

}  // namespace th
