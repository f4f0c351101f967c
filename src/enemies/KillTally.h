#pragma once
#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/core/Scene.h"

namespace th {

class EnemyController;

// Who dealt a killing blow.
enum class KillSource { Tower = 0, Player = 1, Other = 2, Count = 3 };

// Counts the enemies killed, by who dealt the killing blow, for the balance report. It only
// counts: nothing in the game reads it, so it changes no outcome (nor the state hash). Lives as
// long as the Scene object, across level reloads.
class KillTally final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;

    void Count(KillSource source) { ++kills_[static_cast<size_t>(source)]; }
    uint64_t Kills(KillSource source) const { return kills_[static_cast<size_t>(source)]; }
    void Run(Scene&, float) override {}

private:
    std::array<uint64_t, static_cast<size_t>(KillSource::Count)> kills_{};
};

// EnemyController::GetDamage, counting the blow in the scene's KillTally when it kills.
void DamageEnemy(EnemyController& enemy, int damage, glm::vec3 dir, KillSource source);

}  // namespace th
