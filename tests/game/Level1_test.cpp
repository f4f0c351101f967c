// The shipped level, loaded the way every mode of the game loads it (GameSession).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/GameSession.h"
#include "engine/level/LevelLoader.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/WorldLabel.h"
#include "engine/graphics/Camera.h"
#include "economy/ResourceText.h"
#include "enemies/EnemyManager.h"
#include "enemies/RBSleep.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "hud/SpawnTimer.h"
#include "hud/UIManager.h"
#include "player/CameraFollow.h"
#include "player/OcclusionFade.h"
#include "player/PlayerController.h"
#include "player/PlayerInfo.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr float kRunSpeed = 3;  // units per second at full deflection

// Opens a new session for each test. Open runs no frame itself, so a test that needs the starts
// done, the player spawned or the instances set has to step frames first.
class Level1Test : public testing::Test {
protected:
    // Most tests look past the loading screen: they open the level with SkipLoading.
    void SetUp() override { Open(true); }
    // A test may call this again to replace the session SetUp opened. The old one is destroyed
    // before the new one is built, so the two do not overlap. With false the setting is not
    // written at all, and the level's own value holds.
    void Open(bool skipLoading) {
        th::SessionConfig config;
        config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
        config.prefsPath = prefs.Path();
        if (skipLoading) config.settings["SkipLoading"] = true;
        session.reset();
        session = std::make_unique<th::GameSession>(config);
        std::string error;
        ASSERT_TRUE(session->Start(&error)) << error;
    }
    th::Scene& Scene() { return session->GetScene(); }
    // A wrong path is reported here with its name, but the test goes on and gets null. Callers
    // that use the result in several steps therefore still assert on it.
    th::Entity* At(const char* path) {
        th::Entity* e = Scene().FindByPath(path);
        EXPECT_NE(e, nullptr) << path;
        return e;
    }
    static float Flat(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

    test::TempPrefs prefs;
    std::unique_ptr<th::GameSession> session;
};

TEST_F(Level1Test, TheLevelStartsInPlayWithThePlayerArmedAndFollowedAndTheCountersAtZero) {
    // The player is created during the first frame. The second gives its own components and the
    // camera time to settle into their references.
    session->Frame(kFrame);
    session->Frame(kFrame);
    ASSERT_NE(th::GameManager::Instance, nullptr);
    EXPECT_EQ(th::GameManager::Instance->_mode, th::GameManager::GameMode::play);
    th::UIManager* ui = th::UIManager::Instance.Get();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->WoodCount->text, "0");
    EXPECT_EQ(ui->StoneCount->text, "0");
    EXPECT_EQ(ui->GoldCount->text, "0");
    EXPECT_TRUE(ui->FakeUI->ActiveSelf());
    EXPECT_FALSE(ui->LevelFailedUI->ActiveSelf());
    EXPECT_FALSE(ui->LevelCompleteUI->ActiveSelf());

    th::PlayerController* player = th::PlayerController::Instance.Get();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetEntity().Parent(), At("/Level/Players"));
    EXPECT_NE(player->animator, nullptr);
    EXPECT_NE(player->rb, nullptr);
    EXPECT_NE(player->GatherFx, nullptr);
    ASSERT_NE(player->PlayerWeaponFXPoint, nullptr);
    // The effect point is the one on the weapon the generator handed over.
    th::Entity* mount = player->GetEntity().GetComponent<th::PlayerInfo>()->WeaponGizmo.Get();
    ASSERT_NE(mount, nullptr);
    // The effect point must hang under the axe that sits on this player's mount. A point left on a
    // template would also be non-null, so checking for null alone would not tell them apart.
    EXPECT_EQ(player->PlayerWeaponFXPoint->Parent(), mount->FindChild("Axe"));
    EXPECT_EQ(player->respawnPoint.Get(), At("/Level/PlayerRespawnPoint"));

    auto* follow = th::Camera::Main(Scene())->GetEntity().GetComponent<th::CameraFollow>();
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(follow->targetTransform, nullptr);
    // The target is a child inside the player, not the player itself, so the test asks for descent
    // rather than equality.
    EXPECT_TRUE(follow->targetTransform->IsDescendantOf(&player->GetEntity()));
}

TEST_F(Level1Test, TheCameraLooksDownAtThePlayerFromItsOffset) {
    // The camera needs time to reach its place. After three seconds it has to be within 0.05 of
    // the authored offset on each axis.
    test::RunFor(Scene(), 3.0);
    th::Camera* camera = th::Camera::Main(Scene());
    th::Entity* feet = th::Camera::Main(Scene())->GetEntity().GetComponent<th::CameraFollow>()->targetTransform.Get();
    glm::vec3 offset = camera->GetEntity().Position() - feet->Position();
    glm::vec3 authored = th::Settings::Instance->CameraOffset;
    EXPECT_NEAR(offset.x, authored.x, 0.05f);
    EXPECT_NEAR(offset.y, authored.y, 0.05f);
    EXPECT_NEAR(offset.z, authored.z, 0.05f);
    EXPECT_EQ(th::Settings::Instance->CameraOffsetShowSpawn, authored) << "a revealed spawn point is framed like the player";
    // Steep enough to see over the towers, shallow enough to see the road ahead.
    float tilt = glm::degrees(std::asin(-camera->GetEntity().Forward().y));
    EXPECT_GT(tilt, 55);
    EXPECT_LT(tilt, 75);
    glm::vec3 screen = camera->WorldToViewportPoint(feet->Position());
    // Viewport coordinates run from 0 to 1, so 0.5 is the middle of the screen. Height gets the
    // wider tolerance.
    EXPECT_NEAR(screen.x, 0.5f, 0.02f);
    EXPECT_NEAR(screen.y, 0.5f, 0.05f);
}

TEST_F(Level1Test, TheMapHoldsTheKingTowerARingOfSitesWithBuriedTowersRoadsAndResources) {
    th::Entity* king = At("/Level/KingTower");
    ASSERT_NE(king, nullptr);
    EXPECT_NE(king->FindChild("Heart"), nullptr);
    ASSERT_NE(king->FindChild("KingTrigger"), nullptr);
    EXPECT_EQ(king->FindChild("KingTrigger")->Layer(), 11);

    th::Entity* sites = At("/Level/Sites");
    ASSERT_NE(sites, nullptr);
    EXPECT_GE(sites->ChildCount(), 7u);
    // Each site is checked for its own tower, so adding a site to the level needs a tower under
    // it, buried more than 5 units deep, with its radar switched off.
    for (size_t i = 0; i < sites->ChildCount(); ++i) {
        th::Entity* site = sites->Child(i);
        EXPECT_EQ(site->Layer(), 7) << site->Path();
        th::Entity* tower = site->FindChild("Tower");
        ASSERT_NE(tower, nullptr) << site->Path();
        EXPECT_EQ(tower->Layer(), 8);
        EXPECT_LT(tower->Position().y, -5) << "buried: " << tower->Path();
        EXPECT_FALSE(tower->FindChild("AimRadar")->ActiveSelf()) << tower->Path();
        EXPECT_LT(Flat(site->Position(), king->Position()), 10) << site->Path();
    }

    th::Entity* roads = At("/Level/Map/Roads");
    th::Entity* spawns = At("/Level/Map/SpawnPoints");
    ASSERT_NE(roads, nullptr);
    ASSERT_NE(spawns, nullptr);
    EXPECT_GE(spawns->ChildCount(), 2u);
    EXPECT_EQ(At("/Level/Map/Ground")->Layer(), 0);

    for (const char* group : {"/Level/Resources/Trees", "/Level/Resources/Stones"}) {
        th::Entity* nodes = At(group);
        ASSERT_NE(nodes, nullptr);
        EXPECT_GE(nodes->ChildCount(), 3u) << group;
        for (size_t i = 0; i < nodes->ChildCount(); ++i) {
            th::Entity* node = nodes->Child(i);
            EXPECT_EQ(node->Layer(), 10) << node->Path();
            ASSERT_GE(node->ChildCount(), 1u) << node->Path();
            EXPECT_EQ(node->Child(0)->Name(), "Model") << node->Path();
            std::vector<th::Collider*> onModel;
            node->Child(0)->GetComponentsInChildren(onModel, true);
            EXPECT_TRUE(onModel.empty()) << "the model is scaled to 0; no collider may sit on it: " << node->Path();
        }
    }
}

TEST_F(Level1Test, ASiteATreeAStoneAndTheKingTowerAreAFewSecondsRunFromTheRespawnPoint) {
    glm::vec3 start = At("/Level/PlayerRespawnPoint")->Position();
    auto nearest = [&](const char* group) {
        th::Entity* nodes = At(group);
        // A group without children keeps this huge value, so the limits below fail instead of
        // passing on nothing.
        float best = 1e9f;
        for (size_t i = 0; i < nodes->ChildCount(); ++i) best = std::min(best, Flat(nodes->Child(i)->Position(), start));
        // Turns units into seconds of running. The limit of 4.5 s for trees and stones allows 13.5
        // units, and the 2 s for the king tower allows 6. It is the straight line, not the path
        // around obstacles.
        return best / kRunSpeed;
    };
    EXPECT_LT(Flat(At("/Level/KingTower")->Position(), start) / kRunSpeed, 2);
    EXPECT_LT(nearest("/Level/Sites"), 2.5f);
    EXPECT_LT(nearest("/Level/Resources/Trees"), 4.5f);
    EXPECT_LT(nearest("/Level/Resources/Stones"), 4.5f);
}

TEST_F(Level1Test, TheTuningRecordHoldsTheDefaultsAndTheTablesTheGameIndexes) {
    session->Frame(kFrame);
    th::Settings* s = th::Settings::Instance.Get();
    ASSERT_NE(s, nullptr);
    // An object of its own, outside the scene, which holds the values written in the code.
    // Comparing with it keeps the numbers out of the test, so a changed default needs no change
    // here as long as the level agrees.
    th::Settings defaults;
    EXPECT_EQ(s->PlayerMoveSpeed, defaults.PlayerMoveSpeed);
    EXPECT_EQ(s->DefaultCooldown, defaults.DefaultCooldown);
    EXPECT_EQ(s->TreesToBuild, defaults.TreesToBuild);
    EXPECT_GE(s->towerLevelSpecs.size(), 3u);
    // Indexed by the enum's value, so it has room for exactly two kinds. A third kind would need a
    // larger array before its rows could be marked.
    bool kinds[2] = {false, false};
    for (const th::EnemyParams& row : s->Params) kinds[static_cast<int>(row.enemyType)] = true;
    EXPECT_TRUE(kinds[0] && kinds[1]) << "one Params row per enemy kind";
    EXPECT_NE(s->WeaponHitFX, nullptr);
    EXPECT_NE(s->WeaponHitFX2, nullptr);
    EXPECT_NE(s->TemplateHPBarUnit, nullptr);
}

TEST_F(Level1Test, FullDeflectionRunsThreeUnitsASecondOverTheGround) {
    // Half a second lets the player spawn and come to rest, so the distance measured afterwards is
    // from running alone.
    test::RunFor(Scene(), 0.5);
    th::Entity& player = th::PlayerController::Instance->GetEntity();
    glm::vec3 before = player.Position();
    // The stick points to negative x, so the x before less the x after is the positive distance
    // run: about 3 units in one second.
    Scene().GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(-1, 0));
    test::RunFor(Scene(), 1.0);
    glm::vec3 after = player.Position();
    EXPECT_NEAR(before.x - after.x, kRunSpeed, 0.2f);
    EXPECT_NEAR(after.y, before.y, 0.05f);
}

TEST_F(Level1Test, ThePlayerCannotRunOffTheClearing) {
    test::RunFor(Scene(), 0.5);
    th::Entity& player = th::PlayerController::Instance->GetEntity();
    const glm::vec2 corners[] = {{-1, -1}, {1, 1}};
    for (glm::vec2 towards : corners) {
        // Puts the player at (-20, -14) for the first corner and at (20, 26) for the second, well
        // inside the bounds, so it has to run to them.
        player.SetPosition({towards.x * 20, 0, 6 + towards.y * 20});
        // A diagonal of (1, 1) is 1.41 long. Times 0.7 it is 0.99, which stays just within full
        // deflection.
        Scene().GetSystem<th::Input>().SetScriptedJoystick(towards * 0.7f);
        // At 2.1 units per second on each axis, 5 s would carry the player about 10.5 units, to x
        // = 30.5 if nothing held it. That is past the limit of 28, so the bounds must have stopped
        // it.
        test::RunFor(Scene(), 5.0);
        glm::vec3 at = player.Position();
        EXPECT_LT(std::abs(at.x), 28) << "x " << at.x;
        EXPECT_GT(at.z, -24) << "z " << at.z;
        EXPECT_LT(at.z, 36) << "z " << at.z;
        // Without this a player that stuck at its starting 20 would pass the limits above.
        EXPECT_GT(std::abs(at.x), 25) << "it ran all the way to the edge";
    }
}

TEST_F(Level1Test, TheLevelOpensBehindTheLoadingCoverAndAnnouncesTheBattleAfterItLifts) {
    // Replaces the session from SetUp, which skips the loading screen, with one that shows it.
    Open(false);
    session->Frame(kFrame);
    th::Entity* cover = At("/HUD/FakeUI/Cover");
    th::Entity* banner = At("/HUD/Banner/Text");
    ASSERT_TRUE(cover && banner);
    EXPECT_EQ(th::GameManager::Instance->_mode, th::GameManager::GameMode::loading);
    EXPECT_TRUE(cover->ActiveInHierarchy());
    EXPECT_EQ(banner->LocalScale(), glm::vec3(0));
    // Together with the frame above this goes just past three seconds, by which time the cover is
    // gone and the mode has moved on to play.
    test::RunFor(Scene(), 3.05);
    EXPECT_EQ(th::GameManager::Instance->_mode, th::GameManager::GameMode::play);
    EXPECT_FALSE(cover->ActiveInHierarchy());
    // The banner starts at scale 0, so it is active but not visible, and only its full scale shows
    // that the announcement has come.
    test::RunFor(Scene(), 2.5);
    EXPECT_EQ(banner->GetComponent<th::Label>()->text, "BATTLE!");
    EXPECT_EQ(banner->LocalScale(), glm::vec3(1));
}

TEST_F(Level1Test, FourSpawnPointsWithRoadsToTheKingTowerOneBuriedUntilItIsOpened) {
    session->Frame(kFrame);
    const char* names[] = {"SpawnNorth", "SpawnEast", "SpawnWest", "SpawnEastSide"};
    // The place in the list is also the expected spawnId, so the order of the names matters. Id 3
    // is the buried one.
    for (int id = 0; id < 4; ++id) {
        SCOPED_TRACE(names[id]);
        th::Entity* point = At((std::string("/Level/Map/SpawnPoints/") + names[id]).c_str());
        auto* spawn = point ? point->GetComponent<th::EnemySpawn>() : nullptr;
        ASSERT_NE(spawn, nullptr);
        EXPECT_EQ(spawn->spawnId, id);
        EXPECT_EQ(spawn->spawnPos.size(), 2u);
        ASSERT_NE(spawn->road, nullptr);
        // Each way point is nearer the king tower than the one before; the last one is just
        // outside the ring of sites, facing a gap.
        float before = Flat(point->Position(), glm::vec3(0));
        // Each point is compared with the one before it, starting from the spawn point. After the
        // loop the variable holds the distance of the last point, which is what the check for 8.5
        // uses.
        for (const auto& p : spawn->GetPoints()) {
            ASSERT_NE(p, nullptr);
            EXPECT_LT(Flat(p->Position(), glm::vec3(0)), before);
            before = Flat(p->Position(), glm::vec3(0));
        }
        EXPECT_NEAR(before, 8.5f, 0.2f);
        // The buried point lies below the ground by exactly the offset it will later be raised, so
        // opening it brings it level with the other three, which stand at 0.
        EXPECT_EQ(point->Position().y, id == 3 ? -spawn->offsetShow : 0.0f);
        EXPECT_EQ(spawn->effectShow != nullptr, id == 3);
    }
}

TEST_F(Level1Test, TheWavesStartGentlyGrowUseBothKindsAndOpenTheBuriedSpawnBeforeUsingIt) {
    session->Frame(kFrame);
    th::EnemyManager* waves = th::EnemyManager::instance.Get();
    ASSERT_NE(waves, nullptr);
    th::EnemySpawn* buried = At("/Level/Map/SpawnPoints/SpawnEastSide")->GetComponent<th::EnemySpawn>();
    ASSERT_GE(waves->wave.size(), 4u);
    size_t previous = 0;
    int opened = -1;
    bool armed = false;
    for (size_t w = 0; w < waves->wave.size(); ++w) {
        const th::EnamyWave& wave = waves->wave[w];
        // A wave may be as large as the one before it but not smaller. The first is compared with
        // 0.
        EXPECT_GE(wave.enemies.size(), previous) << "wave " << w;
        previous = wave.enemies.size();
        if (wave.ActivateSpawn == buried) opened = static_cast<int>(w);
        for (const th::WawePoint& entry : wave.enemies) {
            armed |= entry.Mob->GetComponent<th::EnemyController>()->enemyType == th::EnemyType::weapon;
            if (entry.Spawn == buried) {
                EXPECT_GT(static_cast<int>(w), opened) << "wave " << w << " uses it before it opens";
            }
        }
    }
    // A gentle start means at most three enemies, none of them armed.
    EXPECT_LE(waves->wave[0].enemies.size(), 3u);
    for (const th::WawePoint& entry : waves->wave[0].enemies)
        EXPECT_EQ(entry.Mob->GetComponent<th::EnemyController>()->enemyType, th::EnemyType::noWeapon);
    EXPECT_TRUE(armed);
    EXPECT_GE(opened, 0);
}

TEST_F(Level1Test, TheSpawnButtonCallsTheFirstWaveWhoseEnemiesLeaveTheNorthGateOneAtATime) {
    test::RunFor(Scene(), 0.5);
    th::SpawnTimer* timer = th::SpawnTimer::instance.Get();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->SpawnTimerText->text, "1m 14s");
    // Pressing the button replaces the wait for the countdown, which still shows more than a
    // minute at this point.
    At("/HUD/IngameUI/WaveTimer/SpawnButton")->GetComponent<th::Button>()->Press();
    th::Entity* root = At("/Level/Waves/Enemies");
    th::Entity* gate = At("/Level/Map/SpawnPoints/SpawnNorth");
    std::vector<double> released;
    for (double t = 0; t < 6; t += kFrame) {
        session->Frame(kFrame);
        // Notes the time of each enemy as it appears under the root, and checks that it is still
        // within 1.5 units of the gate. Two that appeared in one frame would get the same time and
        // fail the spacing below. It relies on no enemy leaving the root during these six seconds.
        while (released.size() < root->ChildCount()) {
            released.push_back(t);
            EXPECT_LT(Flat(root->Child(released.size() - 1)->Position(), gate->Position()), 1.5f);
        }
    }
    // With 2.5 s between them the three come about 5 s apart from first to last, which fits into
    // the six seconds watched.
    ASSERT_EQ(released.size(), 3u);
    EXPECT_NEAR(released[1] - released[0], 2.5, 0.05);
    EXPECT_NEAR(released[2] - released[1], 2.5, 0.05);
    EXPECT_FALSE(At("/HUD/IngameUI/WaveTimer/SpawnButton")->ActiveSelf());
    EXPECT_FALSE(At("/HUD/IngameUI/WaveTimer/Plate")->ActiveSelf());
}

TEST_F(Level1Test, TheLevelFailedScreenSlidesItsRestartButtonInFromBelowAndItRestartsTheLevel) {
    test::RunFor(Scene(), 0.5);
    th::GameManager::Instance->OnPlayerDeath();
    // The screen comes up after one second. The extra frame makes sure it is active while its
    // button has barely begun to move, so the low starting place can still be seen.
    test::RunFor(Scene(), 1.0 + kFrame);
    th::Entity* button = At("/HUD/LevelFailedUI/RestartButton");
    ASSERT_TRUE(button && button->ActiveInHierarchy());
    auto* rect = button->GetComponent<th::RectTransform>();
    EXPECT_LT(rect->anchoredPosition.y, -1300);
    // Long enough for the slide to finish. The button must then rest at -500, some 800 units above
    // where it was first seen.
    test::RunFor(Scene(), 1.6);
    EXPECT_NEAR(rect->anchoredPosition.y, -500, 1e-3);
    // Keeps a reference to the manager of the old level. It turns null when that level is
    // destroyed, which tells a true reload from a mere reset of the mode.
    th::Ref<th::GameManager> old = th::GameManager::Instance;
    button->GetComponent<th::Button>()->Press();
    session->Frame(kFrame);
    EXPECT_EQ(old, nullptr);
    ASSERT_NE(th::GameManager::Instance, nullptr);
    EXPECT_TRUE(session->LoadError().empty()) << session->LoadError();
}

// Arrows keep to a layer of their own that meets only enemies: once a tower has shot, the
// player still chops, builds and picks up coins (sharing the player's layer cut all of it off).
TEST_F(Level1Test, ThePlayerStillChopsATreeOnceAnArrowHasFlown) {
    test::RunFor(Scene(), 3);  // the trees grow in
    ASSERT_FALSE(th::GameManager::Instance->TowerArrowTemplates.empty());
    // Makes an arrow from the tower's own template, which stands in for a shot without the need
    // for a tower or an enemy.
    Scene().Instantiate(*th::GameManager::Instance->TowerArrowTemplates[0]);
    th::Entity& player = th::PlayerController::Instance->GetEntity();
    glm::vec3 tree = At("/Level/Resources/Trees/TreeSW1")->Position();
    // Sets the player 0.9 units north of the tree, within reach of its work volume, and keeps its
    // height so that it neither falls nor sinks.
    player.SetPosition({tree.x, player.Position().y, tree.z + 0.9f});
    test::RunFor(Scene(), 3);
    EXPECT_GT(th::GameManager::Instance->CurrentWood, 0) << "the player's work volume no longer meets the tree";
    th::Physics& physics = Scene().GetSystem<th::Physics>();
    // Ignoring a layer works on pairs and lasts beyond the arrow that set it, so each pair is
    // asked for directly. The map test finds 0 on the ground, 7 on the sites, 8 on the towers and
    // 10 on the trees and stones.
    for (int layer : {0, 7, 8, 10, 12, 17})
        EXPECT_FALSE(physics.GetIgnoreLayerCollision(player.Layer(), layer)) << "layer " << layer;
}

TEST_F(Level1Test, ThePropsByTheRoadsHangDormantWhereTheyAreStacked) {
    th::Entity* props = At("/Level/Props");
    ASSERT_NE(props, nullptr);
    std::vector<th::RBSleep*> dormant;
    props->GetComponentsInChildren(dormant);
    ASSERT_GE(dormant.size(), 6u);
    std::vector<glm::vec3> before;
    // The places are recorded before this test has stepped a frame, so even a small drop in the
    // first one would be noticed.
    for (th::RBSleep* d : dormant) before.push_back(d->GetEntity().Position());
    test::RunFor(Scene(), 3);
    for (size_t i = 0; i < dormant.size(); ++i) {
        EXPECT_NEAR(glm::distance(dormant[i]->GetEntity().Position(), before[i]), 0, 1e-3f) << dormant[i]->GetEntity().Path();
        // A prop could keep its place by resting on the ground, so the switched-off gravity is
        // checked as well: it hangs because it is dormant.
        EXPECT_FALSE(dormant[i]->rb->useGravity);
    }
}

TEST_F(Level1Test, BothRestartButtonsReloadTheLevel) {
    for (const char* screen : {"/HUD/LevelFailedUI", "/HUD/LevelCompleteUI"}) {
        // In the second round this runs the level that the first round reloaded, so the test also
        // shows that a reloaded level can be restarted again. The button is looked up anew each
        // time, since the reload destroyed the old one.
        test::RunFor(Scene(), 0.1);
        th::Entity* button = At((std::string(screen) + "/RestartButton").c_str());
        ASSERT_NE(button, nullptr);
        th::Ref<th::GameManager> oldManager = th::GameManager::Instance;
        // Both end screens are hidden at this point. The press is made on the button itself, so it
        // needs no visible screen and no pointer.
        button->GetComponent<th::Button>()->Press();
        session->Frame(kFrame);
        EXPECT_EQ(oldManager, nullptr) << screen;
        ASSERT_NE(th::GameManager::Instance, nullptr) << screen;
        // The reload leaves the new manager registered; its start, which sets the mode to play,
        // needs this further frame.
        session->Frame(kFrame);
        EXPECT_EQ(th::GameManager::Instance->_mode, th::GameManager::GameMode::play);
        EXPECT_NE(th::PlayerController::Instance, nullptr);
    }
    EXPECT_TRUE(session->LoadError().empty()) << session->LoadError();
}

TEST_F(Level1Test, TheHudFitsOnPhonesOfAnyLengthAndOnLandscapeWindows) {
    // A missing part is reported by name and gives a default rectangle, so the test can go on to
    // the other parts and sizes instead of crashing.
    auto rectOf = [&](const std::string& path) {
        th::Entity* e = At(path.c_str());
        th::RectTransform* rt = e ? e->GetComponent<th::RectTransform>() : nullptr;
        EXPECT_NE(rt, nullptr) << path;
        return rt ? rt->ScreenRect() : th::Rect{};
    };
    auto overlap = [](const th::Rect& a, const th::Rect& b) {
        // The comparisons are strict, so rectangles that only touch do not overlap: one from x = 0
        // to 100 and one from 100 to 200 are apart.
        return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
    };
    const glm::ivec2 sizes[] = {{1080, 1920}, {540, 960}, {1080, 2340}, {1440, 1920}, {1280, 720}, {1920, 1080}};
    for (glm::ivec2 size : sizes) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        // No frame is run after the change, so the rectangles must follow the new size as soon as
        // they are asked for. It also means that the restart buttons stand where the level puts
        // them, not yet moved down for their slide.
        Scene().SetScreenSize(size);
        const th::Rect screen{{0, 0}, glm::vec2(size)};
        auto inside = [&](const th::Rect& r) {
            // Half a pixel is allowed on each side, because scaling the layout to the screen
            // leaves fractions.
            return r.min.x >= screen.min.x - 0.5f && r.min.y >= screen.min.y - 0.5f && r.max.x <= screen.max.x + 0.5f &&
                   r.max.y <= screen.max.y + 0.5f;
        };
        std::vector<th::Rect> counters;
        for (const char* counter : {"Wood", "Stone", "Gold"}) {
            std::string plate = std::string("/HUD/IngameUI/TopBar/") + counter;
            for (const std::string& part : {plate, plate + "/Icon", plate + "/Count"})
                EXPECT_TRUE(inside(rectOf(part))) << part;
            th::Rect whole = rectOf(plate);
            th::Rect icon = rectOf(plate + "/Icon");
            // The icon may stick out of its plate, so the two are joined into one rectangle.
            // Comparing plates alone would miss an icon that runs into the next counter.
            whole.min = glm::min(whole.min, icon.min);
            whole.max = glm::max(whole.max, icon.max);
            counters.push_back(whole);
        }
        // Compares neighbours only, in the order wood, stone, gold, which is the order they are
        // added above.
        EXPECT_FALSE(overlap(counters[0], counters[1]));
        EXPECT_FALSE(overlap(counters[1], counters[2]));
        th::Rect fps = rectOf("/HUD/FPSCounter");
        EXPECT_TRUE(inside(fps));
        for (const th::Rect& counter : counters) EXPECT_FALSE(overlap(fps, counter)) << "the frame-rate overlay covers a counter";
        // The restart buttons settle at -500 below the centre once they have slid in.
        for (const char* end : {"/HUD/LevelFailedUI", "/HUD/LevelCompleteUI"}) {
            std::string base(end);
            EXPECT_TRUE(inside(rectOf(base + "/Title"))) << base;
            EXPECT_TRUE(inside(rectOf(base + "/RestartButton"))) << base;
            EXPECT_NEAR(rectOf(base + "/Title").Center().x, size.x * 0.5f, 1) << base;
            EXPECT_FALSE(overlap(rectOf(base + "/Title"), rectOf(base + "/RestartButton"))) << base;
        }
    }
}

// At the start a phone of 9:16 or longer shows the whole ring of build sites with their wood
// labels, none cut at the screen's edge.
TEST_F(Level1Test, TheStartShowsTheWholeRingOfSitesAndTheirLabelsOnPortraitPhones) {
    // The camera has to come to rest first, since the view it settles in is the one judged.
    test::RunFor(Scene(), 3.0);
    th::Camera* camera = th::Camera::Main(Scene());
    ASSERT_NE(camera, nullptr);
    for (glm::ivec2 size : {glm::ivec2(1080, 1920), glm::ivec2(1080, 2340), glm::ivec2(540, 960)}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        Scene().SetScreenSize(size);
        int labels = 0;
        th::Entity* sites = At("/Level/Sites");
        for (size_t i = 0; i < sites->ChildCount(); ++i) {
            th::Entity* site = sites->Child(i);
            std::vector<th::WorldLabel*> found;
            site->GetComponentsInChildren(found);
            for (th::WorldLabel* label : found) {
                // DejaVu Sans Bold's digits advance about 0.7 of the line height.
                glm::vec3 half = label->TextAxes(camera).right * (0.35f * label->fontSize * label->text.size());
                // The label is centred on its entity, so its two ends lie the same distance to
                // either side. Testing only the centre would let a label be cut in half at the
                // edge.
                for (glm::vec3 end : {label->GetEntity().Position() - half, label->GetEntity().Position() + half}) {
                    glm::vec3 v = camera->WorldToViewportPoint(end);
                    EXPECT_GT(v.x, 0.0f) << site->Name() << " \"" << label->text << "\"";
                    EXPECT_LT(v.x, 1.0f) << site->Name() << " \"" << label->text << "\"";
                    EXPECT_GT(v.y, 0.0f) << site->Name();
                    EXPECT_LT(v.y, 1.0f) << site->Name();
                }
                ++labels;
            }
        }
        // Guards against a run that finds few labels or none, in which case the checks inside the
        // loop would prove nothing.
        EXPECT_GE(labels, 8);
    }
}

// A floating "+10" starts above the player and ends its rise on screen, below the counters.
TEST_F(Level1Test, FloatingTextsEndTheirRiseOnScreenBelowTheCounters) {
    test::RunFor(Scene(), 0.5);
    for (glm::ivec2 size : {glm::ivec2(1080, 1920), glm::ivec2(540, 960), glm::ivec2(1080, 2340), glm::ivec2(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        Scene().SetScreenSize(size);
        session->Frame(kFrame);
        // Made after a frame at the new size. Exactly one text may exist, so the one from the size
        // before must be gone by now.
        th::ResourceText::Show(Scene(), "10", th::Resource::ResourceType::Tree, "+");
        std::vector<th::ResourceText*> texts;
        Scene().FindComponents(texts);
        ASSERT_EQ(texts.size(), 1u);
        th::RectTransform* rect = texts[0]->GetEntity().GetComponent<th::RectTransform>();
        session->Frame(kFrame);
        // Measured after the text has had its first frame. Screen y grows upwards, so on a screen
        // 1920 high the centre of the text has to be above 998.
        float start = rect->ScreenRect().Center().y;
        EXPECT_GT(start, size.y * 0.52f) << "clear of the player at the centre";
        // With the frame before it this makes 119 of the 120 frames in two seconds: the text is
        // almost at its end but still exists, so its rectangle can be read.
        for (int i = 0; i < 118; ++i) session->Frame(kFrame);  // the 2 s rise
        th::Rect end = rect->ScreenRect();
        th::Rect bar = At("/HUD/IngameUI/TopBar/Wood")->GetComponent<th::RectTransform>()->ScreenRect();
        EXPECT_GE(end.Center().y, start);
        EXPECT_LT(end.max.y, bar.min.y) << "the text ends below the counters";
        // Passes the end of the rise, so the next size begins with no text left over. Without it
        // the count of one would fail.
        test::RunFor(Scene(), 0.5);  // it is gone
    }
}

// Walking behind the king tower fades it while it hides the player; walking out brings it back.
// The trees of a grove fade only while the player stands behind them.
TEST_F(Level1Test, WhatHidesThePlayerFromTheCameraFadesAndComesBackAfterwards) {
    test::RunFor(Scene(), 0.5);
    th::Entity& player = th::PlayerController::Instance->GetEntity();
    th::Occluder* keep = At("/Level/KingTower/Model")->GetComponent<th::Occluder>();
    ASSERT_NE(keep, nullptr);
    // Collected once and used to the end. That works because this test does not reload the level,
    // which would leave the pointers dangling.
    std::vector<th::Occluder*> all;
    Scene().FindComponents(all);
    auto faded = [&] {
        int n = 0;
        // The comparison adds 1 for each occluder that is visibly less than opaque. The margin
        // below 1 keeps rounding from counting as a fade.
        for (th::Occluder* o : all) n += o->Opacity() < 0.99f;
        return n;
    };
    EXPECT_EQ(faded(), 0) << "nothing hides the player at the start";

    player.SetPosition({0, 0, 2.4f});  // just north of the keep, the camera south of it
    test::RunFor(Scene(), 1.5);
    // After 1.5 s the fade must have reached its own target and stopped there, not merely begun.
    EXPECT_NEAR(keep->Opacity(), keep->fadedAlpha, 1e-3f);
    std::vector<th::MeshRenderer*> parts;
    keep->GetEntity().GetComponents(parts);
    ASSERT_FALSE(parts.empty());
    // The opacity is a number on the occluder; this checks that it also reaches the colour the
    // renderer draws with.
    EXPECT_LT(parts[0]->color.a, 0.5f);

    player.SetPosition({0, 0, -5});  // back in front of it
    test::RunFor(Scene(), 1.5);
    EXPECT_FLOAT_EQ(keep->Opacity(), 1);
    EXPECT_FLOAT_EQ(parts[0]->color.a, 1);
    // Counts the whole level again, so a tree that faded along the way and stayed so would be
    // noticed too.
    EXPECT_EQ(faded(), 0);
}

TEST(OcclusionGeometry, SegmentsHitBoxesTheyPassThroughAndNoOthers) {
    // The box runs from (-1, 0, -1) to (1, 1, 1). The first segment has y = -z, so it is inside
    // from z = -1 to 0. Those along an axis do not move in y at all: there the fixed y decides,
    // and 0.5 lies within 0 to 1 while 2 does not.
    const struct {
        glm::vec3 a, b;
        bool hits;
    } cases[] = {
        {{0, 5, -5}, {0, -5, 5}, true},    // straight through
        {{0, 5, -5}, {0, 5, -2}, false},   // stops short
        {{3, 5, -5}, {3, 0, 5}, false},    // passes beside
        {{0, 0.5f, 0}, {0, 9, 0}, true},   // starts inside
        {{-5, 0.5f, 0}, {5, 0.5f, 0}, true},  // along an axis
        {{-5, 2, 0}, {5, 2, 0}, false},    // along an axis, above
    };
    for (const auto& c : cases)
        EXPECT_EQ(th::SegmentHitsBox(c.a, c.b, {-1, 0, -1}, {1, 1, 1}), c.hits) << c.a.x << "," << c.a.y << "," << c.a.z;
}

TEST(SettingsData, ValuesTheGameDividesOrStepsByAreRefusedAtLoad) {
    struct Case {
        const char* fields;
        const char* named;
    };
    // The second part of each row is the name the error must contain. In the tower row the first
    // entry is valid and the second has the zero, so the index in the message has to be 1, not 0.
    const Case cases[] = {
        {R"("BagMaxCapacity": 0)", "BagMaxCapacity"},
        {R"("PlayerRespawnTime": -1)", "PlayerRespawnTime"},
        {R"("towerLevelSpecs": [ { "TowerArrowsFireRate": 1, "TowerArrowsFlySpeed": 20 }, { "TowerArrowsFireRate": 0, "TowerArrowsFlySpeed": 20 } ])",
         "towerLevelSpecs[1].TowerArrowsFireRate"},
        {R"("Params": [ { "enemyType": "weapon", "health": 0 } ])", "Params[0].health"},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so nothing left by one refused load can affect the next.
        th::Scene scene;
        // Wraps the fields in the smallest level that holds them: one entity with one Settings
        // component. The raw strings leave the brackets open until the last piece closes them, so
        // the fields in a case must be complete by themselves.
        std::string text = std::string(R"({ "entities": [ { "name": "Tuning", "components": [ { "type": "Settings", )") +
                           c.fields + " } ] } ] }";
        std::string error;
        EXPECT_FALSE(th::LoadLevelFromText(scene, "tuning.json", text, {}, &error)) << c.fields;
        // Refusing is not enough: the message has to lead whoever edits the level to the component
        // and to the very field, with its row where there is one.
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_NE(error.find("Settings"), std::string::npos) << error;
    }
}

}  // namespace
