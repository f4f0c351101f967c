/*
 * Hands out start positions in rotation through curEnemyIndex, and starts and removes the reveal
 * effect, whose clone fxInstance links PlayFx to StopFx.
 */
#include "enemies/EnemySpawn.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"

namespace th {

TH_REGISTER_COMPONENT(EnemySpawn);

void EnemySpawn::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(spawnPos);
    TH_FIELD(offsetShow);
    TH_FIELD(effectShow);
    TH_FIELD(road);
    TH_FIELD(curEnemyIndex);
    TH_FIELD(fxInstance);
    TH_FIELD(spawnId);
    VisitField(visitor, "isActivated", isActivated_);
}

bool EnemySpawn::Invoke(std::string_view operation) {
    if (operation == "PlayFx") PlayFx();
    else if (operation == "StopFx") StopFx();
    else return false;
    return true;
}

// With three positions, calls use indexes 0, 1, 2, then 0 again. An empty slot still takes its
// turn, but yields the spawn point itself.
Entity& EnemySpawn::GetPos() {
    const int count = static_cast<int>(spawnPos.size());
    if (count == 0) return GetEntity();
    if (curEnemyIndex < 0 || curEnemyIndex >= count) curEnemyIndex = 0;
    Entity* pos = spawnPos[curEnemyIndex].Get();
    curEnemyIndex = (curEnemyIndex + 1) % count;
    return pos ? *pos : GetEntity();
}

void EnemySpawn::PlayFx() {
    // Set before the effect check, so a spawn point without an effect also counts as revealed.
    isActivated_ = true;
    if (!effectShow) return;
    Entity* fx = GetScene().Instantiate(*effectShow, effectShow->Position(), effectShow->Rotation());
    fx->SetActive(true);
    fxInstance = fx;
}

void EnemySpawn::StopFx() {
    if (fxInstance) GetScene().Destroy(fxInstance.Get());
}

const std::vector<Ref<Entity>>& EnemySpawn::GetPoints() const {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<Ref<Entity>> none;
    return road ? road->GetPoints() : none;
}

}  // namespace th
