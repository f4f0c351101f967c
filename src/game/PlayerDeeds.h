#pragma once
#include <array>

#include "engine/core/Scene.h"

namespace th {

// The steps of the game's loop a new player learns, as the code that carries them out reports
// them: wood chopped from a tree, wood laid into a build site, a wave called with the spawn
// button, a tower repaired.
enum class Deed { TreeChopped, WoodDelivered, WaveCalled, TowerRepaired, Count };
inline constexpr int kDeedCount = static_cast<int>(Deed::Count);

// How often each deed was done in this scene, across level reloads, for whoever teaches them
// (the first-time hints). Nothing in the simulation reads it.
class PlayerDeeds final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;

    void Report(Deed deed) { ++counts_[static_cast<size_t>(deed)]; }
    int Count(Deed deed) const { return counts_[static_cast<size_t>(deed)]; }
    void Run(Scene&, float) override {}

private:
    std::array<int, kDeedCount> counts_{};
};

inline void ReportDeed(Scene& scene, Deed deed) { scene.GetSystem<PlayerDeeds>().Report(deed); }

}  // namespace th
