// The peak wave (PeakWave.h): level 1 at its busiest, for the benchmarks and the window's
// --peak run.
#include "app/PeakWave.h"

#include <vector>

#include <glm/geometric.hpp>

#include "defence/Arrow.h"
#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Coin.h"
#include "economy/CoinSpawner.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "enemies/EnemySpawn.h"
#include "enemies/Road.h"
#include "engine/core/Random.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshSurface.h"

namespace th {
namespace {

constexpr float kDt = 1.0f / 60;
constexpr int kToughness = 1000000;  // hit points of the crowd: arrows wear them, never kill

// Copies of the level's sites on rings further out from the king tower, each ring walled round
// like the level's own: copy j of site i joins the copies of sites i-1 and i+1 on its ring.
void AddSites(Scene& scene, glm::vec3 king, int extra) {
    std::vector<TowerBuildSite*> sites;
    scene.FindComponents(sites);
    const int n = static_cast<int>(sites.size());
    if (n == 0) return;
    std::vector<TowerBuildSite*> copies;
    for (int j = 0; j < extra; ++j) {
        const Entity& source = sites[j % n]->GetEntity();
        const float scale = 1.25f + 0.25f * static_cast<float>(j / n);
        glm::vec3 at = king + (source.Position() - king) * scale;
        at.y = source.Position().y;
        copies.push_back(scene.Instantiate(source, at, source.Rotation())->GetComponent<TowerBuildSite>());
    }
    for (int j = 0; j < extra; ++j) {
        const int ring = j / n, i = j % n;
        auto at = [&](int k) -> TowerBuildSite* {
            const int index = ring * n + (k + n) % n;
            return index < extra ? copies[index] : nullptr;
        };
        copies[j]->myConnectedSiteNext = at(i + 1);
        copies[j]->myConnectedSitePrev = at(i - 1);
    }
}

std::vector<EnemyController*> Walking(Scene& scene) {
    std::vector<EnemyController*> all, walking;
    scene.FindComponents(all);
    for (EnemyController* enemy : all)
        if (!enemy->isDead && enemy->GetEntity().ActiveInHierarchy()) walking.push_back(enemy);
    return walking;
}

}  // namespace

void FillRoads(Scene& scene, Random& random, int count) {
    EnemyManager* waves = EnemyManager::instance.Get();
    std::vector<EnemySpawn*> spawns;
    scene.FindComponents(spawns);
    Entity* armed = scene.FindTemplate("EnemyArmed");
    Entity* levy = scene.FindTemplate("Enemy");
    if (!waves || spawns.empty() || !armed || !levy) return;
    for (int i = static_cast<int>(waves->enemyRoot->ChildCount()); i < count; ++i) {
        EnemySpawn* spawn = spawns[i % spawns.size()];
        Road* road = spawn->road.Get();
        if (!road || road->points.empty() || spawn->spawnPos.empty()) continue;
        const int k = random.Range(0, static_cast<int>(road->points.size()));
        glm::vec3 from = k == 0 ? spawn->spawnPos[0]->Position() : road->points[k - 1]->Position();
        glm::vec3 to = road->points[k]->Position();
        glm::vec3 at = glm::mix(from, to, random.Range(0.0f, 0.9f)) +
                       glm::vec3(random.Range(-1.5f, 1.5f), 0, random.Range(-1.5f, 1.5f));
        at.y = 0;
        Entity* enemy = scene.Instantiate(i % 2 ? *armed : *levy, at, glm::quat(1, 0, 0, 0));
        enemy->SetParent(waves->enemyRoot.Get());
        auto* controller = enemy->GetComponent<EnemyController>();
        controller->SetRoad(*road, road->points);
        controller->spawnId = spawn->spawnId;
        controller->curRoadPoint = k;
    }
}

std::unique_ptr<PeakWave> PeakWave::Create(SessionConfig config, std::string* error) {
    // Every site and wall raises itself at once; no wave of the level's own starts.
    config.settings["SkipLoading"] = true;
    config.settings["DefaultCooldown"] = 1e6;
    config.settings["CheatMode"] = true;
    auto session = std::make_unique<GameSession>(config);
    if (!session->Start(error)) return nullptr;
    std::unique_ptr<PeakWave> wave(new PeakWave(std::move(session)));
    Scene& scene = wave->GetScene();
    // The crowd holds the whole peak from the start instead of growing at the first top-up
    // (which puts every agent down afresh).
    if (NavMeshSurface* surface = scene.FindComponent<NavMeshSurface>();
        surface && surface->maxAgents < 2 * (kEnemies + kRagdolls)) {
        surface->maxAgents = 2 * (kEnemies + kRagdolls);
        if (NavMesh& nav = scene.GetSystem<NavMesh>(); nav.IsBuilt()) nav.Build(scene, *surface);
    }
    EnemyManager* waves = EnemyManager::instance.Get();
    AddSites(scene, waves && waves->enemyTarget ? waves->enemyTarget->Position() : glm::vec3(0), kExtraSites);
    // The towers rise, then climb to their last level; each level change plays its model swap.
    for (int i = 0; i < 240; ++i) wave->session_->Frame(kDt);
    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    for (int round = 0; round < 8; ++round) {
        for (Tower* tower : towers)
            if (tower->WasBuild && tower->upgradable) tower->Upgrade(1000000);
        for (int i = 0; i < 90; ++i) wave->session_->Frame(kDt);
    }
    wave->TopUp();
    for (int i = 0; i < 120; ++i) wave->session_->Frame(kDt);
    wave->TopUp();
    return wave;
}

void PeakWave::TopUp() {
    Scene& scene = GetScene();
    Random random(seed_++);
    FillRoads(scene, random, kEnemies + kRagdolls);
    session_->Frame(kDt);  // the new enemies start: their hit points come from the tuning
    std::vector<EnemyController*> walking = Walking(scene);
    for (EnemyController* enemy : walking)
        if (enemy->maxHealth < kToughness) enemy->maxHealth = enemy->enemyParams.health = kToughness;

    // Fresh ragdolls: the enemies beyond the crowd's count fall.
    Counts now = Count();
    for (int i = now.ragdolls; i < kRagdolls && !walking.empty(); ++i) {
        EnemyController* victim = walking.back();
        walking.pop_back();
        victim->enemyParams.KillCoins = 0;  // the coins are counted out below
        victim->GetDamage(victim->enemyParams.health, glm::normalize(glm::vec3(random.Range(-1.0f, 1.0f), 0, 1)));
    }
    // Coins where the enemies walk.
    now = Count();
    for (int i = 0; now.coins + i * 5 < kCoins && !walking.empty(); ++i) {
        EnemyController* near = walking[random.Range(0, static_cast<int>(walking.size()))];
        if (CoinSpawner* spawner = near->GetEntity().GetComponent<CoinSpawner>())
            spawner->SpawnCoins(near->GetEntity().Position() + glm::vec3(0, 1, 0), near->GetEntity().Forward(), 5);
    }
}

PeakWave::Counts PeakWave::Count() {
    Scene& scene = GetScene();
    Counts counts;
    std::vector<EnemyController*> enemies;
    scene.FindComponents(enemies, true);
    for (EnemyController* enemy : enemies) {
        // A fallen enemy's entity stays (switched off) while its ragdoll lies.
        if (enemy->isDead) ++counts.ragdolls;
        else if (enemy->GetEntity().ActiveInHierarchy()) ++counts.enemies;
    }
    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    for (Tower* tower : towers) counts.towers += tower->WasBuild ? 1 : 0;
    std::vector<GhostWall*> walls;
    scene.FindComponents(walls);
    counts.walls = static_cast<int>(walls.size());
    std::vector<Arrow*> arrows;
    scene.FindComponents(arrows);
    counts.arrows = static_cast<int>(arrows.size());
    std::vector<Coin*> coins;
    scene.FindComponents(coins);
    counts.coins = static_cast<int>(coins.size());
    return counts;
}

}  // namespace th
