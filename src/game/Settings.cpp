/*
 * Holds the level's tuning values, exposes them to field visitors, checks them and registers one
 * record for the other components to read. Awake claims Instance if no live record holds it, and
 * Start removes a record that lost that claim, so the two depend on running in that order. Update
 * turns development keys into level endings, effects and flags, acting on GameManager directly.
 */
#include "game/Settings.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/fx/CameraShake.h"
#include "engine/input/Input.h"
#include "engine/tween/Tweens.h"
#include "game/DevKeys.h"
#include "game/GameManager.h"
#include "game/PlayerOptions.h"
#include "game/Registration.h"

namespace th {

TH_REGISTER_COMPONENT(Settings);

Ref<Settings> Settings::Instance;

// A new tuning field must be added here as well as in the header, or visitors never see it and it
// stays at its default. Instance is shared by the class, not part of a record, and so is not
// visited.
void Settings::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    // General
    TH_FIELD(CameraOffset);
    TH_FIELD(CameraOffsetShowSpawn);
    TH_FIELD(CameraFollowSpeed);
    TH_FIELD(PlayerMoveSpeed);
    TH_FIELD(PlayerRotationSpeed);
    TH_FIELD(PlayerAimRadius);
    TH_FIELD(WeaponHitFX);
    TH_FIELD(WeaponHitFX2);
    TH_FIELD(BuildTextColorShadow);
    TH_FIELD(TimeCameraMoveShowSpawn);
    TH_FIELD(TimeShowMoveSpawn);
    // Resources
    TH_FIELD(TreeQuantityMax);
    TH_FIELD(StoneQuantityMax);
    TH_FIELD(TreeGrowTime);
    TH_FIELD(StoneGrowTime);
    TH_FIELD(GoldPerCoin);
    TH_FIELD(CoinMagnetRadius);
    TH_FIELD(CoinFlySpeed);
    TH_FIELD(GatheringRate);
    TH_FIELD(GatheringAmount);
    TH_FIELD(treeShakeDistance);
    TH_FIELD(treeShakeTime);
    TH_FIELD(WoodIcon);
    TH_FIELD(StoneIcon);
    TH_FIELD(GoldIcon);
    TH_FIELD(BagMaxCapacity);
    // Towers
    TH_FIELD(TreesToBuild);
    TH_FIELD(TowerBuildRate);
    TH_FIELD(WoodGivenAmount);
    TH_FIELD(TowerMaxHP);
    TH_FIELD(WoodToRepairTower);
    TH_FIELD(WoodRepairRate);
    TH_FIELD(TowerAttackRange);
    // Tower Build Timings
    TH_FIELD(SiteDelay);
    TH_FIELD(SiteMoveTime);
    TH_FIELD(TowerMoveTime);
    TH_FIELD(towerUpgradeScaleTime);
    TH_FIELD(woodsFlyingCount);
    // KingTower
    TH_FIELD(KingTowerMaxHP);
    // Walls
    TH_FIELD(WallTreesToBuild);
    TH_FIELD(WallBuildRate);
    TH_FIELD(WallWoodGivenAmount);
    TH_FIELD(WallMaxHP);
    TH_FIELD(WoodToRepairWall);
    TH_FIELD(WallRepairRate);
    // TowersArrows
    TH_FIELD(towerLevelSpecs);
    // Units
    TH_FIELD(TemplateHPBarUnit);
    TH_FIELD(TimeUnitBarVisible);
    TH_FIELD(TimeHitMoveUnit);
    // Enemies
    TH_FIELD(TowerDamage);
    TH_FIELD(WallDamage);
    TH_FIELD(MobPushedBackAtDeath);
    TH_FIELD(MobKickedUpAtDeath);
    TH_FIELD(MobExplosionForce);
    TH_FIELD(MobExplosionForceUpwards);
    TH_FIELD(Params);
    // EnemyWaves
    TH_FIELD(DefaultCooldown);
    // Player
    TH_FIELD(PlayerMaxHp);
    TH_FIELD(PlayerAxeDamage);
    TH_FIELD(PlayerAttackRate);
    TH_FIELD(PlayerRespawnTime);
    TH_FIELD(HPRegenPerSecond);
    TH_FIELD(PlayerSpeedMultiplier);
    TH_FIELD(PlayerPushedBackAtDeath);
    TH_FIELD(PlayerKickedUpAtDeath);
    TH_FIELD(PlayerExplosionForce);
    TH_FIELD(PlayerExplosionForceUpwards);
    // Debug
    TH_FIELD(SkipLoading);
    TH_FIELD(InfoDisplay);
    TH_FIELD(CheatMode);
}

namespace {
// Always returns false, so a check can fill in the message and leave in one statement. A null
// error drops the message.
bool Refuse(std::string* error, const std::string& field, const char* problem) {
    if (error) *error = field + ": " + problem;
    return false;
}
// Names one table cell for a message, such as towerLevelSpecs[2].goldCost.
std::string Row(const char* table, size_t index, const char* field) {
    return std::string(table) + "[" + std::to_string(index) + "]." + field;
}
}  // namespace

// Stops at the first bad value, so error names a single field even when several are wrong. Empty
// tables pass, as there are no rows to check.
bool Settings::Validate(std::string* error) {
    // Written as !(x > 0) instead of x <= 0 so that NaN is refused too, since every comparison
    // with NaN is false.
    if (!(BagMaxCapacity > 0)) return Refuse(error, "BagMaxCapacity", "must be above 0 (the bag is scaled by the stock over it)");
    if (!(PlayerRespawnTime > 0)) return Refuse(error, "PlayerRespawnTime", "must be above 0 (each respawn tick refills PlayerMaxHp over it)");
    if (PlayerMaxHp <= 0) return Refuse(error, "PlayerMaxHp", "must be above 0");
    if (CameraFollowSpeed < 0) return Refuse(error, "CameraFollowSpeed", "must not be negative");
    for (size_t i = 0; i < towerLevelSpecs.size(); ++i) {
        const TowerLevel& row = towerLevelSpecs[i];
        // This is a time per shot, not shots per second: 0.5 means two shots each second.
        if (!(row.TowerArrowsFireRate > 0))
            return Refuse(error, Row("towerLevelSpecs", i, "TowerArrowsFireRate"), "must be above 0 (seconds of one shot)");
        if (!(row.TowerArrowsFlySpeed > 0))
            return Refuse(error, Row("towerLevelSpecs", i, "TowerArrowsFlySpeed"), "must be above 0 (an arrow would never arrive)");
        if (row.goldCost < 0) return Refuse(error, Row("towerLevelSpecs", i, "goldCost"), "must not be negative");
    }
    for (size_t i = 0; i < Params.size(); ++i) {
        const EnemyParams& row = Params[i];
        if (row.health <= 0) return Refuse(error, Row("Params", i, "health"), "must be above 0");
        // Zero is accepted here, which allows a kind that stands still; health above must be at
        // least 1.
        if (row.speed < 0) return Refuse(error, Row("Params", i, "speed"), "must not be negative");
        if (row.timeReloadWeapon < 0) return Refuse(error, Row("Params", i, "timeReloadWeapon"), "must not be negative");
    }
    return true;
}

void Settings::Awake() {
    // A duplicate leaves before touching anything, so the time and tween setup below runs just for
    // the record that registers. A record whose entity is about to be destroyed does not block the
    // new one.
    if (IsRegistered(Instance)) return;
    Instance = this;
    Time& time = GetScene().GetTime();
    // A starting value: ApplyOptions writes the same field from the player's stored frame-rate
    // cap.
    time.targetFrameRate = 60;
    time.keepScreenAwake = true;
    GetTweens(GetScene()).Init(3000);
}

void Settings::Start() {
    // Compares with Instance instead of asking IsRegistered, which is true for the winner as well.
    // The whole entity goes, along with any other components on it.
    if (Instance != this) GetScene().Destroy(&GetEntity());
}

void Settings::Update() {
    Scene& scene = GetScene();
    // The manager can be null, in which case the W and L keys do nothing while the others still
    // work.
    GameManager* manager = GameManager::Instance.Get();
    if (DevKeyDown(scene, Key::W) && manager) manager->OnLevelCompleted();
    if (DevKeyDown(scene, Key::L) && manager) {
        // The same two steps as the king tower's fall.
        manager->_mode = GameManager::GameMode::endLose;
        // The mode is set before the routine starts because the routine waits a second before
        // showing its screen; IsPlaying is already false during that wait.
        manager->StartRoutine(manager->LevelFailed());
    }
    if (DevKeyDown(scene, Key::S)) CameraShake::Shake(scene, 1, 10);
    // Switches cheat mode on but not off; pressing the key again changes nothing.
    if (DevKeyDown(scene, Key::C)) CheatMode = true;
    if (DevKeyDown(scene, Key::F3)) ToggleFpsOverlay();
}

}  // namespace th
