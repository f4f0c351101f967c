#include "app/AutoplayBot.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/tween/Tweens.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "player/PlayerController.h"

namespace th {

namespace {
// How close the bot walks to what it works on, in world units between the two centres.
constexpr float kTreeReach = 1.1f;
constexpr float kSiteReach = 1.2f;

float FlatDistance(const glm::vec3& a, const glm::vec3& b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }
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

void AutoplayBot::Step() {
    Input& input = scene_.GetSystem<Input>();
    PlayerController* player = PlayerController::Instance.Get();
    GameManager* game = GameManager::Instance.Get();
    if (!player || !game || player->PlayerDead || !game->IsPlaying()) {
        input.SetScriptedJoystick(glm::vec2(0));
        return;
    }
    glm::vec2 axes(0);
    if (goal_ == Goal::Build) {
        if (!site_ || site_->towerBuilt) {
            site_ = nullptr;
            goal_ = Goal::Gather;
        } else if (game->CurrentWood < site_->myWoodReq) {
            // The deposit has been paid; wait here until the construction starts.
            if (!GetTweens(scene_).IsTweening(player->gatherID)) goal_ = Goal::Gather;
        } else {
            axes = SteerTo(site_->GetEntity().Position(), kSiteReach);
        }
    }
    if (goal_ == Goal::Gather) {
        if (TowerBuildSite* site = AffordableSite(game->CurrentWood)) {
            site_ = site;
            goal_ = Goal::Build;
            axes = SteerTo(site->GetEntity().Position(), kSiteReach);
        } else {
            if (!tree_ || tree_->myModel->LocalScale().x < 0.5f || tree_->MyQuantity < 10) tree_ = NearestTree();
            if (tree_) axes = SteerTo(tree_->GetEntity().Position(), kTreeReach);
        }
    }
    input.SetScriptedJoystick(axes);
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
                  goal_ == Goal::Gather ? "gather" : "build");
    return line;
}

}  // namespace th
