/*
 * Runs the waves as a small timed state machine. StartSpawn raises isStartWave, Update then counts
 * curTimeAddEnemy down, and ReleaseNext handles one entry per call until the entry index passes
 * the end of the wave. The enemies list ties the halves together: ReleaseNext fills it,
 * RemoveEnemy shrinks it and GetNearEnemyPos reads it. curWave moves on as soon as the last entry
 * is handled, so prevWave keeps the index needed later, when the wave's last enemy leaves.
 */
#include "enemies/EnemyManager.h"

#include <algorithm>
#include <array>
#include <string>

#include <glm/geometric.hpp>

#include "enemies/EnemyController.h"
#include "economy/Coin.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/graphics/Camera.h"
#include "game/DevKeys.h"
#include "hud/MessageAnimator.h"
#include "player/CameraFollow.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(EnemyManager);

Ref<EnemyManager> EnemyManager::instance;

void EnemyManager::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(enemyRoot);
    TH_FIELD(enemyTarget);
    TH_FIELD(wave);
    TH_FIELD(curWave);
    TH_FIELD(isStartWave);
    TH_FIELD(curEnemy);
    TH_FIELD(curTimeAddEnemy);
    TH_FIELD(isWaveComplete);
    TH_FIELD(enemies);
    TH_FIELD(prevWave);
}

// Stops at the first problem and names its place by path, such as wave[0].enemies[2].Spawn. Each
// check relies on those before it: Mob and Spawn must be set before they are followed.
bool EnemyManager::Validate(std::string* error) {
    auto refuse = [&](const std::string& field, const char* problem) {
        if (error) *error = field + ": " + problem;
        return false;
    };
    if (wave.empty()) return refuse("wave", "is empty (the level needs at least one wave)");
    for (size_t w = 0; w < wave.size(); ++w) {
        const std::string name = "wave[" + std::to_string(w) + "]";
        if (wave[w].enemies.empty()) return refuse(name + ".enemies", "is empty (a wave needs at least one entry)");
        for (size_t e = 0; e < wave[w].enemies.size(); ++e) {
            const WawePoint& entry = wave[w].enemies[e];
            const std::string at = name + ".enemies[" + std::to_string(e) + "]";
            if (!entry.Mob) return refuse(at + ".Mob", "names no enemy template");
            if (!entry.Mob->GetComponent<EnemyController>())
                return refuse(at + ".Mob", "has no EnemyController on its root entity");
            if (!entry.Spawn) return refuse(at + ".Spawn", "names no spawn point");
            if (!entry.Spawn->road) return refuse(at + ".Spawn", "has no road");
        }
    }
    return true;
}

bool EnemyManager::Invoke(std::string_view operation) {
    if (operation != "StartSpawn") return false;
    StartSpawn();
    return true;
}

void EnemyManager::Awake() { instance = this; }

void EnemyManager::Start() {
    std::vector<EnemySpawn*> spawns;
    GetScene().FindComponents(spawns);
    for (size_t i = 0; i < spawns.size(); ++i) spawns[i]->spawnId = static_cast<int>(i);
}

void EnemyManager::Update() {
    if (DevKeyDown(GetScene(), Key::M)) StartSpawn();
    if (!isStartWave) return;
    // The timer runs only while a wave releases. What the last entry set is therefore still left
    // when the next wave starts: after a wave with a delay of 0.5, the next one's first release
    // comes about half a second after StartSpawn.
    curTimeAddEnemy -= GetTime().deltaTime;
    if (curTimeAddEnemy > 0) return;
    ReleaseNext();
}

void EnemyManager::ReleaseNext() {
    // Ends the wave at once when there is nothing to release; further down an empty list would
    // mean indexing outside it and a remainder by zero.
    if (wave.empty()) {
        isStartWave = false;
        isWaveComplete = true;
        return;
    }
    if (curWave < 0 || curWave >= static_cast<int>(wave.size())) curWave = 0;
    const EnamyWave& current = wave[curWave];
    // Set before the entry is looked at, so a skipped entry still takes up its delay.
    curTimeAddEnemy = current.delayEnemySpawn;
    prevWave = curWave;

    const int count = static_cast<int>(current.enemies.size());
    if (curEnemy >= 0 && curEnemy < count) {
        const WawePoint& entry = current.enemies[curEnemy];
        // Validate refuses such entries in level data; one made at run time is skipped.
        if (entry.Mob && entry.Spawn) {
            // GetPos moves the spawn point on to its next start position, so call it once per
            // release.
            Entity& start = entry.Spawn->GetPos();
            Entity* clone = GetScene().Instantiate(*entry.Mob, start.Position(), start.Rotation());
            if (enemyRoot) clone->SetParent(enemyRoot.Get(), true);
            if (EnemyController* enemy = clone->GetComponent<EnemyController>()) {
                if (Road* road = entry.Spawn->road.Get()) enemy->SetRoad(*road, road->points);
                enemy->spawnId = entry.Spawn->spawnId;
                enemies.push_back(enemy);
            }
        }
    }
    // With three entries, handling index 2 makes this 3, which ends the wave: the entry index
    // returns to 0 and curWave steps on, from 1 back to 0 in a list of two waves.
    ++curEnemy;
    if (curEnemy >= 0 && curEnemy < count) return;
    isStartWave = false;
    isWaveComplete = true;
    curEnemy = 0;
    curWave = (curWave + 1) % static_cast<int>(wave.size());
}

void EnemyManager::StartSpawn() {
    enemies.clear();
    MessageAnimator::Show("INCOMING!");
    isWaveComplete = false;
    isStartWave = true;
    // Coins not picked up by now vanish.
    std::vector<Coin*> coins;
    GetScene().FindComponents(coins);
    for (Coin* coin : coins) coin->Dead();
}

// The flag covers the time between StartSpawn and the first release, when enemyRoot may still be
// empty.
bool EnemyManager::IsWaveActive() const { return isStartWave || (enemyRoot && enemyRoot->ChildCount() > 0); }

void EnemyManager::RemoveEnemy(EnemyController* enemyController) {
    // Entries whose entity is already gone go too, so they cannot hold back the reveal.
    std::erase_if(enemies, [&](const Ref<EnemyController>& e) { return !e || e == enemyController; });
    // An empty list alone does not mean a cleared wave: if the first of three enemies dies before
    // the second is released, the list is empty but isWaveComplete is still false.
    if (!isWaveComplete || !enemies.empty()) return;
    if (prevWave < 0 || prevWave >= static_cast<int>(wave.size())) return;
    EnemySpawn* reveal = wave[prevWave].ActivateSpawn.Get();
    if (!reveal) return;
    Camera* camera = Camera::Main(GetScene());
    if (CameraFollow* follow = camera ? camera->GetEntity().GetComponent<CameraFollow>() : nullptr)
        follow->ShowSpawn(reveal);
}

// Keeps one slot per spawn number and fills the result from the slots in index order. Distances
// are measured from the player, or from GetTarget when there is none.
const std::vector<glm::vec3>& EnemyManager::GetNearEnemyPos() {
    glm::vec3 from = GetTarget();
    if (PlayerController* player = PlayerController::Instance.Get()) from = player->GetEntity().Position();
    // One pass in list order; only a strictly nearer enemy replaces the one kept.
    std::array<const EnemyController*, kMaxSpawnIds> nearest{};
    std::array<float, kMaxSpawnIds> best{};
    for (const Ref<EnemyController>& ref : enemies) {
        const EnemyController* enemy = ref.Get();
        // The spawn number indexes both arrays, so anything outside 0 to 19 must be dropped here.
        if (!enemy || enemy->spawnId < 0 || enemy->spawnId >= kMaxSpawnIds) continue;
        const glm::vec3 d = enemy->GetEntity().Position() - from;
        // Squared distance gives the same order as the distance itself without a square root.
        const float distance = glm::dot(d, d);
        const int id = enemy->spawnId;
        if (!nearest[id] || distance < best[id]) {
            nearest[id] = enemy;
            best[id] = distance;
        }
    }
    std::vector<glm::vec3>& out = *nearPositions_;
    out.clear();
    for (const EnemyController* enemy : nearest)
        if (enemy) out.push_back(enemy->GetEntity().Position());
    return out;
}

glm::vec3 EnemyManager::GetTarget() const { return enemyTarget ? enemyTarget->Position() : glm::vec3(0); }

}  // namespace th
