#pragma once
#include "engine/core/Component.h"

namespace th {

// On the player's magnet volume (a sphere trigger on the same entity): a coin whose collider
// enters it stops falling and flies to the player.
//
// Lifecycle: Start sets the sphere's radius to Settings.CoinMagnetRadius.
class CoinMagnet : public Component {
    TH_COMPONENT(CoinMagnet)

public:
    void Start() override;
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace th
