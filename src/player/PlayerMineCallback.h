#pragma once
#include <functional>
#include <vector>

#include "engine/core/Component.h"

namespace th {

// On the character's animated entity: relays the mining animation's hit event (Callback) to the
// gathering swings waiting for it. Each listener runs once, at the next hit.
class PlayerMineCallback : public Component {
    TH_COMPONENT(PlayerMineCallback)

public:
    // Listeners for the next hit, in the order they were added.
    Runtime<std::vector<std::function<void()>>> onCallback;

    bool Invoke(std::string_view operation) override;

    void AddListener(std::function<void()> listener);
    // Runs every waiting listener in order, then forgets them all.
    void Callback();
};

}  // namespace th
