#include "defence/TowerBuildSite.h"

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/physics/Collider.h"
#include "engine/tween/Tweens.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/NumberText.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(TowerBuildSite);
TH_REQUIRE_IN_LEVEL(TowerBuildSite, Settings);

void TowerBuildSite::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(myBuildText);
    TH_FIELD(myBuildTextShadow);
    TH_FIELD(mySite);
    TH_FIELD(myTower);
    TH_FIELD(myBuildFX);
    TH_FIELD(myConnectedSiteNext);
    TH_FIELD(myConnectedSitePrev);
    TH_FIELD(myWood);
    TH_FIELD(myWoodReq);
    TH_FIELD(towerBuilt);
    TH_FIELD(towerActive);
    TH_FIELD(ShadowWallCreated);
}

void TowerBuildSite::Start() {
    myWoodReq = Settings::Instance->TreesToBuild;
    if (myBuildTextShadow) myBuildTextShadow->color = Settings::Instance->BuildTextColorShadow;
}

void TowerBuildSite::Update() {
    std::string progress = FormatTrunc(myWood) + " / " + FormatTrunc(myWoodReq);
    if (myBuildText) myBuildText->text = progress;
    if (myBuildTextShadow) myBuildTextShadow->text = progress;
    if (Settings::Instance->CheatMode && !towerBuilt && !towerActive) OnTowerBuilt();
}

void TowerBuildSite::AddWood(float wood) {
    myWood += wood;
    if (myWood >= myWoodReq) OnTowerBuilt();
}

void TowerBuildSite::AddWood() { AddWood(Settings::Instance->WoodGivenAmount); }

void TowerBuildSite::OnTowerBuilt() {
    const Settings& settings = *Settings::Instance;
    towerBuilt = true;
    PlaySfx(GetScene(), Sfx::TowerRise, GetEntity().Position());
    if (myBuildFX) myBuildFX->SetActive(true);
    if (myBuildText) myBuildText->GetEntity().SetActive(false);

    Tweens& tweens = GetTweens(GetScene());
    // Sunk out of sight, the ground piece is switched off: nothing would see it there, but it
    // would still be drawn (and cast shadows) under the ground for the rest of the game.
    if (mySite)
        tweens.MoveLocalY(*mySite, -15, settings.SiteMoveTime)
            .SetDelay(settings.SiteDelay)
            .SetEase(Ease::Linear)
            .OnComplete([site = mySite] {
                if (site) site->SetActive(false);
            });
    if (!myTower) return;  // a site without a tower is a fault of the level data
    Ref<TowerBuildSite> self = this;
    tweens.MoveLocalY(*myTower, 0, settings.TowerMoveTime).SetEase(Ease::InQuart).OnComplete([self] {
        if (self) self->OnTowerStanding();
    });
}

void TowerBuildSite::OnTowerStanding() {
    if (myBuildFX) myBuildFX->SetActive(false);
    towerActive = true;
    if (Tower* tower = myTower ? myTower->GetComponent<Tower>() : nullptr) {
        tower->WasBuild = true;
        tower->OnBuild(true);
        tower->IsActive = true;
        if (tower->MyAimRadar) tower->MyAimRadar->SetActive(true);
    }
    // The site's own trigger volume: the player no longer interacts with the site.
    std::vector<Collider*> colliders;
    GetEntity().GetComponents(colliders);
    for (Collider* collider : colliders)
        if (collider->isTrigger) collider->SetEnabled(false);
    CheckConnection();
}

void TowerBuildSite::CheckConnection() {
    if (myConnectedSiteNext && myConnectedSiteNext->towerBuilt) {
        myConnectedSiteNext->ShadowWallCreated = true;
        ShowGhostWall(*myConnectedSiteNext);
    } else if (myConnectedSitePrev && myConnectedSitePrev->towerBuilt) {
        myConnectedSitePrev->ShadowWallCreated = true;
        ShowGhostWall(*myConnectedSitePrev);
    }
}

namespace {
// Where a site's tower stands once risen: its rise ends at local height 0 under its parent. A
// neighbour whose tower is still rising would otherwise give a point below ground, and the wall
// would lie half buried and tilted.
glm::vec3 StandingPosition(const Entity& tower) {
    glm::vec3 local = tower.LocalPosition();
    local.y = 0;
    const Entity* parent = tower.Parent();
    return parent ? glm::vec3(parent->LocalToWorld() * glm::vec4(local, 1)) : local;
}
}  // namespace

void TowerBuildSite::ShowGhostWall(TowerBuildSite& tower2) {
    ShadowWallCreated = true;
    GameManager* game = GameManager::Instance.Get();
    if (!myTower || !tower2.myTower || !game || !game->ShadowWallTemplate) return;
    glm::vec3 p1 = StandingPosition(*myTower);
    glm::vec3 p2 = StandingPosition(*tower2.myTower);
    glm::vec3 middle = (p1 + p2) * 0.5f;

    Entity* wallEntity = GetScene().Instantiate(*game->ShadowWallTemplate, middle, glm::quat(1, 0, 0, 0));
    wallEntity->LookAt(p1, glm::vec3(0, 1, 0));

    GhostWall* wall = wallEntity->GetComponentInChildren<GhostWall>(true);
    if (!wall) return;  // the wall template must carry a GhostWall
    float halfLength = glm::distance(middle, p2);
    if (wall->GhostMesh) GetTweens(GetScene()).ScaleZ(*wall->GhostMesh, 2 * halfLength, 1).SetEase(Ease::Linear);
    wall->myLength = halfLength;
    wall->myDir = p2;
    if (wall->ResText) wall->ResText->GetEntity().SetActive(true);
}

}  // namespace th
