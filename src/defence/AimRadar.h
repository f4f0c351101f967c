#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/physics/SphereCollider.h"

namespace th {

class Tower;

// A tower's range: a trigger sphere of Settings::TowerAttackRange on a child of the tower. Every
// physics step it collects the enemies (layer 13) its sphere overlaps and asks the tower to shoot;
// at the start of the next step it chooses, among those collected, the one nearest to the king
// tower's target point (EnemyManager::GetTarget) and forgets the list.
//
// Lifecycle: Start sizes the sphere and finds the tower; FixedUpdate chooses; OnTriggerStay
// collects. The radar entity starts switched off; the build site switches it on.
class AimRadar : public Component {
    TH_COMPONENT(AimRadar)

public:
    // Entries farther than this from the king tower are never chosen.
    static constexpr float kFarthest = 10000;
    // The radar's layer, which meets nothing but enemies (Start sets that up).
    static constexpr int kLayer = 14;
    static constexpr int kEnemyLayer = 13;

    Ref<SphereCollider> TargetDome;            // own sphere; radius Settings::TowerAttackRange
    std::vector<Ref<Entity>> enemiesInRange;   // one entry per overlap report since the last choice
    Ref<Entity> ClosestEnemyToKing;            // the target; only ever replaced, never cleared

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void FixedUpdate() override;
    void OnTriggerStay(Collider& other) override;

private:
    Ref<Tower> tower_;  // on the radar's entity or its nearest ancestor
};

}  // namespace th
