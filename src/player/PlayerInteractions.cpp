#include "player/PlayerInteractions.h"

#include <cmath>
#include <memory>

#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "economy/ResourceText.h"
#include "engine/anim/Animator.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/physics/Collider.h"
#include "engine/tween/Tweens.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "player/FaceWork.h"
#include "player/PlayerController.h"
#include "player/PlayerMineCallback.h"

namespace th {

namespace {
constexpr int kLayerBuildSite = 7;
constexpr int kLayerResource = 10;

// The work pose: "mining" is set only when no other pose plays; the pose lasts the first
// stage plus 0.2 s, so a series of gatherings keeps one mining animation running.
void StartWorkPose(PlayerController& player, float firstStage) {
    if (!player.isAction && player.animator) player.animator->SetTrigger("mining");
    player.isAction = true;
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
    node.Gather(settings.GatheringAmount);
    Scene& scene = player.GetScene();
    if (settings.BagMaxCapacity <= game.CurrentWood + game.CurrentStone)
        ResourceText::Show(scene, "MAX");
    else
        ResourceText::Show(scene, FormatFloat(settings.GatheringAmount), node.MyType, "+");
}

void StartGathering(PlayerController& player, Collider& other) {
    Resource* node = other.GetEntity().GetComponentInParent<Resource>();
    if (!node) return;
    Tweens& tweens = GetTweens(player.GetScene());
    if (tweens.IsTweening(player.gatherID)) return;
    float rate = Settings::Instance->GatheringRate;
    StartWorkPose(player, rate);
    FaceWorkOn(player, node->GetEntity());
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
    tweens.Scale(*piece, glm::vec3(0), flight).SetEase(Ease::InQuad);
    Ref<Entity> pieceRef = piece;
    tweens.Move(*piece, to, flight).SetEase(Ease::InQuad).OnComplete([pieceRef, &scene] {
        if (pieceRef) scene.Destroy(pieceRef.Get());
    });
}

void Deposit(Scene& scene, TowerBuildSite& site) {
    ResourceText::Show(scene, FormatFloat(site.myWoodReq), Resource::ResourceType::Tree, "-");
    site.AddWood(site.myWoodReq);
    GameManager::Instance->CurrentWood -= site.myWoodReq;
}

void StartSiteBuilding(PlayerController& player, Collider& other) {
    TowerBuildSite* site = other.GetEntity().GetComponent<TowerBuildSite>();
    if (!site) return;
    Scene& scene = player.GetScene();
    Tweens& tweens = GetTweens(scene);
    if (site->towerBuilt || tweens.IsTweening(player.gatherID) || GameManager::Instance->CurrentWood < site->myWoodReq)
        return;
    const Settings& settings = *Settings::Instance;
    StartWorkPose(player, settings.TowerBuildRate);
    FaceWorkOn(player, site->GetEntity());

    Ref<PlayerController> playerRef = &player;
    Ref<TowerBuildSite> siteRef = site;
    auto woodSpawned = std::make_shared<int>(0);
    const int pieces = settings.woodsFlyingCount;
    player.gatherID =
        tweens.Value(0, 1, settings.TowerBuildRate)
            .OnUpdate([playerRef, siteRef, woodSpawned, pieces, &scene](float v) {
                // The pieces follow the stage's progress: all of them are out when it reaches 1.
                while (*woodSpawned < static_cast<int>(std::trunc(pieces * v))) {
                    ++*woodSpawned;
                    if (playerRef && siteRef)
                        SpawnFlyingWood(scene, playerRef->GetEntity().Position(), siteRef->GetEntity().Position());
                }
            })
            .OnComplete([playerRef, siteRef, &scene] {
                if (!playerRef) return;
                PlayGatherFx(*playerRef);
                playerRef->gatherID = GetTweens(scene)
                                          .DelayedCall(Settings::Instance->GatheringRate,
                                                       [siteRef, &scene] {
                                                           if (siteRef) Deposit(scene, *siteRef);
                                                       })
                                          .Id();
            })
            .Id();
}
}  // namespace

void DispatchInteraction(PlayerController& player, Collider& other) {
    switch (other.GetEntity().Layer()) {
        case kLayerResource: StartGathering(player, other); break;
        case kLayerBuildSite: StartSiteBuilding(player, other); break;
        default: break;  // towers, walls and enemies have interactions of their own
    }
}

}  // namespace th
