#include "defence/AimRadar.h"

#include <glm/geometric.hpp>

#include "defence/Tower.h"
#include "enemies/EnemyManager.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(AimRadar);
TH_REQUIRE_IN_LEVEL(AimRadar, Settings);

namespace {
// Room for the enemies of a crowded road in one step, so collecting does not allocate.
constexpr size_t kReserved = 64;
}  // namespace

void AimRadar::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(TargetDome);
    TH_FIELD(enemiesInRange);
    TH_FIELD(ClosestEnemyToKing);
}

void AimRadar::Start() {
    // The radar's layer meets nothing but enemies: no other overlap is looked for.
    Physics& physics = GetScene().GetSystem<Physics>();
    for (int layer = 0; layer < 32; ++layer)
        if (layer != kEnemyLayer) physics.IgnoreLayerCollision(kLayer, layer);
    TargetDome = GetEntity().GetComponent<SphereCollider>();
    if (TargetDome) TargetDome->SetRadius(Settings::Instance->TowerAttackRange);
    tower_ = GetEntity().GetComponentInParent<Tower>();
    enemiesInRange.reserve(kReserved);
}

void AimRadar::FixedUpdate() {
    if (enemiesInRange.empty()) return;
    // The king tower's target point, where every road ends (the origin without a wave manager).
    glm::vec3 king = EnemyManager::instance ? EnemyManager::instance->GetTarget() : glm::vec3(0);
    float best = kFarthest;
    for (const Ref<Entity>& entry : enemiesInRange) {
        Entity* enemy = entry.Get();
        if (!enemy) continue;
        float d = glm::distance(enemy->Position(), king);
        if (d < best) {
            ClosestEnemyToKing = entry;
            best = d;
        }
    }
    enemiesInRange.clear();
}

void AimRadar::OnTriggerStay(Collider& other) {
    Entity& entity = other.GetEntity();
    if (entity.Layer() != kEnemyLayer) return;
    enemiesInRange.emplace_back(&entity);
    // Asked on the step's first report only: nothing Shoot reads changes before the step's last,
    // so the calls for the others (a crowd of them) would all return at once.
    if (tower_ && enemiesInRange.size() == 1) tower_->Shoot();
}

}  // namespace th
