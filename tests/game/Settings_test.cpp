/*
 * Checks the Settings record, the copying of enemy parameters and the development keys. The record
 * tests need no scene: one walks the reflected fields with NameCollector, the other compares a
 * copied row field by field. The SettingsTest cases build the test scene over temporary prefs, and
 * the key tests press a key, run a frame and then look at the result. Results are read both from
 * the parts that BuildGameScene returns and through the static access points of Settings,
 * GameManager and Player.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fx/CameraShake.h"
#include "engine/tween/Tweens.h"
#include "game/DevKeys.h"
#include "game/EnemyParams.h"
#include "game/Player.h"
#include "game/Settings.h"
#include "support/GameScene.h"

namespace {

using th::GameManager;
using th::Settings;

// Collects the reflected field names of an object, in order, and the names inside the first
// element of each table.
class NameCollector final : public th::FieldVisitor {
public:
    std::vector<std::string> names;
    // The overloads ignore the value and record only the name, so the order of the visitor calls
    // becomes the order of names.
    void Field(const char* n, bool&) override { Add(n); }
    void Field(const char* n, int&) override { Add(n); }
    void Field(const char* n, float&) override { Add(n); }
    void Field(const char* n, std::string&) override { Add(n); }
    void Field(const char* n, glm::vec2&) override { Add(n); }
    void Field(const char* n, glm::vec3&) override { Add(n); }
    void Field(const char* n, glm::vec4&) override { Add(n); }
    void Field(const char* n, glm::quat&) override { Add(n); }
    void Field(const char* n, th::RefBase&) override { Add(n); }
    void Enum(const char* n, int&, std::span<const char* const>) override { Add(n); }
    // The struct's own name goes in before its members, because Add runs before the nested visit.
    // The same collector is passed down, so nested names land in the same flat list.
    void Struct(const char* n, th::StructAccess& s) override {
        Add(n);
        s.Visit(*this);
    }
    void List(const char* n, th::ListAccess& list) override {
        Add(n);
        // One element is enough, as the names are wanted and not the values. An empty table adds
        // just its own name.
        if (list.Size() > 0) list.VisitElement(0, *this);
    }

private:
    void Add(const char* n) {
        // A null name is skipped, since a std::string must not be built from a null pointer.
        if (n) names.emplace_back(n);
    }
};

TEST(SettingsRecord, ReflectsEveryTuningFieldUnderItsLevelDataNameInDeclarationOrder) {
    Settings settings;
    // Each table gets exactly one element, so that names such as goldCost and enemyType show up,
    // and show up once.
    settings.towerLevelSpecs.resize(1);
    settings.Params.resize(1);
    NameCollector collector;
    settings.Visit(collector);
    // The comparison is exact in spelling, case and order. Adding, renaming or moving a visited
    // field in Settings therefore needs the same change here. The names of a table's element
    // follow directly after the name of the table.
    const std::vector<std::string> expected = {
        "enabled",
        "CameraOffset", "CameraOffsetShowSpawn", "CameraFollowSpeed", "PlayerMoveSpeed",
        "PlayerRotationSpeed", "PlayerAimRadius", "WeaponHitFX", "WeaponHitFX2",
        "BuildTextColorShadow", "TimeCameraMoveShowSpawn", "TimeShowMoveSpawn",
        "TreeQuantityMax", "StoneQuantityMax", "TreeGrowTime", "StoneGrowTime", "GoldPerCoin",
        "CoinMagnetRadius", "CoinFlySpeed", "GatheringRate", "GatheringAmount",
        "treeShakeDistance", "treeShakeTime", "WoodIcon", "StoneIcon", "GoldIcon", "BagMaxCapacity",
        "TreesToBuild", "TowerBuildRate", "WoodGivenAmount", "TowerMaxHP", "WoodToRepairTower",
        "WoodRepairRate", "TowerAttackRange",
        "SiteDelay", "SiteMoveTime", "TowerMoveTime", "towerUpgradeScaleTime", "woodsFlyingCount",
        "KingTowerMaxHP",
        "WallTreesToBuild", "WallBuildRate", "WallWoodGivenAmount", "WallMaxHP", "WoodToRepairWall",
        "WallRepairRate",
        "towerLevelSpecs", "goldCost", "TowerArrowsFireRate", "TowerArrowsFlySpeed", "TowerArrowsDamage",
        "TemplateHPBarUnit", "TimeUnitBarVisible", "TimeHitMoveUnit",
        "TowerDamage", "WallDamage", "MobPushedBackAtDeath", "MobKickedUpAtDeath", "MobExplosionForce",
        "MobExplosionForceUpwards",
        "Params", "enemyType", "damage", "damageKing", "health", "speed", "armedType",
        "distanceStartAttack", "distanceAttackTower", "timeReloadWeapon", "KillCoins",
        "distanceStartAttackWall", "distanceAttackWall", "distanceStartAttackPlayer",
        "distanceAttackPlayer", "distanceLossPlayer",
        "DefaultCooldown",
        "PlayerMaxHp", "PlayerAxeDamage", "PlayerAttackRate", "PlayerRespawnTime", "HPRegenPerSecond",
        "PlayerSpeedMultiplier", "PlayerPushedBackAtDeath", "PlayerKickedUpAtDeath",
        "PlayerExplosionForce", "PlayerExplosionForceUpwards",
        "SkipLoading", "InfoDisplay", "CheatMode",
    };
    EXPECT_EQ(collector.names, expected);
}

TEST(EnemyParamsRecord, CopyTakesEveryFieldButTheKind) {
    th::EnemyParams row;
    row.enemyType = th::EnemyType::weapon;
    // The numbers are all different, so a copy that mixed up two fields, say damage and
    // damageKing, would fail below.
    row.damage = 21;
    row.damageKing = 22;
    row.health = 23;
    row.speed = 4.5f;
    row.armedType = th::EnemyParams::ArmedType::All;
    row.distanceStartAttack = 11;
    row.distanceAttackTower = 5;
    row.timeReloadWeapon = 1.5f;
    row.KillCoins = 3;
    row.distanceStartAttackWall = 12;
    row.distanceAttackWall = 2;
    row.distanceStartAttackPlayer = 6;
    row.distanceAttackPlayer = 2.5f;
    row.distanceLossPlayer = 13;

    th::EnemyParams copy;
    copy.Copy(row);
    // The row says weapon, but the copy keeps the kind it was created with.
    EXPECT_EQ(copy.enemyType, th::EnemyType::noWeapon);
    EXPECT_EQ(copy.damage, 21);
    EXPECT_EQ(copy.damageKing, 22);
    EXPECT_EQ(copy.health, 23);
    EXPECT_FLOAT_EQ(copy.speed, 4.5f);
    EXPECT_EQ(copy.armedType, th::EnemyParams::ArmedType::All);
    EXPECT_FLOAT_EQ(copy.distanceStartAttack, 11);
    EXPECT_FLOAT_EQ(copy.distanceAttackTower, 5);
    EXPECT_FLOAT_EQ(copy.timeReloadWeapon, 1.5f);
    EXPECT_EQ(copy.KillCoins, 3);
    EXPECT_FLOAT_EQ(copy.distanceStartAttackWall, 12);
    EXPECT_FLOAT_EQ(copy.distanceAttackWall, 2);
    EXPECT_FLOAT_EQ(copy.distanceStartAttackPlayer, 6);
    EXPECT_FLOAT_EQ(copy.distanceAttackPlayer, 2.5f);
    EXPECT_FLOAT_EQ(copy.distanceLossPlayer, 13);

    copy.health -= 20;  // an enemy's own copy never reaches the table
    EXPECT_EQ(row.health, 23);
}

class SettingsTest : public testing::Test {
protected:
    // Declared before the scene, so it is built first and destroyed last, and the prefs outlast
    // everything the scene does.
    test::TempPrefs prefs;
    th::Scene scene;
};

TEST_F(SettingsTest, CreationAppliesTheProcessWideSettings) {
    // Starts from 30 so that the 60 below has to come from building the scene; the test runs no
    // frame in between.
    scene.GetTime().targetFrameRate = 30;
    auto parts = test::BuildGameScene(scene);
    EXPECT_EQ(Settings::Instance.Get(), parts.settings);
    EXPECT_EQ(scene.GetTime().targetFrameRate, 60);
    EXPECT_TRUE(scene.GetTime().keepScreenAwake);
}

TEST_F(SettingsTest, ASecondRecordStaysUnregisteredAndIsGoneBeforeItsFirstFrame) {
    auto parts = test::BuildGameScene(scene);
    scene.GetTime().targetFrameRate = 30;  // a second application would put 60 back

    th::Entity* second = scene.CreateTemplateEntity("Settings2");
    // The record is added and filled in while its entity is still a template. AdoptAsRoot then
    // brings it into the scene, and the first checks run before any frame.
    auto* duplicate = second->AddComponent<Settings>();
    duplicate->CheatMode = true;
    // The Ref compares equal to null once the entity is gone. The raw pointers second and
    // duplicate must not be used after the frame below.
    th::Ref<th::Entity> secondRef(second);
    scene.AdoptAsRoot(second);

    EXPECT_EQ(Settings::Instance.Get(), parts.settings);
    EXPECT_EQ(scene.GetTime().targetFrameRate, 30);
    scene.Frame(1.0f / 60);
    EXPECT_EQ(secondRef, nullptr);
    EXPECT_EQ(Settings::Instance.Get(), parts.settings);
}

TEST_F(SettingsTest, ARecordWhoseEntityWasDestroyedCountsAsNone) {
    test::BuildGameScene(scene);
    scene.Destroy(&Settings::Instance->GetEntity());
    // A frame runs between Destroy and the check. Instance then reads as null, which leaves the
    // place free for the record created next.
    scene.Frame(1.0f / 60);
    ASSERT_EQ(Settings::Instance, nullptr);

    th::Entity* fresh = scene.CreateTemplateEntity("Settings");
    auto* record = fresh->AddComponent<Settings>();
    scene.AdoptAsRoot(fresh);
    EXPECT_EQ(Settings::Instance.Get(), record);
    // One more frame shows that the new record is not removed as a duplicate, which is what
    // happens to a second record while the first still stands.
    scene.Frame(1.0f / 60);
    EXPECT_TRUE(fresh->IsLive());
    EXPECT_FALSE(fresh->IsPendingDestroy());
}

TEST_F(SettingsTest, KeyWRaisesTheStoredLevelOnEveryPress) {
    test::BuildGameScene(scene);
    scene.Frame(1.0f / 60);
    EXPECT_EQ(th::Player::Instance().CurrentLevel(), 1);

    test::PressKey(scene, th::Key::W);
    scene.Frame(1.0f / 60);
    EXPECT_EQ(th::Player::Instance().CurrentLevel(), 2);
    EXPECT_EQ(GameManager::Instance->_mode, GameManager::GameMode::endWin);

    // The game is already in endWin here, and the press still counts: the level goes from 1 to 2
    // to 3.
    test::PressKey(scene, th::Key::W);
    scene.Frame(1.0f / 60);
    EXPECT_EQ(th::Player::Instance().CurrentLevel(), 3);
    // A separate Storage opened on the same path sees the 3, so the level has reached the file.
    // The fallback of 0 could not pass for it.
    EXPECT_EQ(th::Storage(prefs.Path()).GetInt("Level", 0), 3);
}

TEST_F(SettingsTest, KeyLThenKeyWEndsAsWonWithBothScreensUpAndTheHudHidden) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(1.0f / 60);
    th::Entity* failed = parts.ui->LevelFailedUI.Get();
    th::Entity* complete = parts.ui->LevelCompleteUI.Get();
    th::Entity* ingame = parts.ui->IngameUI.Get();

    test::PressKey(scene, th::Key::L);
    scene.Frame(1.0f / 60);
    EXPECT_EQ(GameManager::Instance->_mode, GameManager::GameMode::endLose);
    // W replaces endLose with endWin, but the failed screen that L has set going is not called off
    // and still appears below.
    test::PressKey(scene, th::Key::W);
    scene.Frame(1.0f / 60);
    EXPECT_EQ(GameManager::Instance->_mode, GameManager::GameMode::endWin);

    // The waits sit on either side of the delays. After 0.9 s the L press is about 0.92 s old, and
    // 0.2 s more makes it about 1.12 s, past its 1 s. Another 2.0 s brings the W press to about
    // 3.1 s, just past its 3 s.
    test::RunFor(scene, 0.9);  // 1 s of real time after L
    EXPECT_FALSE(failed->ActiveSelf());
    test::RunFor(scene, 0.2);
    EXPECT_TRUE(failed->ActiveSelf());
    EXPECT_FALSE(ingame->ActiveSelf());
    EXPECT_FALSE(complete->ActiveSelf());

    test::RunFor(scene, 2.0);  // 3 s after W
    EXPECT_TRUE(complete->ActiveSelf());
    EXPECT_TRUE(failed->ActiveSelf());
    EXPECT_FALSE(ingame->ActiveSelf());
    EXPECT_EQ(GameManager::Instance->_mode, GameManager::GameMode::endWin);
}

TEST_F(SettingsTest, KeyCSwitchesCheatModeOnForGood) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(1.0f / 60);
    EXPECT_FALSE(parts.settings->CheatMode);
    test::PressKey(scene, th::Key::C);
    scene.Frame(1.0f / 60);
    EXPECT_TRUE(parts.settings->CheatMode);
    // The second press must leave the mode on: the key sets the flag and does not toggle it.
    test::PressKey(scene, th::Key::C);
    scene.Frame(1.0f / 60);
    EXPECT_TRUE(parts.settings->CheatMode);
}

TEST_F(SettingsTest, KeySShakesTheMainCamera) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(1.0f / 60);
    auto* camera = parts.camera->GetComponent<th::Camera>();
    EXPECT_EQ(*camera->shakeOffset, glm::vec3(0));
    test::PressKey(scene, th::Key::S);
    // The largest offset over 30 frames, half a second, is kept because a shake can pass close to
    // zero in any single frame.
    float largest = 0;
    for (int i = 0; i < 30; ++i) {
        scene.Frame(1.0f / 60);
        largest = std::max(largest, glm::length(*camera->shakeOffset));
    }
    EXPECT_GT(largest, 0.05f);
    test::RunFor(scene, 1.0);
    // About 1.5 s after the press the camera has to be back at rest, within a small tolerance.
    EXPECT_LT(glm::length(*camera->shakeOffset), 1e-3f);
}

TEST_F(SettingsTest, KeyF3ShowsAndHidesTheFrameRateOverlay) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(1.0f / 60);
    th::Entity& overlay = *parts.ui->FPSCounter;
    const bool shown = overlay.ActiveSelf();
    // Works from whichever state the scene starts in: the first press must flip it and the second
    // must bring it back.
    for (bool expected : {!shown, shown}) {
        test::PressKey(scene, th::Key::F3);
        scene.Frame(1.0f / 60);
        EXPECT_EQ(overlay.ActiveSelf(), expected);
    }
}

// The window without --dev: W and S only walk, and no other development key acts either.
TEST_F(SettingsTest, WithDevelopmentKeysOffNoKeyCompletesFailsShakesOrCheats) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(1.0f / 60);
    auto* camera = parts.camera->GetComponent<th::Camera>();
    // The switch is a free function and not part of the scene, so it is turned back on before the
    // test ends; the other key tests count on the keys working and do not enable them.
    th::SetDevKeysEnabled(false);
    const bool overlay = parts.ui->FPSCounter->ActiveSelf();
    for (th::Key key : {th::Key::W, th::Key::L, th::Key::S, th::Key::C, th::Key::F3}) {
        test::PressKey(scene, key);
        // Five frames for each key leave room for an effect that would show a little after the
        // press.
        for (int i = 0; i < 5; ++i) scene.Frame(1.0f / 60);
    }
    th::SetDevKeysEnabled(true);
    EXPECT_EQ(GameManager::Instance->_mode, GameManager::GameMode::play);
    EXPECT_EQ(th::Player::Instance().CurrentLevel(), 1);
    EXPECT_EQ(*camera->shakeOffset, glm::vec3(0));
    EXPECT_FALSE(parts.settings->CheatMode);
    EXPECT_EQ(parts.ui->FPSCounter->ActiveSelf(), overlay);
}

}  // namespace
