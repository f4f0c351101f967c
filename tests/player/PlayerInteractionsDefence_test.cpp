// The player's work on towers (layer 8: repair, upgrade) and walls (layer 12: build, repair).
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "engine/physics/SphereCollider.h"
#include "engine/tween/Tweens.h"
#include "player/PlayerController.h"
#include "support/GameScene.h"
#include "support/WallScene.h"

namespace {

using th::PlayerController;
constexpr float kFrame = 1.0f / 60;

// The game scene with a standing tower and an unfinished wall, both far from the player so that
// only the overlaps the tests hand to the dispatcher count. Rates differ from each other so that
// a mixed-up timing shows.
struct DefenceWork {
    // Does the whole set-up in the constructor, so that the table-driven tests can make a fresh
    // DefenceWork for each case and no state carries over from one case to the next.
    DefenceWork() {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            p.settings->SkipLoading = true;
            p.settings->WoodRepairRate = 0.3f;
            p.settings->WallBuildRate = 0.25f;
            p.settings->GatheringRate = 1;
            p.settings->WallRepairRate = 0.4f;
            // The first number of an entry is the gold price of reaching that level: 30 for level
            // 1, 80 for level 2. Three entries make level 2 the last.
            p.settings->towerLevelSpecs = {{0, 1, 10, 1}, {30, 1, 10, 2}, {80, 1, 10, 3}};
            p.ui->FloatingTextPF = test::BuildFloatingTextTemplate(scene);
            templates = test::BuildWallTemplates(scene, *p.manager);
        });

        // Assembled as a template, so that layer, collider and WasBuild are set before AdoptAsRoot
        // brings the tower into the scene.
        th::Entity* towerRoot = scene.CreateTemplateEntity("Tower");
        towerRoot->SetLocalPosition({-30, 0, 0});
        towerRoot->SetLayer(8);
        towerVolume = towerRoot->AddComponent<th::SphereCollider>();
        towerVolume->isTrigger = true;
        tower = towerRoot->AddComponent<th::Tower>();
        tower->WasBuild = true;
        scene.AdoptAsRoot(towerRoot);

        wall = test::PlaceWall(scene, *templates.wall, {27, 0, 30}, {33, 0, 30});
        wallVolume = wall->GetEntity().GetComponent<th::Collider>();

        test::RunFor(scene, 0.5);
        player = PlayerController::Instance.Get();
        // ASSERT_NE cannot be used in a constructor, so a missing player is merely recorded here.
        EXPECT_NE(player, nullptr);
        // Emptied after the settling time, so that a test starts with no stock and sets exactly
        // what it needs.
        parts.manager->CurrentWood = 0;
        parts.manager->CurrentGold = 0;
    }

    // The work slot counts as taken while the tween with the player's gatherID runs.
    bool SlotBusy() { return th::GetTweens(scene).IsTweening(player->gatherID); }
    std::vector<std::string> Texts() { return test::FloatingTexts(scene); }
    // Lays wood on the wall directly, without taking it from the stock or showing a floating text,
    // so that a test can start from a finished wall. The frame lets the wall react.
    void BuildWall() {
        for (int i = 0; i < 150; ++i) wall->AddWood();
        scene.Frame(kFrame);
    }
    // Runs a frame after the hit, so that the dispatcher meets a tower that has already had time
    // to react to it.
    void HurtTower(int damage) {
        tower->GetDamage(damage);
        scene.Frame(kFrame);
    }
    void HurtWall(int damage) {
        wall->GetDamage(damage);
        scene.Frame(kFrame);
    }
    // Frames until the stock changes from what it is now; seconds, or -1 after `limit`.
    double TimeToStockChange(double limit = 3) {
        const float wood = parts.manager->CurrentWood, gold = parts.manager->CurrentGold;
        for (double t = 0; t < limit; t += kFrame) {
            scene.Frame(kFrame);
            if (parts.manager->CurrentWood != wood || parts.manager->CurrentGold != gold) return t + kFrame;
        }
        return -1;
    }

    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    test::WallTemplates templates;
    PlayerController* player = nullptr;
    th::Tower* tower = nullptr;
    th::Collider* towerVolume = nullptr;
    th::GhostWall* wall = nullptr;
    th::Collider* wallVolume = nullptr;
};

// Each interaction: its pose time, the time from its start to the stock change (the slot held
// until then), the effect and its floating text. The player walks away right after the start:
// the effect comes all the same.
TEST(DefenceWork, EachInteractionTakesItsOwnTimeAndEndsInItsEffect) {
    struct Case {
        const char* name;
        std::function<void(DefenceWork&)> prepare;
        bool onWall;
        float timeAction, duration;
        std::function<void(DefenceWork&)> check;
        const char* text;
    };
    // The durations follow from the rates set in DefenceWork: 0.6 is 2 × WoodRepairRate 0.3, 0.8
    // is 2 × WallRepairRate 0.4, and 1.25 is WallBuildRate 0.25 + GatheringRate 1.
    const Case cases[] = {
        {"tower repair", [](DefenceWork& t) { t.HurtTower(10); }, false, 0.5f, 0.6f,
         [](DefenceWork& t) {
             // 100 - 10 + 1: one wood restores one point.
             EXPECT_EQ(t.tower->myCurrentHP, 91);
             EXPECT_FLOAT_EQ(t.parts.manager->CurrentWood, 9);
         },
         "-1"},
        {"tower upgrade", [](DefenceWork& t) { t.parts.manager->CurrentGold = 100; }, false, 0.5f, 0.6f,
         [](DefenceWork& t) {
             // The tower is whole, so the 10 wood in stock do not turn this into a repair.
             EXPECT_EQ(t.tower->level, 1);
             EXPECT_FLOAT_EQ(t.parts.manager->CurrentGold, 70);
         },
         "-30"},
        {"wall build", [](DefenceWork&) {}, true, 0.45f, 1.25f,
         [](DefenceWork& t) {
             EXPECT_FLOAT_EQ(t.wall->myWood, 1);
             EXPECT_FLOAT_EQ(t.parts.manager->CurrentWood, 9);
         },
         "-1"},
        {"wall repair", [](DefenceWork& t) { t.BuildWall(), t.HurtWall(10); }, true, 0.4f, 0.8f,
         [](DefenceWork& t) {
             EXPECT_EQ(t.wall->myCurrentHP, 91);
             EXPECT_FLOAT_EQ(t.parts.manager->CurrentWood, 9);
         },
         "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefenceWork w;
        w.parts.manager->CurrentWood = 10;
        c.prepare(w);
        // Hands the overlap to the dispatcher directly, since the volumes are too far away for the
        // player to touch them.
        w.player->OnTriggerActive(c.onWall ? *w.wallVolume : *w.towerVolume);
        EXPECT_TRUE(w.player->isAction);
        // Shorter than the duration in all four cases, so the pose time is over before the effect
        // comes.
        EXPECT_FLOAT_EQ(w.player->timeAction, c.timeAction);
        w.player->GetEntity().SetPosition({0, 1, -5});

        double t = w.TimeToStockChange();
        // TimeToStockChange counts whole frames, so the tolerance is one frame and a half.
        EXPECT_NEAR(t, c.duration, 1.5 * kFrame);
        EXPECT_FALSE(w.SlotBusy()) << "the slot is free once the effect has run";
        c.check(w);
        // A single text also proves that the effect ran once.
        EXPECT_EQ(w.Texts(), std::vector<std::string>{c.text});
    }
}

TEST(DefenceWork, ADamagedTowerIsRepairedBeforeItIsUpgradedUnlessTheWoodIsShort) {
    DefenceWork w;
    w.HurtTower(10);
    w.parts.manager->CurrentGold = 100;
    w.parts.manager->CurrentWood = 1;  // exactly enough
    w.player->OnTriggerActive(*w.towerVolume);
    test::RunFor(w.scene, 0.7);
    EXPECT_EQ(w.tower->myCurrentHP, 91);
    EXPECT_EQ(w.tower->level, 0);

    // The tower still misses 9 points, so it is the empty wood stock that moves the dispatcher on
    // to the upgrade.
    w.player->OnTriggerActive(*w.towerVolume);  // no wood left: the upgrade comes instead
    test::RunFor(w.scene, 0.7);
    EXPECT_EQ(w.tower->level, 1);
    EXPECT_FLOAT_EQ(w.parts.manager->CurrentGold, 70);
    EXPECT_EQ(w.Texts(), (std::vector<std::string>{"-1", "-30"}));
}

TEST(DefenceWork, TheLastLevelLeavesOnlyRepairsAndTheStockPaysExactlyTheCostsShown) {
    DefenceWork w;
    w.parts.manager->CurrentGold = 200;
    // Two upgrades take 30 + 80 from 200 and leave 90; the third call finds no further level and
    // takes nothing.
    for (int i = 0; i < 3; ++i) {
        w.player->OnTriggerActive(*w.towerVolume);
        test::RunFor(w.scene, 0.7);
    }
    EXPECT_EQ(w.tower->level, 2);
    EXPECT_FALSE(w.tower->upgradable);
    EXPECT_FLOAT_EQ(w.parts.manager->CurrentGold, 90);
    EXPECT_EQ(w.Texts(), (std::vector<std::string>{"-30", "-80"}));

    // Repairs stay possible at the last level: 95 + 1 = 96, with the gold untouched.
    w.HurtTower(5);
    w.parts.manager->CurrentWood = 10;
    w.player->OnTriggerActive(*w.towerVolume);
    test::RunFor(w.scene, 0.7);
    EXPECT_EQ(w.tower->myCurrentHP, 96);
    EXPECT_FLOAT_EQ(w.parts.manager->CurrentGold, 90);
}

TEST(DefenceWork, OvershootingRepairsAreCutButTakeTheFullWood) {
    DefenceWork w;
    // At a price of 10 a repair would bring 97 to 107. It stops at 100, but the full 10 wood are
    // taken, and two repairs use up the stock of 20.
    w.parts.settings->WoodToRepairTower = 10;
    w.parts.settings->WoodToRepairWall = 10;
    w.BuildWall();
    w.HurtTower(3);
    w.HurtWall(3);
    w.parts.manager->CurrentWood = 20;
    for (th::Collider* volume : {w.towerVolume, w.wallVolume}) {
        w.player->OnTriggerActive(*volume);
        // Longer than both the tower repair of 0.6 s and the wall repair of 0.8 s.
        test::RunFor(w.scene, 0.9);
    }
    EXPECT_EQ(w.tower->myCurrentHP, 100);
    EXPECT_EQ(w.wall->myCurrentHP, 100);
    EXPECT_FALSE(w.wall->damaged);
    EXPECT_FLOAT_EQ(w.parts.manager->CurrentWood, 0);
    EXPECT_EQ(w.Texts(), (std::vector<std::string>{"-10", "-10"}));
}

// Standing next to the wall (an overlap report every physics step) lays wood at the build rate
// until the requirement is reached, and then offers no more.
TEST(DefenceWork, StandingByAnUnfinishedWallLaysWoodUntilThePikesRise) {
    DefenceWork w;
    // Three deposits of 1.25 s take 3.75 s, well inside the 6 s of the loop, and with 10 in stock
    // the wood does not run out first.
    w.wall->myWoodReq = 3;
    w.parts.manager->CurrentWood = 10;
    int actions = 0, lastId = -1;
    for (double t = 0; t < 6; t += 0.02) {
        w.player->OnTriggerActive(*w.wallVolume);
        // Reports that arrive while the slot is taken leave gatherID alone, so a changed id marks
        // a newly started stage.
        if (w.player->gatherID != lastId) ++actions, lastId = w.player->gatherID;
        w.scene.Frame(0.02f);
    }
    EXPECT_TRUE(w.wall->wallBuilt);
    EXPECT_TRUE(w.wall->WasBuild);
    EXPECT_FLOAT_EQ(w.wall->myWood, 3);
    // 10 - 3 = 7: once the wall is built, further reports take no wood.
    EXPECT_FLOAT_EQ(w.parts.manager->CurrentWood, 7);
    EXPECT_EQ(actions, 6) << "two stage ids per deposit, three deposits";
    EXPECT_EQ(w.Texts().size(), 3u);
}

TEST(DefenceWork, NothingStartsWithoutTheStockOrSomethingToDo) {
    struct Case {
        const char* name;
        std::function<void(DefenceWork&)> prepare;
        bool onWall;
    };
    // The short amounts sit just under the price, 29.9 for 30 and 0.9 for 1, so a rounded
    // comparison would show. Where a case sets no stock, it is the 0 from the constructor.
    const Case cases[] = {
        {"whole tower, short of gold", [](DefenceWork& t) { t.parts.manager->CurrentGold = 29.9f; }, false},
        {"damaged tower, short of wood", [](DefenceWork& t) { t.HurtTower(5), t.parts.manager->CurrentWood = 0.9f; }, false},
        {"last level, whole", [](DefenceWork& t) {
             // Set by hand to the state that two paid upgrades leave behind.
             t.tower->level = 2;
             t.tower->upgradable = false;
             t.parts.manager->CurrentGold = 1000;
         }, false},
        {"unfinished wall, short of wood", [](DefenceWork& t) { t.parts.manager->CurrentWood = 0.9f; }, true},
        {"whole wall", [](DefenceWork& t) { t.BuildWall(), t.parts.manager->CurrentWood = 10; }, true},
        {"damaged wall, short of wood", [](DefenceWork& t) { t.BuildWall(), t.HurtWall(5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefenceWork w;
        c.prepare(w);
        w.player->OnTriggerActive(c.onWall ? *w.wallVolume : *w.towerVolume);
        EXPECT_FALSE(w.SlotBusy());
        EXPECT_FALSE(w.player->isAction);
        // Longer than the slowest interaction, 1.25 s, so a delayed effect would still be caught.
        test::RunFor(w.scene, 1.5);
        EXPECT_TRUE(w.Texts().empty());
    }
}

TEST(DefenceWork, TowerAndWallLayersWithoutTheirComponentAreIgnored) {
    DefenceWork w;
    // With wood in stock, the missing component is what keeps the work from starting.
    w.parts.manager->CurrentWood = 10;
    for (int layer : {8, 12}) {
        th::Entity* bare = w.scene.CreateEntity("Bare");
        bare->SetLayer(layer);
        auto* volume = bare->AddComponent<th::SphereCollider>();
        w.player->OnTriggerActive(*volume);
        EXPECT_FALSE(w.SlotBusy());
    }
}

}  // namespace
