#pragma once
#include "engine/core/Component.h"

namespace th {

// On the player's pick-up volume (a trigger on the same entity): collects every coin whose
// collider enters it.
class CoinCollector : public Component {
    TH_COMPONENT(CoinCollector)

public:
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace th
