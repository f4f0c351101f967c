// The peak wave (PeakWave.h): level 1 at its busiest, for the benchmarks and the window's
// --peak run.
#include "app/PeakWave.h"

#include <vector>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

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
#include "engine/graphics/MeshRenderer.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tweens.h"
#include "game/Settings.h"
#include "hud/FirstHints.h"
#include "hud/SpawnTimer.h"
#include "player/PlayerController.h"

namespace th {
namespace {

constexpr float kDt = 1.0f / 60;
constexpr int kToughness = 1000000;  // hit points of the crowd
constexpr float kShotEvery = 0.05f;   // seconds a tower's shot: ~4 arrows a tower in the air
constexpr glm::vec3 kPlayerAt(-2.6f, 1, 3.2f);
constexpr float kHeld = 3;            // seconds an enemy waits at the ring or strikes (KeepOnRoads), on average
constexpr int kStrikersAtATower = 4;  // kept striking one tower at a time (KeepOnRoads)

// The roads as the enemies walk them, in the ground plane: from each spawn point through its
// road's points.
using Polyline = std::vector<glm::vec2>;

glm::vec2 Ground(glm::vec3 p) { return {p.x, p.z}; }

float DistanceToStretch(glm::vec2 p, glm::vec2 from, glm::vec2 to) {
    const glm::vec2 d = to - from;
    const float t = glm::clamp(glm::dot(p - from, d) / std::max(glm::dot(d, d), 1e-6f), 0.0f, 1.0f);
    return glm::distance(p, from + d * t);
}

float DistanceToRoads(glm::vec2 p, const std::vector<Polyline>& roads) {
    float nearest = std::numeric_limits<float>::max();
    for (const Polyline& road : roads)
        for (size_t i = 1; i < road.size(); ++i) nearest = std::min(nearest, DistanceToStretch(p, road[i - 1], road[i]));
    return nearest;
}

std::vector<Polyline> Roads(Scene& scene) {
    std::vector<EnemySpawn*> spawns;
    scene.FindComponents(spawns, true);
    std::vector<Polyline> roads;
    for (EnemySpawn* spawn : spawns) {
        Road* road = spawn->road.Get();
        if (!road || road->points.empty()) continue;
        Polyline line{Ground(spawn->spawnPos.empty() || !spawn->spawnPos[0] ? spawn->GetEntity().Position()
                                                                            : spawn->spawnPos[0]->Position())};
        for (const Ref<Entity>& point : road->points)
            if (point && glm::distance(line.back(), Ground(point->Position())) > 1e-3f) line.push_back(Ground(point->Position()));
        if (line.size() > 1) roads.push_back(std::move(line));
    }
    return roads;
}

// What stands on the ground (trees, stones, pines, bushes, props, gates, the king tower): the
// ground-plane boxes of the level's raised shapes, the build sites' own left out. Flat shapes
// (the ground, the roads) and shapes wider than a house are not in the way.
std::vector<std::pair<glm::vec2, glm::vec2>> Scenery(Scene& scene) {
    constexpr float kFlat = 0.3f, kWide = 12;
    std::vector<MeshRenderer*> shapes;
    scene.FindComponents(shapes, true);
    std::vector<std::pair<glm::vec2, glm::vec2>> boxes;
    for (MeshRenderer* shape : shapes) {
        if (shape->GetEntity().GetComponentInParent<TowerBuildSite>()) continue;
        const glm::mat4 m = shape->MeshMatrix();
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (int corner = 0; corner < 8; ++corner) {
            const glm::vec3 c((corner & 1) - 0.5f, ((corner >> 1) & 1) - 0.5f, ((corner >> 2) & 1) - 0.5f);
            const glm::vec3 w(m * glm::vec4(c, 1));
            lo = glm::min(lo, w), hi = glm::max(hi, w);
        }
        if (hi.y < kFlat || hi.x - lo.x > kWide || hi.z - lo.z > kWide) continue;
        boxes.push_back({Ground(lo), Ground(hi)});
    }
    return boxes;
}

// The enemies alive and set up (those filled in since the last frame start in the next one).
std::vector<EnemyController*> Walking(Scene& scene) {
    std::vector<EnemyController*> all, walking;
    scene.FindComponents(all);
    for (EnemyController* enemy : all)
        if (!enemy->isDead && enemy->maxHealth > 0 && enemy->GetEntity().ActiveInHierarchy()) walking.push_back(enemy);
    return walking;
}

// A place on a spawn point's road and the way point to walk to from there: within the first few
// metres from the spawn point (as a new enemy comes) or anywhere between it and the road's last
// way point, evenly by length (as if it had walked there). False when the spawn point has no road.
struct RoadSpot {
    glm::vec3 at{0};
    int next = 0;
};
bool SpotOnRoad(const EnemySpawn& spawn, Random& random, bool atStart, RoadSpot* spot) {
    constexpr float kStart = 3;  // metres from the spawn point where new enemies come
    const Road* road = spawn.road.Get();
    if (!road || road->points.empty() || spawn.spawnPos.empty() || !spawn.spawnPos[0]) return false;
    const std::vector<Ref<Entity>>& points = road->points;
    float length = 0;
    glm::vec3 from = spawn.spawnPos[0]->Position();
    for (const Ref<Entity>& point : points) {
        if (!point) return false;
        length += glm::distance(from, point->Position());
        from = point->Position();
    }
    float along = random.Range(0.0f, atStart ? std::min(kStart, length) : length);
    from = spawn.spawnPos[0]->Position();
    int k = 0;
    for (; k + 1 < static_cast<int>(points.size()); ++k) {
        const float stretch = glm::distance(from, points[k]->Position());
        if (along < stretch) break;
        along -= stretch;
        from = points[k]->Position();
    }
    const glm::vec3 to = points[k]->Position();
    const float stretch = glm::distance(from, to);
    spot->at = glm::mix(from, to, stretch > 0 ? std::min(along / stretch, 1.0f) : 0.0f) +
               glm::vec3(random.Range(-1.5f, 1.5f), 0, random.Range(-1.5f, 1.5f));
    spot->at.y = 0;
    spot->next = k;
    return true;
}

// Puts an enemy at a place on its road as a newly come one: full hit points, no target, its bar
// hidden; it walks on from there in its next update.
void PutOnRoad(EnemyController& enemy, const RoadSpot& spot) {
    if (NavMeshAgent* agent = enemy.agent.Get())
        agent->Warp(spot.at);
    else
        enemy.GetEntity().SetPosition(spot.at);
    enemy.curRoadPoint = spot.next;
    enemy.isAttackTarget = false;
    enemy.isAttackPlayer = false;
    enemy.towerTarget = nullptr;
    enemy.wallTarget = nullptr;
    enemy.curTimeReloadWeapon = 0;
    enemy.timeUpdateTargetWall = 0;
    enemy.enemyParams.health = enemy.maxHealth;
    if (HPBarUnit* bar = enemy.barUnit.Get()) {
        bar->timeVisible = 0;
        bar->GetEntity().SetActive(false);
    }
}

}  // namespace

// The extra build sites beside the roads, so that every tower has a road in its range: rows at
// kRows from a road's middle on both sides, a site every kSpacing or more, off every road, clear
// of the scenery and of other sites. Placed before the level starts, while the scenery has its
// authored size (resource nodes grow in from nothing). The sites are clones of the level's
// BuildSite template beside its own; a row's sites along one side of a road are walled one to
// the next (a gap wider than kLongestWall is left open).
int AddRoadSites(Scene& scene, int extra) {
    constexpr float kRows[] = {3.3f, 6.8f};  // from a road's middle (a road is 2.4 wide)
    constexpr float kRoadClear = 3.1f;       // no site's middle nearer to any road
    constexpr float kFootprint = 1.5f;       // a last-level tower's plinth, with a little room
    constexpr float kSpacing = 4.0f;         // between two sites' middles: towers and labels apart
    constexpr float kLongestWall = 6.5f;
    constexpr float kStep = 0.25f;           // along a row

    std::vector<TowerBuildSite*> sites;
    scene.FindComponents(sites);
    const Entity* source = scene.FindTemplate("BuildSite");
    if (sites.empty() || !source) return 0;
    Entity* parent = sites.front()->GetEntity().Parent();
    std::vector<glm::vec2> taken;
    for (TowerBuildSite* site : sites) taken.push_back(Ground(site->GetEntity().Position()));
    const std::vector<Polyline> roads = Roads(scene);
    const std::vector<std::pair<glm::vec2, glm::vec2>> scenery = Scenery(scene);

    auto free = [&](glm::vec2 p) {
        if (DistanceToRoads(p, roads) < kRoadClear) return false;
        for (glm::vec2 other : taken)
            if (glm::distance(p, other) < kSpacing) return false;
        for (const auto& [lo, hi] : scenery)
            if (glm::distance(p, glm::clamp(p, lo, hi)) < kFootprint) return false;
        return true;
    };

    int added = 0;
    for (float offset : kRows) {
        for (const Polyline& road : roads) {
            for (float side : {1.0f, -1.0f}) {
                TowerBuildSite* last = nullptr;
                glm::vec2 lastAt(0);
                for (size_t i = 1; i < road.size(); ++i) {
                    const glm::vec2 along = glm::normalize(road[i] - road[i - 1]);
                    const glm::vec2 out = glm::vec2(along.y, -along.x) * side;
                    const float length = glm::distance(road[i - 1], road[i]);
                    for (float t = 0; t <= length && added < extra; t += kStep) {
                        const glm::vec2 p = road[i - 1] + along * t + out * offset;
                        if (!free(p)) continue;
                        // Facing away from the road: the tower's door looks at it.
                        Entity* copy = scene.Instantiate(*source, parent);
                        copy->SetPosition(glm::vec3(p.x, 0, p.y));
                        copy->SetRotation(glm::angleAxis(std::atan2(out.x, out.y), glm::vec3(0, 1, 0)));
                        auto* site = copy->GetComponent<TowerBuildSite>();
                        if (last && glm::distance(lastAt, p) <= kLongestWall) last->myConnectedSiteNext = site;
                        last = site, lastAt = p;
                        taken.push_back(p);
                        ++added;
                    }
                }
            }
        }
    }
    return added;
}

void FillRoads(Scene& scene, Random& random, int count) {
    EnemyManager* waves = EnemyManager::instance.Get();
    std::vector<EnemySpawn*> spawns;
    scene.FindComponents(spawns);
    Entity* armed = scene.FindTemplate("EnemyArmed");
    Entity* levy = scene.FindTemplate("Enemy");
    if (!waves || spawns.empty() || !armed || !levy) return;
    // Both kinds alike: the one fewer of in play comes next (the fallen are not always half and half).
    const EnemyType armedType = armed->GetComponent<EnemyController>()->enemyType;
    int inPlay = 0, armedInPlay = 0;
    for (const Ref<EnemyController>& enemy : waves->enemies)
        if (enemy) ++inPlay, armedInPlay += enemy->enemyType == armedType ? 1 : 0;
    for (int i = static_cast<int>(waves->enemyRoot->ChildCount()); i < count; ++i) {
        EnemySpawn* spawn = spawns[i % spawns.size()];
        RoadSpot spot;
        if (!SpotOnRoad(*spawn, random, false, &spot)) continue;
        const bool nextArmed = 2 * armedInPlay < inPlay || (2 * armedInPlay == inPlay && i % 2);
        Entity* enemy = scene.Instantiate(nextArmed ? *armed : *levy, spot.at, glm::quat(1, 0, 0, 0));
        enemy->SetParent(waves->enemyRoot.Get());
        auto* controller = enemy->GetComponent<EnemyController>();
        controller->SetRoad(*spawn->road, spawn->road->points);
        controller->spawnId = spawn->spawnId;
        controller->curRoadPoint = spot.next;
        waves->enemies.push_back(controller);  // in play, as the wave's own releases are
        ++inPlay, armedInPlay += nextArmed ? 1 : 0;
    }
}

void KeepOnRoads(Scene& scene, Random& random, float since) {
    std::vector<EnemySpawn*> spawns;
    scene.FindComponents(spawns);
    const float letGo = 1 - std::exp(-since / kHeld);
    std::unordered_map<const Tower*, int> strikers;  // of each tower, those kept so far
    for (EnemyController* enemy : Walking(scene)) {
        const bool atRing = static_cast<size_t>(enemy->curRoadPoint) >= enemy->roadPoints.size();
        if (!atRing && !enemy->isAttackTarget) continue;
        // A tower beset by more than a few would fall, or they under the other towers' arrows;
        // the rest, who would crowd the road there and hold up those behind, go at once.
        const bool crowded = enemy->towerTarget && ++strikers[enemy->towerTarget.Get()] > kStrikersAtATower;
        if (!crowded && random.Range(0.0f, 1.0f) >= letGo) continue;
        auto spawn = std::find_if(spawns.begin(), spawns.end(),
                                  [&](const EnemySpawn* s) { return s->spawnId == enemy->spawnId; });
        RoadSpot spot;
        if (spawn != spawns.end() && SpotOnRoad(**spawn, random, atRing, &spot)) PutOnRoad(*enemy, spot);
    }
}

std::map<std::string, int, std::less<>> PeakWave::Store(const SessionConfig& config) {
    std::map<std::string, int, std::less<>> values;
    if (config.store) {
        values = *config.store;
    } else if (!config.prefsPath.empty()) {
        std::ifstream file(config.prefsPath, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        int dropped = 0;
        // A store that cannot be read is the player's to mend: the peak starts from none.
        if (file && !Storage::Parse(text.str(), &values, &dropped)) values.clear();
    }
    values[FirstHints::kStoreKey] = FirstHints::kAllDone;
    return values;
}

std::unique_ptr<PeakWave> PeakWave::Create(SessionConfig config, std::string* error) {
    // Every site and wall raises itself at once.
    config.settings["SkipLoading"] = true;
    config.settings["CheatMode"] = true;
    config.settings["WallDamage"] = 0;  // enemies walking into pikes leave the wall whole
    config.store = Store(config);
    auto session = std::make_unique<GameSession>(config);
    if (!session->Start(error)) return nullptr;
    std::unique_ptr<PeakWave> wave(new PeakWave(std::move(session)));
    Scene& scene = wave->GetScene();
    // The enemy kinds of the peak: arrows wear them down, never kill them; their blows land
    // without harm, so every tower keeps firing and the ring's walls keep them from the king
    // tower; the fallen drop no coins (TopUp counts the coins out).
    for (EnemyParams& kind : Settings::Instance->Params) {
        kind.health = kToughness;
        kind.damage = 0;
        kind.KillCoins = 0;
    }
    // The towers shoot as fast as the peak needs: at the level's own rate (0.6 s a shot, arrows
    // in the air ~0.2 s) fifty towers keep only ~17 arrows in flight.
    for (TowerLevel& row : Settings::Instance->towerLevelSpecs) row.TowerArrowsFireRate = kShotEvery;
    // The crowd holds the whole peak from the start instead of growing at the first top-up
    // (which puts every agent down afresh).
    if (NavMeshSurface* surface = scene.FindComponent<NavMeshSurface>();
        surface && surface->maxAgents < 2 * (kEnemies + kRagdolls)) {
        surface->maxAgents = 2 * (kEnemies + kRagdolls);
        if (NavMesh& nav = scene.GetSystem<NavMesh>(); nav.IsBuilt()) nav.Build(scene, *surface);
    }
    AddRoadSites(scene, kExtraSites);  // before the level starts: the scenery still at its full size
    // The towers rise, then climb to their last level; each level change plays its model swap.
    for (int i = 0; i < 240; ++i) wave->session_->Frame(kDt);
    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    for (bool climbing = true; climbing;) {
        climbing = false;
        for (Tower* tower : towers)
            if (tower->WasBuild && tower->upgradable) {
                // Paid its price exactly: no gold is left over for the stock.
                tower->Upgrade(Settings::Instance->towerLevelSpecs[tower->level + 1].goldCost - tower->currentGold);
                climbing = true;
            }
        for (int i = 0; climbing && i < 90; ++i) wave->session_->Frame(kDt);
    }
    // The player stands inside the ring, north-west of the king tower (not behind it, where it
    // would fade): the camera sees where the roads come in, their crowd and towers.
    if (PlayerController* player = PlayerController::Instance.Get(); player && player->rb)
        player->rb->SetPosition(kPlayerAt);
    wave->TopUp();
    // The level's last wave is out and its enemies on the roads: the wave HUD of a running wave
    // (no countdown, no spawn button) until the crowd is gone, which it never is.
    if (EnemyManager* waves = EnemyManager::instance.Get(); waves && !waves->wave.empty()) {
        waves->prevWave = static_cast<int>(waves->wave.size()) - 1;
        waves->curWave = 0;
        waves->curEnemy = 0;
        waves->isStartWave = false;
        waves->isWaveComplete = true;
    }
    if (SpawnTimer* timer = SpawnTimer::instance.Get()) timer->waveSpawned = true;
    for (int i = 0; i < 120; ++i) wave->session_->Frame(kDt);
    // Towers raised together take aim together (once the crowd comes in range) and shoot in
    // volleys, every arrow in one frame: each starts again after its own part of a reload, as
    // towers built at different times do.
    Tweens& tweens = GetTweens(scene);
    Random phases(wave->seed_);
    for (Tower* tower : towers) {
        const TowerLevel* row = Settings::Instance->TowerLevelRow(tower->level);
        if (!row) continue;
        tweens.Cancel(tower->shootID);
        tower->shootID = tweens.DelayedCall(phases.Range(0.0f, row->TowerArrowsFireRate), [] {}).Id();
    }
    for (int i = 0; i < 60; ++i) wave->session_->Frame(kDt);
    wave->TopUp();
    return wave;
}

void PeakWave::TopUp() {
    Scene& scene = GetScene();
    Random random(seed_++);
    const double now = scene.GetTime().time;
    const float since = lastTopUp_ < 0 ? 0.0f : static_cast<float>(now - lastTopUp_);
    lastTopUp_ = now;
    FillRoads(scene, random, kEnemies + kRagdolls);
    KeepOnRoads(scene, random, since);
    std::vector<EnemyController*> walking = Walking(scene);

    // Fresh ragdolls: the enemies beyond the crowd's count fall, those nearest the king tower as
    // the towers' arrows would take them, so the crowd keeps coming along the roads (the next
    // top-up fills their places there).
    Counts counts = Count();
    const glm::vec3 king = EnemyManager::instance ? EnemyManager::instance->GetTarget() : glm::vec3(0);
    std::sort(walking.begin(), walking.end(), [&](const EnemyController* a, const EnemyController* b) {
        return glm::distance(a->GetEntity().Position(), king) > glm::distance(b->GetEntity().Position(), king);
    });
    for (int i = counts.ragdolls; i < kRagdolls && !walking.empty(); ++i) {
        EnemyController* victim = walking.back();
        walking.pop_back();
        victim->GetDamage(victim->enemyParams.health, glm::normalize(glm::vec3(random.Range(-1.0f, 1.0f), 0, 1)));
    }
    // Coins where the enemies walk.
    counts = Count();
    for (int i = 0; counts.coins + i * 5 < kCoins && !walking.empty(); ++i) {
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
        if (enemy->isDead) {
            ++counts.ragdolls;
        } else if (enemy->GetEntity().ActiveInHierarchy()) {
            ++counts.enemies;
            counts.waiting += static_cast<size_t>(enemy->curRoadPoint) >= enemy->roadPoints.size() ? 1 : 0;
            counts.striking += enemy->isAttackTarget ? 1 : 0;
        }
    }
    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    const Tweens& tweens = GetTweens(scene);
    for (Tower* tower : towers) {
        counts.towers += tower->WasBuild ? 1 : 0;
        counts.firing += tower->WasBuild && tweens.IsTweening(tower->shootID) ? 1 : 0;
    }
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
