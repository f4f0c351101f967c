#include "app/AutoplayBot.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

#include "defence/KingTower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Coin.h"
#include "economy/Resource.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"
#include "game/GameManager.h"
#include "hud/SpawnTimer.h"
#include "player/PlayerController.h"

namespace th {

namespace {
// How close the bot walks to what it works on, in world units between the two centres.
constexpr float kTreeReach = 1.0f;
constexpr float kSiteReach = 1.2f;
constexpr float kWorkReach = 1.4f;     // towers and walls: their trigger volumes are wide
constexpr float kFightRange = 6.0f;    // an enemy this close is fought
constexpr float kDefendRadius = 9.0f; // enemies this near the king tower are gone for from anywhere
constexpr float kFleeRange = 9.0f;     // when low on hit points, an enemy this close is run from
constexpr float kLowHealth = 0.4f;     // fraction of the maximum hit points that counts as low
constexpr float kSafeHealth = 0.7f;    // once fled, it stays away until healed to this fraction
constexpr float kCoinRange = 12.0f;    // coins this near are walked to (the magnet does the rest)
constexpr double kDecisionPeriod = 0.2;
// Standing this long at a tree without a swing starting makes the bot try another one.
constexpr double kBarrenAfter = 2.0;
constexpr double kBarrenFor = 30.0;

float FlatDistance(const glm::vec3& a, const glm::vec3& b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

const char* GoalName(AutoplayBot::Goal goal) {
    static const char* const kNames[] = {"gather", "build", "fight", "flee", "coins", "repair", "wall", "upgrade"};
    return kNames[static_cast<int>(goal)];
}

AutoplayBot::Goal GoalFor(BotWork::Kind kind) {
    switch (kind) {
        case BotWork::Kind::Repair: return AutoplayBot::Goal::Repair;
        case BotWork::Kind::Build: return AutoplayBot::Goal::Build;
        case BotWork::Kind::Wall: return AutoplayBot::Goal::Wall;
        case BotWork::Kind::Upgrade: return AutoplayBot::Goal::Upgrade;
        case BotWork::Kind::None: break;
    }
    return AutoplayBot::Goal::Gather;
}
}  // namespace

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

// The spawn button is tapped as a finger would: down on its centre in one frame, up the next.
void AutoplayBot::TapSpawnWhenReady(const GameManager& game) {
    Input& input = scene_.GetSystem<Input>();
    if (pointerHeld_) {
        input.FeedPointer(false, tapAt_);
        pointerHeld_ = false;
        return;
    }
    SpawnTimer* timer = SpawnTimer::instance.Get();
    EnemyManager* manager = EnemyManager::instance.Get();
    if (!timer || !manager || timer->waveSpawned || manager->IsWaveActive()) return;
    if (!timer->SpawnButton || !timer->SpawnButton->ActiveInHierarchy()) return;
    const RectTransform* rect = timer->SpawnButton->GetComponent<RectTransform>();
    if (!rect || !ReadyForNextWave(scene_, {game.CurrentWood, game.CurrentGold}, style_)) return;
    tapAt_ = rect->ScreenRect().Center();
    input.FeedPointer(true, tapAt_);
    pointerHeld_ = true;
}

void AutoplayBot::Step() {
    Input& input = scene_.GetSystem<Input>();
    PlayerController* player = PlayerController::Instance.Get();
    GameManager* game = GameManager::Instance.Get();
    if (pointerHeld_ || (game && game->IsPlaying())) {
        // The tap ends even when the game stops meanwhile, so the pointer is never left down.
        if (game) TapSpawnWhenReady(*game);
    }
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
        case Goal::Flee: if (target_) axes = SteerTo(target_->Position(), 1.5f); break;
        case Goal::Coins: if (target_) axes = SteerTo(target_->Position(), 0.5f); break;
        case Goal::Build: if (target_) axes = SteerTo(target_->Position(), kSiteReach); break;
        case Goal::Repair:
        case Goal::Wall:
        case Goal::Upgrade: if (target_) axes = SteerTo(target_->Position(), kWorkReach); break;
        case Goal::Gather: if (tree_) axes = SteerTo(tree_->GetEntity().Position(), kTreeReach); break;
    }
    input.SetScriptedJoystick(axes);
}

// Flees or fights; true when either is this decision's goal.
bool AutoplayBot::DecideDanger(const glm::vec3& here) {
    float distance = 0;
    EnemyController* nearest = NearestEnemy(here, &distance);
    const bool fled = goal_ == Goal::Flee;
    const bool low = LowOnHealth(fled ? kSafeHealth : kLowHealth);
    if (nearest && low && distance < kFleeRange) {
        goal_ = Goal::Flee;
        target_ = RefugeFrom(scene_, here, nearest->GetEntity().Position());
        return target_ != nullptr;
    }
    if (low || !style_.fights) return false;
    if (nearest && distance < kFightRange) {
        goal_ = Goal::Fight;
        target_ = &nearest->GetEntity();
        return true;
    }
    // An enemy inside the ring of towers is about to hurt the king tower: the defender goes for it.
    if (EnemyController* intruder = EnemyNearKing(scene_, kDefendRadius)) {
        goal_ = Goal::Fight;
        target_ = &intruder->GetEntity();
        return true;
    }
    return false;
}

// Walks to the nearest coin lying near; true when that is this decision's goal.
bool AutoplayBot::DecideCoins(const glm::vec3& here, double now) {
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
    if (!coin || now < coinsBlockedUntil_) return false;
    if (goal_ != Goal::Coins || coin != target_.Get()) coinSince_ = now;
    goal_ = Goal::Coins;
    target_ = coin;
    return true;
}

// Chops the nearest tree; a tree stood at without a swing starting (the overlap with the
// character's work volume does not always come) is left for another.
void AutoplayBot::DecideGathering(const glm::vec3& here, float wood, double now) {
    const bool swinging = GetTweens(scene_).IsTweening(PlayerController::Instance->gatherID);
    if (goal_ == Goal::Gather && tree_ && !swinging &&
        FlatDistance(tree_->GetEntity().Position(), here) <= kTreeReach + 0.3f) {
        if (atTreeSince_ < 0 || wood != woodAtTree_) atTreeSince_ = now, woodAtTree_ = wood;
        if (now - atTreeSince_ > kBarrenAfter) {
            barrenTree_ = tree_;
            barrenUntil_ = now + kBarrenFor;
            tree_ = nullptr;
            atTreeSince_ = -1;
        }
    } else {
        atTreeSince_ = -1;
    }
    goal_ = Goal::Gather;
    const Resource* avoid = now < barrenUntil_ ? barrenTree_.Get() : nullptr;
    // Chosen anew each time: the grove follows the site to be built next.
    TowerBuildSite* next = NextSite(scene_);
    tree_ = TreeOnTheWay(scene_, here, next ? next->GetEntity().Position() : here, avoid);
}

void AutoplayBot::Decide(PlayerController& player, GameManager& game) {
    const glm::vec3 here = player.GetEntity().Position();
    const double now = scene_.GetTime().unscaledTime;
    if (DecideDanger(here)) return;
    // Work at a structure holds the bot until its action slot frees; chopping does not.
    const bool working = GetTweens(scene_).IsTweening(player.gatherID) && goal_ != Goal::Gather &&
                         goal_ != Goal::Coins && goal_ != Goal::Fight && goal_ != Goal::Flee;
    if (working) return;
    if (DecideCoins(here, now)) return;

    const Entity* current = goal_ == Goal::Gather || goal_ == Goal::Coins ? nullptr : target_.Get();
    BotWork work = ChooseWork(scene_, here, {game.CurrentWood, game.CurrentGold}, style_, current);
    if (work.kind != BotWork::Kind::None) {
        goal_ = GoalFor(work.kind);
        target_ = work.target;
        return;
    }
    DecideGathering(here, game.CurrentWood, now);
}

std::string AutoplayBot::ProgressLine() const {
    const GameManager* game = GameManager::Instance.Get();
    std::vector<KingTower*> kings;
    scene_.FindComponents(kings);
    const EnemyManager* manager = EnemyManager::instance.Get();
    char line[200];
    std::snprintf(line, sizeof line, "t=%.0fs wood=%d stone=%d gold=%d towers=%d goal=%s king=%d enemies=%d%s",
                  scene_.GetTime().unscaledTime, game ? static_cast<int>(std::floor(game->CurrentWood)) : 0,
                  game ? static_cast<int>(std::floor(game->CurrentStone)) : 0,
                  game ? static_cast<int>(std::floor(game->CurrentGold)) : 0, TowersStanding(), GoalName(goal_),
                  kings.empty() ? 0 : kings.front()->myCurrentHP, manager ? static_cast<int>(manager->enemies.size()) : 0,
                  game && game->_mode == GameManager::GameMode::endLose ? " lost" : "");
    return line;
}

}  // namespace th
