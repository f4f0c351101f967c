#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// On an enemy: bursts the coins it drops when it dies. Each coin is a clone of CoinTemplate at
// the scene root, turned by a random angle and thrown up and aside by impulses.
class CoinSpawner : public Component {
    TH_COMPONENT(CoinSpawner)

public:
    Ref<Entity> CoinTemplate;  // root on layer 17 with a Rigidbody and the coin's SphereCollider

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;

    // Spawns `amount` coins at `position` (none for 0 or less). `direction` is not used: the coins
    // scatter the same whichever way the enemy was facing.
    void SpawnCoins(glm::vec3 position, glm::vec3 direction, int amount);
};

}  // namespace th
