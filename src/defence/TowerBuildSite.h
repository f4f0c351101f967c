#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/WorldLabel.h"

namespace th {

// A fixed place on the map where the player raises an arrow tower by bringing wood. It shows
// its progress as a world label ("deposited / required"), and once it holds the required wood it
// plays the construction: its ground piece sinks while the buried tower rises; when the tower
// stands it is switched on and, with a built neighbour, the wall preview between the two towers
// is created. Sites form chains through their next and previous neighbours.
//
// Lifecycle: Start takes the requirement from the tuning record; Update refreshes the label and
// honours cheat mode. waiting → constructing (towerBuilt) → active (towerActive), never back.
class TowerBuildSite : public Component {
    TH_COMPONENT(TowerBuildSite)

public:
    Ref<WorldLabel> myBuildText;
    Ref<WorldLabel> myBuildTextShadow;
    Ref<Entity> mySite;    // the ground piece that sinks
    Ref<Entity> myTower;   // carries the Tower, buried below its final height in the level data
    Ref<Entity> myBuildFX; // shown while the tower rises
    Ref<TowerBuildSite> myConnectedSiteNext;
    Ref<TowerBuildSite> myConnectedSitePrev;
    float myWood = 0;
    float myWoodReq = 1000;  // replaced by Settings.TreesToBuild in Start
    bool towerBuilt = false;
    bool towerActive = false;
    bool ShadowWallCreated = false;

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void Update() override;

    // Adds wood; reaching the requirement starts the construction (even again: nothing tests
    // towerBuilt here, the player's deposit does).
    void AddWood(float wood);
    // The same with Settings.WoodGivenAmount.
    void AddWood();

private:
    void OnTowerBuilt();
    void OnTowerStanding();
    void CheckConnection();
    void ShowGhostWall(TowerBuildSite& tower2);
};

}  // namespace th
