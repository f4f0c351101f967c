#include "app/BotDecisions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "defence/GhostWall.h"
#include "defence/KingTower.h"
#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "enemies/Road.h"
#include "game/Settings.h"
#include "player/PlayerController.h"

namespace th {

namespace {
// Wood held before a walk to lay a wall or repair: a wall takes it in portions, a repair in
// single pieces, so a trip with less is mostly walking.
constexpr float kWallTrip = 60;
constexpr float kRepairTrip = 20;
// Towers built before the bot spends wood on walls.
constexpr int kTowersBeforeWalls = 4;
// The next wave is called early only with a tower standing for every this many of its enemies
// (and one more).
constexpr int kEnemiesPerTower = 3;
// Wood kept in the bag before the spawn button is pressed, for repairs during the wave.
constexpr float kWoodBeforeSpawn = 80;

float FlatDistance(const glm::vec3& a, const glm::vec3& b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

// The roads the next wave walks (those of its spawn points), or every road without a wave manager.
std::vector<const Road*> NextRoads(Scene& scene) {
    std::vector<const Road*> roads;
    const EnemyManager* manager = EnemyManager::instance.Get();
    if (manager && manager->curWave >= 0 && static_cast<size_t>(manager->curWave) < manager->wave.size()) {
        for (const WawePoint& entry : manager->wave[static_cast<size_t>(manager->curWave)].enemies) {
            const Road* road = entry.Spawn && entry.Spawn->road ? entry.Spawn->road.Get() : nullptr;
            if (road && std::find(roads.begin(), roads.end(), road) == roads.end()) roads.push_back(road);
        }
    }
    if (roads.empty()) {
        std::vector<Road*> all;
        scene.FindComponents(all);
        roads.assign(all.begin(), all.end());
    }
    return roads;
}

// The flat distance from `p` to the nearest of `roads`: a tower placed near one shoots more.
float RoadDistance(const std::vector<const Road*>& roads, const glm::vec3& p) {
    float best = std::numeric_limits<float>::max();
    const glm::vec2 q(p.x, p.z);
    for (const Road* road : roads) {
        const std::vector<Ref<Entity>>& points = road->GetPoints();
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            if (!points[i] || !points[i + 1]) continue;
            glm::vec2 a(points[i]->Position().x, points[i]->Position().z);
            glm::vec2 b(points[i + 1]->Position().x, points[i + 1]->Position().z);
            glm::vec2 ab = b - a;
            float len2 = glm::dot(ab, ab);
            float t = len2 > 0 ? glm::clamp(glm::dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
            best = std::min(best, glm::length(q - (a + t * ab)));
        }
    }
    return best;
}

bool Standing(const Entity& entity) { return entity.ActiveInHierarchy(); }

// A built tower below full hit points, fallen ones included (a repair to full raises them).
bool NeedsRepair(const Tower& tower) { return tower.WasBuild && tower.damaged && Standing(tower.GetEntity()); }
bool NeedsRepair(const GhostWall& wall) { return wall.wallBuilt && wall.damaged && Standing(wall.GetEntity()); }

// A wall between two standing towers that still takes wood.
bool Unfinished(const GhostWall& wall) { return !wall.wallBuilt && wall.active && Standing(wall.GetEntity()); }

bool CanUpgrade(const Tower& tower, float gold) {
    const Settings& settings = *Settings::Instance;
    const size_t next = static_cast<size_t>(tower.level) + 1;
    return tower.WasBuild && tower.active && !tower.damaged && tower.upgradable && tower.level >= 0 &&
           next < settings.towerLevelSpecs.size() && gold >= static_cast<float>(settings.towerLevelSpecs[next].goldCost);
}
}  // namespace

bool BotStyle::Parse(std::string_view text, BotStyle* style, std::string* error) {
    BotStyle parsed;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view word = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (word.empty()) continue;
        if (word == "no-walls") parsed.walls = false;
        else if (word == "no-upgrades") parsed.upgrades = false;
        else if (word == "no-repairs") parsed.repairs = false;
        else if (word == "no-fights") parsed.fights = false;
        else {
            if (error) *error = "unknown bot style '" + std::string(word) + "' (no-walls, no-upgrades, no-repairs, no-fights)";
            return false;
        }
    }
    *style = parsed;
    return true;
}

EnemyController* NearestEnemy(const glm::vec3& here, float* distance) {
    EnemyController* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    if (EnemyManager* manager = EnemyManager::instance.Get()) {
        for (const Ref<EnemyController>& enemy : manager->enemies) {
            if (!enemy || enemy->isDead || !enemy->GetEntity().ActiveInHierarchy()) continue;
            float d = FlatDistance(enemy->GetEntity().Position(), here);
            if (d < best) best = d, nearest = enemy.Get();
        }
    }
    if (distance) *distance = best;
    return nearest;
}

EnemyController* EnemyNearKing(Scene& scene, float radius) {
    std::vector<KingTower*> kings;
    scene.FindComponents(kings);
    if (kings.empty() || !kings.front()->active) return nullptr;
    float distance = 0;
    EnemyController* enemy = NearestEnemy(kings.front()->GetEntity().Position(), &distance);
    return distance <= radius ? enemy : nullptr;
}

bool LowOnHealth(float fraction) {
    const PlayerController* player = PlayerController::Instance.Get();
    return player && player->myMaxHP > 0 &&
           static_cast<float>(player->myCurrentHP) < fraction * static_cast<float>(player->myMaxHP);
}

Entity* RefugeFrom(Scene& scene, const glm::vec3& here, const glm::vec3& threat) {
    Entity* best = nullptr;
    float bestScore = -std::numeric_limits<float>::max();
    auto consider = [&](Entity& entity) {
        // Far from the threat and not past it: the way there leads away.
        float score = FlatDistance(entity.Position(), threat) - FlatDistance(entity.Position(), here);
        if (score > bestScore) bestScore = score, best = &entity;
    };
    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    for (Tower* tower : towers)
        if (tower->WasBuild && tower->active && Standing(tower->GetEntity())) consider(tower->GetEntity());
    std::vector<KingTower*> kings;
    scene.FindComponents(kings);
    for (KingTower* king : kings)
        if (king->active) consider(king->GetEntity());
    return best;
}

TowerBuildSite* NextSite(Scene& scene) {
    std::vector<TowerBuildSite*> sites;
    scene.FindComponents(sites);
    const std::vector<const Road*> roads = NextRoads(scene);
    TowerBuildSite* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (TowerBuildSite* site : sites) {
        if (site->towerBuilt) continue;
        float d = RoadDistance(roads, site->GetEntity().Position());
        if (d < bestDistance) bestDistance = d, best = site;
    }
    return best;
}

BotWork ChooseWork(Scene& scene, const glm::vec3& here, const BotStock& stock, const BotStyle& style,
                   const Entity* current) {
    const Settings& settings = *Settings::Instance;
    BotWork best;
    float bestDistance = std::numeric_limits<float>::max();
    int bestRank = 100;
    // Lower rank first; the nearest within a rank.
    auto consider = [&](Entity& entity, BotWork::Kind kind, int rank) {
        float d = FlatDistance(entity.Position(), here);
        if (rank < bestRank || (rank == bestRank && d < bestDistance)) {
            bestRank = rank, bestDistance = d;
            best = {kind, &entity};
        }
    };

    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    std::vector<GhostWall*> walls;
    scene.FindComponents(walls);
    // Enough wood for a walk to `entity`, or for one more portion where the bot already works.
    auto enough = [&](const Entity& entity, float trip, float portion) {
        return stock.wood >= (&entity == current ? portion : std::max(trip, portion));
    };
    if (style.repairs) {
        const float towerPortion = static_cast<float>(settings.WoodToRepairTower);
        const float wallPortion = static_cast<float>(settings.WoodToRepairWall);
        for (Tower* tower : towers)
            if (NeedsRepair(*tower) && enough(tower->GetEntity(), kRepairTrip, towerPortion))
                consider(tower->GetEntity(), BotWork::Kind::Repair, tower->active ? 1 : 0);
        for (GhostWall* wall : walls)
            if (NeedsRepair(*wall) && enough(wall->GetEntity(), kRepairTrip, wallPortion))
                consider(wall->GetEntity(), BotWork::Kind::Repair, 2);
    }
    std::vector<TowerBuildSite*> sites;
    scene.FindComponents(sites);
    int built = 0;
    for (TowerBuildSite* site : sites) built += site->towerBuilt ? 1 : 0;
    if (TowerBuildSite* site = NextSite(scene); site && site->myWoodReq <= stock.wood)
        consider(site->GetEntity(), BotWork::Kind::Build, 3);
    // Walls wait for the towers in front of the roads: wood for a wall is a tower later.
    const bool wallsNow = built >= kTowersBeforeWalls || built == static_cast<int>(sites.size());
    if (style.walls && wallsNow)
        for (GhostWall* wall : walls)
            if (Unfinished(*wall) && enough(wall->GetEntity(), kWallTrip, settings.WallWoodGivenAmount))
                consider(wall->GetEntity(), BotWork::Kind::Wall, 4);
    if (style.upgrades)
        for (Tower* tower : towers)
            if (CanUpgrade(*tower, stock.gold)) consider(tower->GetEntity(), BotWork::Kind::Upgrade, 4);
    return best;
}

Resource* TreeOnTheWay(Scene& scene, const glm::vec3& from, const glm::vec3& to, const Resource* avoid) {
    std::vector<Resource*> nodes;
    scene.FindComponents(nodes);
    Resource* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (Resource* node : nodes) {
        if (node == avoid || node->MyType != Resource::ResourceType::Tree || !node->myModel) continue;
        // A node that has shrunk away refuses swings; one under half may still give a few.
        if (node->myModel->LocalScale().x < 0.5f || node->MyQuantity < 10) continue;
        const glm::vec3& at = node->GetEntity().Position();
        float d = FlatDistance(from, at) + FlatDistance(at, to);
        if (d < bestDistance) bestDistance = d, best = node;
    }
    return best;
}

bool ReadyForNextWave(Scene& scene, const BotStock& stock, const BotStyle& style) {
    const EnemyManager* manager = EnemyManager::instance.Get();
    if (!manager || stock.wood < kWoodBeforeSpawn) return false;
    std::vector<TowerBuildSite*> sites;
    scene.FindComponents(sites);
    const size_t next = manager->curWave >= 0 ? static_cast<size_t>(manager->curWave) : 0;
    const int enemies = next < manager->wave.size() ? static_cast<int>(manager->wave[next].enemies.size()) : 0;
    const int wanted = std::min(static_cast<int>(sites.size()), 1 + enemies / kEnemiesPerTower);
    if (TowersStanding(scene) < wanted) return false;
    // Once every tower stands, a wave comes early only to a finished ring: walls laid, no
    // upgrade left that the gold could buy.
    const bool ringDue = wanted == static_cast<int>(sites.size());
    std::vector<Tower*> towers;
    scene.FindComponents(towers);
    for (Tower* tower : towers)
        if (NeedsRepair(*tower) || (ringDue && style.upgrades && CanUpgrade(*tower, stock.gold))) return false;
    std::vector<GhostWall*> walls;
    scene.FindComponents(walls);
    for (GhostWall* wall : walls)
        if (NeedsRepair(*wall) || (ringDue && style.walls && Unfinished(*wall))) return false;
    return true;
}

int TowersStanding(Scene& scene) {
    std::vector<TowerBuildSite*> sites;
    scene.FindComponents(sites);
    int standing = 0;
    for (TowerBuildSite* site : sites) standing += site->towerActive ? 1 : 0;
    return standing;
}

}  // namespace th
