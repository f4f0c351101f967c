/*
 * Starts the work or strike that fits whatever collider the player's trigger overlaps. Overlaps
 * are reported every physics step, so each handler tests its conditions and returns quietly until
 * they hold. Gathering, site, tower and wall work share one slot, the tween in gatherID; the pose
 * timer on the player is separate. Costs are tested at the start, but the stock moves in a delayed
 * effect that reaches its target through a Ref. Gathering differs: its tween just holds the slot,
 * and the animation's hit callback does the work.
 */
#include "player/PlayerInteractions.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "economy/ResourceText.h"
#include "engine/anim/Animator.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/physics/Collider.h"
#include "engine/tween/Tweens.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/PlayerDeeds.h"
#include "game/Settings.h"
#include "player/FaceWork.h"
#include "player/PlayerCombat.h"
#include "player/PlayerController.h"
#include "player/PlayerMineCallback.h"

namespace th {

namespace {
constexpr int kLayerBuildSite = 7;
constexpr int kLayerTower = 8;
constexpr int kLayerWall = 12;
constexpr int kLayerResource = 10;
constexpr int kLayerEnemy = 13;

// The work pose: "mining" is set only when no other pose plays; the pose lasts the first
// stage plus 0.2 s, so a series of gatherings keeps one mining animation running.
void StartWorkPose(PlayerController& player, float firstStage) {
    if (!player.isAction && player.animator) player.animator->SetTrigger("mining");
    player.isAction = true;
    // At a first stage of 1 s the slot frees at 1 s and the pose ends at 1.2 s; work started in
    // between finds isAction set and does not trigger the mining animation again.
    player.timeAction = firstStage + 0.2f;
}

void PlayGatherFx(PlayerController& player) {
    if (player.GatherFx) player.GatherFx->Play();
}

// Runs when the mining swing's axe hits: takes the configured amount from the node and
// reports it (or "MAX" when the bag is full after the step).
void GatherEffect(PlayerController& player, Resource& node) {
    const Settings& settings = *Settings::Instance;
    const GameManager& game = *GameManager::Instance;
    PlayGatherFx(player);
    Scene& scene = player.GetScene();
    PlaySfx(scene, node.MyType == Resource::ResourceType::Stone ? Sfx::AxeStone : Sfx::AxeWood, node.GetEntity().Position());
    node.Gather(settings.GatheringAmount);
    if (node.MyType == Resource::ResourceType::Tree) ReportDeed(scene, Deed::TreeChopped);
    // Wood and stone share one capacity: with 50, a stock of 30 wood and 20 stone already shows
    // MAX.
    if (settings.BagMaxCapacity <= game.CurrentWood + game.CurrentStone)
        ResourceText::Show(scene, "MAX");
    else
        ResourceText::Show(scene, FormatFloat(settings.GatheringAmount), node.MyType, "+");
}

void StartGathering(PlayerController& player, Collider& other) {
    Resource* node = other.GetEntity().GetComponentInParent<Resource>();
    if (!node) return;
    Tweens& tweens = GetTweens(player.GetScene());
    // The slot test comes before anything changes, so repeated overlaps during a swing neither
    // extend the pose nor add a second listener.
    if (tweens.IsTweening(player.gatherID)) return;
    float rate = Settings::Instance->GatheringRate;
    StartWorkPose(player, rate);
    FaceWorkOn(player, node->GetEntity());
    // Without a callback component the swing still takes the slot but gathers nothing.
    if (player.playerMineCallback) {
        Ref<PlayerController> playerRef = &player;
        Ref<Resource> nodeRef = node;
        player.playerMineCallback->AddListener([playerRef, nodeRef] {
            if (playerRef && nodeRef) GatherEffect(*playerRef, *nodeRef);
        });
    }
    // The swing only holds the slot; its effect comes from the animation's hit event.
    player.gatherID = tweens.DelayedCall(rate, [] {}).Id();
}

// One flying wood piece from around the character to the site, shrinking on the way.
void SpawnFlyingWood(Scene& scene, const glm::vec3& from, const glm::vec3& to) {
    const GameManager& game = *GameManager::Instance;
    if (!game.woodFlyingTemplate) return;
    Entity* piece =
        scene.Instantiate(*game.woodFlyingTemplate, from + scene.GetRandom().OnUnitSphere(), glm::quat(1, 0, 0, 0));
    float flight = Settings::Instance->GatheringRate;
    Tweens& tweens = GetTweens(scene);
    // Both tweens last the same time and ease alike, so the piece reaches zero size as it arrives;
    // the move's completion removes it.
    tweens.Scale(*piece, glm::vec3(0), flight).SetEase(Ease::InQuad);
    Ref<Entity> pieceRef = piece;
    tweens.Move(*piece, to, flight).SetEase(Ease::InQuad).OnComplete([pieceRef, &scene] {
        if (pieceRef) scene.Destroy(pieceRef.Get());
    });
}

void Deposit(Scene& scene, TowerBuildSite& site) {
    PlaySfx(scene, Sfx::Deposit, site.GetEntity().Position());
    // Label, site and stock each read myWoodReq, so a site needing 20 shows -20, gets 20 and costs
    // 20, provided AddWood leaves myWoodReq unchanged.
    ResourceText::Show(scene, FormatFloat(site.myWoodReq), Resource::ResourceType::Tree, "-");
    site.AddWood(site.myWoodReq);
    GameManager::Instance->CurrentWood -= site.myWoodReq;
    ReportDeed(scene, Deed::WoodDelivered);
}

void StartSiteBuilding(PlayerController& player, Collider& other) {
    TowerBuildSite* site = other.GetEntity().GetComponent<TowerBuildSite>();
    if (!site) return;
    Scene& scene = player.GetScene();
    Tweens& tweens = GetTweens(scene);
    // The full amount must be in stock, as the site is paid in one delivery: with 20 required, 19
    // does not start the work.
    if (site->towerBuilt || tweens.IsTweening(player.gatherID) || GameManager::Instance->CurrentWood < site->myWoodReq)
        return;
    const Settings& settings = *Settings::Instance;
    StartWorkPose(player, settings.TowerBuildRate);
    FaceWorkOn(player, site->GetEntity());

    Ref<PlayerController> playerRef = &player;
    Ref<TowerBuildSite> siteRef = site;
    // Shared, because the count has to survive from one update call to the next, whichever copy of
    // the callback runs.
    auto woodSpawned = std::make_shared<int>(0);
    const int pieces = settings.woodsFlyingCount;
    player.gatherID =
        tweens.Value(0, 1, settings.TowerBuildRate)
            .OnUpdate([playerRef, siteRef, woodSpawned, pieces, &scene](float v) {
                // The pieces follow the stage's progress: all of them are out when it reaches 1.
                while (*woodSpawned < static_cast<int>(std::trunc(pieces * v))) {
                    // With 5 pieces and progress jumping from 0.1 to 0.7, trunc(3.5) = 3 pieces
                    // leave in one call. The count rises even when a Ref is gone; otherwise the
                    // loop would not end.
                    ++*woodSpawned;
                    if (playerRef && siteRef)
                        SpawnFlyingWood(scene, playerRef->GetEntity().Position(), siteRef->GetEntity().Position());
                }
            })
            .OnComplete([playerRef, siteRef, &scene] {
                // Ends the job when the player is gone: no delivery is scheduled and no wood is
                // taken.
                if (!playerRef) return;
                PlayGatherFx(*playerRef);
                // The delivery's tween replaces the finished one in gatherID, so no other slot
                // work starts until the wood has arrived.
                playerRef->gatherID = GetTweens(scene)
                                          .DelayedCall(Settings::Instance->GatheringRate,
                                                       [siteRef, &scene] {
                                                           if (siteRef) Deposit(scene, *siteRef);
                                                       })
                                          .Id();
            })
            .Id();
}

// The tower and wall work: a swing of `firstStage` seconds, the work effect, then `secondStage`
// seconds to the effect, which moves the stock. The slot (gatherID) is held throughout; the
// effect runs even when the character has left meanwhile.
void StartTwoStageWork(PlayerController& player, Entity& target, float timeAction, float firstStage,
                       float secondStage, std::function<void()> effect) {
    if (!player.isAction && player.animator) player.animator->SetTrigger("mining");
    player.isAction = true;
    player.timeAction = timeAction;
    FaceWorkOn(player, target);
    Scene& scene = player.GetScene();
    Ref<PlayerController> playerRef = &player;
    Ref<Entity> targetRef = &target;
    // With both stages 1 s long the effect comes at 2 s, while a pose of 1.2 s has ended before
    // it.
    player.gatherID = GetTweens(scene)
                          .Value(0, 1, firstStage)
                          .OnComplete([playerRef, targetRef, secondStage, effect = std::move(effect), &scene] {
                              if (playerRef) PlayGatherFx(*playerRef);
                              // Scheduled whether or not the player remains; the id moves into the
                              // slot only when there is a player to hold it.
                              int id = GetTweens(scene)
                                           .DelayedCall(secondStage,
                                                        [targetRef, effect, &scene] {
                                                            if (targetRef)
                                                                PlaySfx(scene, Sfx::Deposit, targetRef->Position());
                                                            // Called even when the target is gone, so each
                                                            // effect tests its own Ref before touching it.
                                                            effect();
                                                        })
                                           .Id();
                              if (playerRef) playerRef->gatherID = id;
                          })
                          .Id();
}

// Tower repair with wood; otherwise, when the repair is not possible, an upgrade with gold.
void StartTowerWork(PlayerController& player, Collider& other) {
    Tower* tower = other.GetEntity().GetComponent<Tower>();
    if (!tower) return;
    Scene& scene = player.GetScene();
    if (GetTweens(scene).IsTweening(player.gatherID)) return;
    const Settings& settings = *Settings::Instance;
    GameManager& game = *GameManager::Instance;
    const float rate = settings.WoodRepairRate;
    Ref<Tower> towerRef = tower;

    if (tower->damaged && game.CurrentWood >= static_cast<float>(settings.WoodToRepairTower)) {
        StartTwoStageWork(player, tower->GetEntity(), rate + 0.2f, rate, rate, [towerRef, &scene] {
            // Read again two stages later and used for label, repair and payment, so these agree
            // even if the setting changed meanwhile.
            const int amount = Settings::Instance->WoodToRepairTower;
            ResourceText::Show(scene, std::to_string(amount), Resource::ResourceType::Tree, "-");
            if (towerRef) towerRef->Repair(amount);
            GameManager::Instance->CurrentWood -= static_cast<float>(amount);
            ReportDeed(scene, Deed::TowerRepaired);
        });
        return;
    }

    const std::vector<TowerLevel>& levels = settings.towerLevelSpecs;
    // Rows are indexed by level: with 3 rows, level 1 looks at row 2, and level 2 gives 3 and
    // stops at the size test.
    const size_t next = static_cast<size_t>(tower->level) + 1;
    // level < 0 has its own test because -1 converted to size_t, plus one, wraps to 0, which would
    // pass the size test. The size test in turn has to precede levels[next].
    if (!tower->upgradable || tower->level < 0 || next >= levels.size() ||
        game.CurrentGold < static_cast<float>(levels[next].goldCost))
        return;
    StartTwoStageWork(player, tower->GetEntity(), rate + 0.2f, rate, rate, [towerRef, &scene] {
        const std::vector<TowerLevel>& levels = Settings::Instance->towerLevelSpecs;
        // Repeats the checks from the start, since the tower may have been destroyed or reached
        // its top level in the meantime.
        if (!towerRef || towerRef->level < 0 || static_cast<size_t>(towerRef->level) + 1 >= levels.size()) return;
        const int cost = levels[towerRef->level + 1].goldCost;
        ResourceText::Show(scene, std::to_string(cost), Resource::ResourceType::Gold, "-");
        towerRef->Upgrade(cost);
        // The row of the level just reached: the stock pays exactly the cost shown.
        if (static_cast<size_t>(towerRef->level) < levels.size())
            GameManager::Instance->CurrentGold -= static_cast<float>(levels[towerRef->level].goldCost);
    });
}

// Wall building with wood while the wall is unfinished; otherwise a repair of a damaged wall.
void StartWallWork(PlayerController& player, Collider& other) {
    GhostWall* wall = other.GetEntity().GetComponent<GhostWall>();
    if (!wall) return;
    Scene& scene = player.GetScene();
    if (GetTweens(scene).IsTweening(player.gatherID)) return;
    const Settings& settings = *Settings::Instance;
    const GameManager& game = *GameManager::Instance;
    Ref<GhostWall> wallRef = wall;

    // A wall that has its wood but is not yet built fails here and goes on to the repair test.
    if (!wall->wallBuilt && wall->myWood < wall->myWoodReq && game.CurrentWood >= settings.WallWoodGivenAmount) {
        // The second stage waits the gathering rate, not the wall rate.
        StartTwoStageWork(player, wall->GetEntity(), settings.WallBuildRate + 0.2f, settings.WallBuildRate,
                          settings.GatheringRate, [wallRef, &scene] {
                              const float amount = Settings::Instance->WallWoodGivenAmount;
                              ResourceText::Show(scene, FormatFloat(amount), Resource::ResourceType::Tree, "-");
                              // AddWood takes no amount, so what the wall credits is decided in
                              // GhostWall; amount covers just the label and the stock.
                              if (wallRef) wallRef->AddWood();
                              GameManager::Instance->CurrentWood -= amount;
                          });
        return;
    }

    if (wall->damaged && game.CurrentWood >= static_cast<float>(settings.WoodToRepairWall)) {
        const float rate = settings.WallRepairRate;
        // At a rate of 1 s the pose ends at 1 s, and the slot stays taken until the repair at 2 s.
        StartTwoStageWork(player, wall->GetEntity(), rate, rate, rate, [wallRef, &scene] {  // no 0.2 s margin here
            const int amount = Settings::Instance->WoodToRepairWall;
            ResourceText::Show(scene, std::to_string(amount), Resource::ResourceType::Tree, "-");
            if (wallRef) wallRef->Repair(amount);
            GameManager::Instance->CurrentWood -= static_cast<float>(amount);
        });
    }
}
}  // namespace

// Called once per overlapped collider and step, so with a tree and a wall both in reach, whichever
// is handed over first and meets its conditions takes the slot; a strike can still start during
// that work.
void DispatchInteraction(PlayerController& player, Collider& other) {
    switch (other.GetEntity().Layer()) {
        case kLayerResource: StartGathering(player, other); break;
        case kLayerBuildSite: StartSiteBuilding(player, other); break;
        case kLayerTower: StartTowerWork(player, other); break;
        case kLayerWall: StartWallWork(player, other); break;
        case kLayerEnemy: StartStrike(player, other); break;  // its own gate, not the slot
        default: break;
    }
}

}  // namespace th
