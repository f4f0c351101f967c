#pragma once
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "game/EnemyParams.h"
#include "game/TowerLevel.h"

namespace th {

// The tuning record of a level: every gameplay constant, the tower level and enemy kind tables,
// shared effect templates and icons, and the development flags. One per level scene; every
// component reads it through Instance.
//
// Lifecycle: the first record created while no live one is registered becomes Instance on Awake
// and applies the process-wide settings (60 frames per second, screen kept awake, 3000 tweens);
// a later duplicate destroys its own entity in Start. Each frame it polls the development keys
// W (level completed), L (level failed), S (camera shake) and C (cheat mode).
class Settings : public Component {
    TH_COMPONENT(Settings)

public:
    // The registered record; none before the level loads and after it is destroyed.
    static Ref<Settings> Instance;

    // General
    glm::vec3 CameraOffset{0, 15, -5};
    glm::vec3 CameraOffsetShowSpawn{0, 15, -5};
    float CameraFollowSpeed = 10;
    float PlayerMoveSpeed = 150;
    float PlayerRotationSpeed = 15;  // radians per second
    float PlayerAimRadius = 5;
    Ref<Entity> WeaponHitFX;
    Ref<Entity> WeaponHitFX2;
    Color BuildTextColorShadow{0, 0, 0, 0};
    float TimeCameraMoveShowSpawn = 1;
    float TimeShowMoveSpawn = 2;

    // Resources
    float TreeQuantityMax = 100;
    float StoneQuantityMax = 100;
    float TreeGrowTime = 10;   // amount per second
    float StoneGrowTime = 10;  // amount per second
    float GoldPerCoin = 1;
    float CoinMagnetRadius = 10;
    float CoinFlySpeed = 1;
    float GatheringRate = 1;
    float GatheringAmount = 10;
    float treeShakeDistance = 0.1f;
    float treeShakeTime = 0.2f;
    std::string WoodIcon;
    std::string StoneIcon;
    std::string GoldIcon;
    float BagMaxCapacity = 500;

    // Towers
    float TreesToBuild = 300;
    float TowerBuildRate = 1;
    float WoodGivenAmount = 10;
    int TowerMaxHP = 100;
    int WoodToRepairTower = 1;
    float WoodRepairRate = 0.25f;
    float TowerAttackRange = 5;

    // Tower Build Timings
    float SiteDelay = 1;
    float SiteMoveTime = 2;
    float TowerMoveTime = 3;
    float towerUpgradeScaleTime = 1;
    int woodsFlyingCount = 10;

    // KingTower
    int KingTowerMaxHP = 100;

    // Walls
    float WallTreesToBuild = 150;
    float WallBuildRate = 0.25f;
    float WallWoodGivenAmount = 1;
    int WallMaxHP = 100;
    int WoodToRepairWall = 1;
    float WallRepairRate = 0.25f;

    // TowersArrows
    std::vector<TowerLevel> towerLevelSpecs;
    // Row `level` of towerLevelSpecs, or null outside the table.
    const TowerLevel* TowerLevelRow(int level) const {
        return level >= 0 && level < static_cast<int>(towerLevelSpecs.size()) ? &towerLevelSpecs[level] : nullptr;
    }

    // Units
    Ref<Entity> TemplateHPBarUnit;
    float TimeUnitBarVisible = 1;
    float TimeHitMoveUnit = 0.5f;

    // Enemies
    int TowerDamage = 9;
    int WallDamage = 7;
    float MobPushedBackAtDeath = -10;
    float MobKickedUpAtDeath = 5;
    float MobExplosionForce = 10;
    float MobExplosionForceUpwards = 10;
    std::vector<EnemyParams> Params;

    // EnemyWaves
    float DefaultCooldown = 75;

    // Player
    int PlayerMaxHp = 100;
    int PlayerAxeDamage = 7;
    float PlayerAttackRate = 0.5f;
    float PlayerRespawnTime = 10;
    int HPRegenPerSecond = 1;
    float PlayerSpeedMultiplier = 1;
    float PlayerPushedBackAtDeath = -10;
    float PlayerKickedUpAtDeath = 5;
    float PlayerExplosionForce = 10;
    float PlayerExplosionForceUpwards = 10;

    // Debug
    bool SkipLoading = false;
    bool InfoDisplay = true;
    bool CheatMode = false;

    void Visit(FieldVisitor& visitor) override;
    // Refuses values the game divides by or steps with (capacities, times, table rows).
    bool Validate(std::string* error) override;

    void Awake() override;
    void Start() override;
    void Update() override;
};

}  // namespace th
