#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "enemies/Road.h"

namespace th {

// A spawn point: hands out its start positions in turn (across all waves), carries the road its
// enemies follow, and the effect shown while it rises out of the ground when a cleared wave
// opens it (CameraFollow::ShowSpawn). EnemyManager numbers the spawn points at level start.
class EnemySpawn : public Component {
    TH_COMPONENT(EnemySpawn)

public:
    std::vector<Ref<Entity>> spawnPos;  // start positions, used in turn
    float offsetShow = 1;               // metres the spawn point rises when revealed
    Ref<Entity> effectShow;             // effect cloned (at its own placement) while it rises
    Ref<Road> road;                     // the road its enemies follow
    int curEnemyIndex = 0;              // index of the next start position
    Ref<Entity> fxInstance;             // the running clone of effectShow
    int spawnId = 0;                    // the spawn point's number, given at level start

    void Visit(FieldVisitor& visitor) override;
    bool Invoke(std::string_view operation) override;

    // The next start position; the spawn point itself when it has none.
    Entity& GetPos();
    // Marks the spawn point revealed and starts the reveal effect.
    void PlayFx();
    // Removes the reveal effect.
    void StopFx();
    // The road's way points (an empty list without a road).
    const std::vector<Ref<Entity>>& GetPoints() const;
    float GetOffsetShow() const { return offsetShow; }
    // True once the spawn point has been revealed; it never goes back.
    bool isActivated() const { return isActivated_; }

private:
    bool isActivated_ = false;
};

}  // namespace th
