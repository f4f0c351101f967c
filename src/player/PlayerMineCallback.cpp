/*
 * Runs the waiting listeners when the "Callback" operation arrives, and answers false to other
 * operation names.
 */
#include "player/PlayerMineCallback.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(PlayerMineCallback);

bool PlayerMineCallback::Invoke(std::string_view operation) {
    if (operation != "Callback") return false;
    Callback();
    return true;
}

void PlayerMineCallback::AddListener(std::function<void()> listener) { onCallback->push_back(std::move(listener)); }

void PlayerMineCallback::Callback() {
    // Iterates over a copy, since a listener that calls AddListener could reallocate the original
    // vector in mid-loop.
    std::vector<std::function<void()>> listeners = *onCallback;
    for (auto& listener : listeners) listener();
    onCallback->clear();
}

}  // namespace th
