#include "app/AutoplayBot.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

#include "defence/GhostWall.h"
#include "defence/KingTower.h"
#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Coin.h"
#include "economy/Resource.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/tween/Tweens.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "hud/SpawnTimer.h"
#include "player/PlayerController.h"

namespace th {

namespace {
// How close the bot walks to what it works on, in world units between the two centres.
constexpr float kTreeReach = 1.1f;
constexpr float kSiteReach = 1.2f;
constexpr float kWorkReach = 1.4f;     // towers and walls: their trigger volumes are wide
constexpr float kFightRange = 7.0f;    // an enemy this close is fought
constexpr float kFleeRange = 9.0f;     // when low on hit points, an enemy this close is run from
constexpr float kLowHealth = 0.35f;    // fraction of the maximum hit points that counts as low
constexpr float kCoinRange = 14.0f;    // coins this near are walked to (the magnet does the rest)
constexpr double kDecisionPeriod = 0.2;
// Wood the bot holds before it walks to repair (in repair portions) or to lay a wall; below
// that it chops, so a trip is worth its walk.
constexpr float kRepairStock = 10;
constexpr float kWallStock = 60;
// The spawn button is pressed early only with this many towers standing and this much wood
// in the bag for repairs.
constexpr int kTowersBeforeSpawn = 3;
constexpr float kWoodBeforeSpawn = 100;

float FlatDistance(const glm::vec3& a, const glm::vec3& b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

const char* GoalName(int goal) {
    static const char* const kNames[] = {"gather", "build", "fight", "flee", "coins", "repair", "wall", "upgrade"};
    return kNames[goal];
}
}  // namespace

TowerBuildSite* AutoplayBot::AffordableSite(float wood) const {
    PlayerController* player = PlayerController::Instance.Get();
    std::vector<TowerBuildSite*> sites;
    scene_.FindComponents(sites);
    TowerBuildSite* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (TowerBuildSite* site : sites) {
        if (site->towerBuilt || site->myWoodReq > wood) continue;
        float d = player ? FlatDistance(site->GetEntity().Position(), player->GetEntity().Position()) : 0;
        if (d < bestDistance) bestDistance = d, best = site;
    }
    return best;
}

Resource* AutoplayBot::NearestTree() const {
    PlayerController* player = PlayerController::Instance.Get();
    std::vector<Resource*> nodes;
    scene_.FindComponents(nodes);
    Resource* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (Resource* node : nodes) {
        if (node->MyType != Resource::ResourceType::Tree || !node->myModel) continue;
        // A node that has shrunk away refuses swings; one under half may still give a few.
        if (node->myModel->LocalScale().x < 0.5f || node->MyQuantity < 10) continue;
        float d = player ? FlatDistance(node->GetEntity().Position(), player->GetEntity().Position()) : 0;
        if (d < bestDistance) bestDistance = d, best = node;
    }
    return best;
}

glm::vec2 AutoplayBot::SteerTo(const glm::vec3& target, float reach) {
    glm::vec3 position = PlayerController::Instance->GetEntity().Position();
    glm::vec2 toTarget(target.x - position.x, target.z - position.z);
    float distance = glm::length(toTarget);
    if (distance <= reach) return {0, 0};
    glm::vec2 dir = toTarget / distance;
    double now = scene_.GetTime().unscaledTime;
    if (now < detourUntil_) {
        // Side-step around whatever blocks the straight line.
        glm::vec2 side(-dir.y * detourSign_, dir.x * detourSign_);
        dir = glm::normalize(dir * 0.3f + side);
    }
    Unstick(position);
    return dir;
}

void AutoplayBot::Unstick(const glm::vec3& position) {
    double now = scene_.GetTime().unscaledTime;
    if (FlatDistance(position, lastPosition_) > 0.5f) {
        lastPosition_ = position;
        stuckSince_ = now;
    } else if (now - stuckSince_ > 1.5 && now >= detourUntil_) {
        detourUntil_ = now + 1.0;
        detourSign_ = -detourSign_;
        stuckSince_ = now;
    }
}

Entity* AutoplayBot::WorkTarget(Goal& goal) const {
    const GameManager& game = *GameManager::Instance;
    const Settings& settings = *Settings::Instance;
    const glm::vec3 here = PlayerController::Instance->GetEntity().Position();
    Entity* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    auto consider = [&](Entity& entity, Goal kind) {
        float d = FlatDistance(entity.Position(), here);
        // Repairs come before anything else: a falling tower costs more than it gives.
        if (kind == Goal::Repair) d -= 1000;
        if (d < bestDistance) bestDistance = d, best = &entity, goal = kind;
    };
    std::vector<Tower*> towers;
    scene_.FindComponents(towers);
    for (Tower* tower : towers) {
        if (!tower->WasBuild || !tower->active || !tower->GetEntity().ActiveInHierarchy()) continue;
        if (tower->damaged && game.CurrentWood >= kRepairStock * static_cast<float>(settings.WoodToRepairTower)) {
            consider(tower->GetEntity(), Goal::Repair);
            continue;
        }
        const size_t next = static_cast<size_t>(tower->level) + 1;
        if (tower->upgradable && tower->level >= 0 && next < settings.towerLevelSpecs.size() &&
            game.CurrentGold >= static_cast<float>(settings.towerLevelSpecs[next].goldCost))
            consider(tower->GetEntity(), Goal::Upgrade);
    }
    std::vector<GhostWall*> walls;
    scene_.FindComponents(walls);
    for (GhostWall* wall : walls) {
        if (!wall->GetEntity().ActiveInHierarchy() || !wall->active) continue;
        if (wall->wallBuilt) {
            if (wall->damaged && game.CurrentWood >= kRepairStock * static_cast<float>(settings.WoodToRepairWall))
                consider(wall->GetEntity(), Goal::Repair);
        } else if (game.CurrentWood >= kWallStock) {
            consider(wall->GetEntity(), Goal::Wall);
        }
    }
    return best;
}

void AutoplayBot::PressSpawnWhenReady() {
    SpawnTimer* timer = SpawnTimer::instance.Get();
    EnemyManager* manager = EnemyManager::instance.Get();
    if (!timer || !manager || timer->waveSpawned || manager->IsWaveActive()) return;
    if (!timer->SpawnButton || !timer->SpawnButton->ActiveInHierarchy()) return;
    const GameManager* game = GameManager::Instance.Get();
    if (TowersStanding() < kTowersBeforeSpawn || !game || game->CurrentWood < kWoodBeforeSpawn) return;
    std::vector<Tower*> towers;
    scene_.FindComponents(towers);
    for (Tower* tower : towers)
        if (tower->WasBuild && tower->damaged) return;
    timer->SpawnPressed();
}

void AutoplayBot::Step() {
    Input& input = scene_.GetSystem<Input>();
    PlayerController* player = PlayerController::Instance.Get();
    GameManager* game = GameManager::Instance.Get();
    if (!player || !game || player->PlayerDead || !game->IsPlaying()) {
        input.SetScriptedJoystick(glm::vec2(0));
        return;
    }
    const double now = scene_.GetTime().unscaledTime;
    if (now >= nextDecision_) {
        nextDecision_ = now + kDecisionPeriod;
        Decide(*player, *game);
    }
    glm::vec2 axes(0);
    switch (goal_) {
        case Goal::Fight: if (target_) axes = SteerTo(target_->Position(), 0.8f); break;
        case Goal::Flee:
        case Goal::Coins: if (target_) axes = SteerTo(target_->Position(), 0.5f); break;
        case Goal::Repair:
        case Goal::Wall:
        case Goal::Upgrade: if (target_) axes = SteerTo(target_->Position(), kWorkReach); break;
        case Goal::Build:
            if (site_ && !site_->towerBuilt && game->CurrentWood >= site_->myWoodReq)
                axes = SteerTo(site_->GetEntity().Position(), kSiteReach);
            break;
        case Goal::Gather: if (tree_) axes = SteerTo(tree_->GetEntity().Position(), kTreeReach); break;
    }
    input.SetScriptedJoystick(axes);
}

void AutoplayBot::Decide(PlayerController& player, GameManager& game) {
    PressSpawnWhenReady();
    const glm::vec3 here = player.GetEntity().Position();
    const double now = scene_.GetTime().unscaledTime;
    // Work at a structure holds the bot there until its action slot frees; chopping does not.
    const bool working = GetTweens(scene_).IsTweening(player.gatherID) &&
                         (goal_ == Goal::Build || goal_ == Goal::Repair || goal_ == Goal::Wall || goal_ == Goal::Upgrade);

    EnemyController* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::max();
    if (EnemyManager* manager = EnemyManager::instance.Get()) {
        for (const Ref<EnemyController>& enemy : manager->enemies) {
            if (!enemy || enemy->isDead || !enemy->GetEntity().ActiveInHierarchy()) continue;
            float d = FlatDistance(enemy->GetEntity().Position(), here);
            if (d < nearestDistance) nearestDistance = d, nearest = enemy.Get();
        }
    }
    const bool low = player.myMaxHP > 0 && player.myCurrentHP < kLowHealth * static_cast<float>(player.myMaxHP);
    if (nearest && low && nearestDistance < kFleeRange) {
        KingTower* king = nullptr;
        std::vector<KingTower*> kings;
        scene_.FindComponents(kings);
        if (!kings.empty()) king = kings.front();
        goal_ = Goal::Flee;
        target_ = king ? &king->GetEntity() : nullptr;
        return;
    }
    if (nearest && !low && nearestDistance < kFightRange) {
        goal_ = Goal::Fight;
        target_ = &nearest->GetEntity();
        return;
    }
    if (working) return;

    std::vector<Coin*> coins;
    scene_.FindComponents(coins);
    Entity* coin = nullptr;
    float coinDistance = kCoinRange;
    for (Coin* c : coins) {
        if (c->movingToPlayer || !c->myParent) continue;
        float d = FlatDistance(c->myParent->Position(), here);
        if (d < coinDistance) coinDistance = d, coin = c->myParent.Get();
    }
    // A coin that stays out of reach (expiring, or behind something) is given up for a while.
    if (coin && goal_ == Goal::Coins && coin == target_.Get() && now - coinSince_ > 4) coinsBlockedUntil_ = now + 10;
    if (coin && now >= coinsBlockedUntil_) {
        if (goal_ != Goal::Coins || coin != target_.Get()) coinSince_ = now;
        goal_ = Goal::Coins;
        target_ = coin;
        return;
    }
    Goal work = Goal::Gather;
    if (Entity* entity = WorkTarget(work); entity && work == Goal::Repair) {
        goal_ = work;
        target_ = entity;
        return;
    }
    if (TowerBuildSite* site = AffordableSite(game.CurrentWood)) {
        site_ = site;
        goal_ = Goal::Build;
        return;
    }
    if (Entity* entity = WorkTarget(work)) {
        goal_ = work;
        target_ = entity;
        return;
    }
    goal_ = Goal::Gather;
    if (!tree_ || tree_->myModel->LocalScale().x < 0.5f || tree_->MyQuantity < 10) tree_ = NearestTree();
}

int AutoplayBot::TowersStanding() const {
    std::vector<TowerBuildSite*> sites;
    scene_.FindComponents(sites);
    int standing = 0;
    for (TowerBuildSite* site : sites) standing += site->towerActive ? 1 : 0;
    return standing;
}

std::string AutoplayBot::ProgressLine() const {
    const GameManager* game = GameManager::Instance.Get();
    char line[160];
    std::snprintf(line, sizeof line, "t=%.0fs wood=%d stone=%d gold=%d towers=%d goal=%s",
                  scene_.GetTime().unscaledTime, game ? static_cast<int>(std::floor(game->CurrentWood)) : 0,
                  game ? static_cast<int>(std::floor(game->CurrentStone)) : 0,
                  game ? static_cast<int>(std::floor(game->CurrentGold)) : 0, TowersStanding(),
                  GoalName(static_cast<int>(goal_)));
    return line;
}

}  // namespace th
