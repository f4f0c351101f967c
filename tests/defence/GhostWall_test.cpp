/*
 * Follows a wall in a game scene from ghost to built, damaged, destroyed and repaired. The fixture
 * builds the scene and wall templates, MakeWall places a wall and runs the frame that sets it up,
 * and the tests then call the wall directly. Finishing takes effect inside the AddWood call,
 * whereas the label count, the obstacle, destruction and recovery are checked after a further
 * frame. A test must therefore step the scene between such a call and its check.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "defence/GhostWall.h"
#include "defence/Pike.h"
#include "engine/fx/CameraShake.h"
#include "support/GameScene.h"
#include "support/WallScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

class WallTest : public testing::Test {
protected:
    void SetUp() override { Build(); }

    // The tweak runs after the wall templates exist but before the first frame, so a test can
    // change parts before they are set up. An empty tweak is skipped.
    void Build(const test::Tweak& tweak = {}) {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            templates = test::BuildWallTemplates(scene, *p.manager);
            if (tweak) tweak(p);
        });
        scene.Frame(kFrame);
    }

    // A wall between towers at (-d/2, 0, 10) and (d/2, 0, 10), the first one creating it; set up
    // after one frame.
    th::GhostWall* MakeWall(float distance = 7) {
        // The default distance of 7 puts the towers at x = -3.5 and 3.5. The member is overwritten
        // on each call, so the helpers below look at the wall placed last.
        wall = test::PlaceWall(scene, *templates.wall, {-distance / 2, 0, 10}, {distance / 2, 0, 10});
        scene.Frame(kFrame);
        return wall;
    }

    std::vector<th::Pike*> Pikes() const {
        std::vector<th::Pike*> pikes;
        wall->PikesRoot->GetComponentsInChildren(pikes, true);
        return pikes;
    }

    bool GhostDrawn() const { return wall->GhostMesh->GetComponent<th::MeshRenderer>()->IsEnabled(); }

    // Fits only the default requirement and wood per step; a test that changes either has to count
    // its own steps.
    void Build150() {
        for (int i = 0; i < 150; ++i) wall->AddWood();
        scene.Frame(kFrame);
    }

    // Declared before the scene, so it is constructed first and destroyed after it.
    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    test::WallTemplates templates;
    // Null until MakeWall is called, and Pikes, GhostDrawn and Build150 dereference it without a
    // check.
    th::GhostWall* wall = nullptr;
};

TEST_F(WallTest, TheDefaultWallTakes150StepsCountedOnItsLabel) {
    MakeWall();
    EXPECT_EQ(wall->ResText->text, "0 / 150");
    EXPECT_EQ(wall->myMaxHP, 100);
    EXPECT_EQ(wall->myCurrentHP, 100);
    ASSERT_TRUE(wall->_hpBar);
    EXPECT_FALSE(wall->_hpBar->ActiveSelf());
    EXPECT_TRUE(wall->_hpBar->IsDescendantOf(parts.ui->HUDRoot.Get()));

    // One step short of the requirement: the count shows on both labels, but no pike is laid and
    // the ghost is still drawn.
    for (int i = 0; i < 149; ++i) wall->AddWood();
    scene.Frame(kFrame);
    EXPECT_EQ(wall->ResText->text, "149 / 150");
    EXPECT_EQ(wall->myBuildTextShadow->text, "149 / 150");
    EXPECT_FALSE(wall->wallBuilt);
    EXPECT_FALSE(wall->WasBuild);
    EXPECT_TRUE(Pikes().empty());
    EXPECT_TRUE(GhostDrawn());

    EXPECT_FALSE(wall->obstacle->IsEnabled());

    // The flags, the pikes and the hidden label are checked before any frame runs, because the
    // last step finishes the wall within the call. The obstacle is checked one frame later.
    wall->AddWood();
    EXPECT_TRUE(wall->wallBuilt);
    EXPECT_TRUE(wall->WasBuild);
    EXPECT_FALSE(wall->ResText->GetEntity().ActiveSelf());
    EXPECT_FALSE(GhostDrawn());
    EXPECT_EQ(Pikes().size(), 20u);
    scene.Frame(kFrame);
    EXPECT_TRUE(wall->obstacle->IsEnabled());
}

TEST_F(WallTest, FractionalStepsFinishOnTheStepThatReachesTheRequirement) {
    parts.settings->WallWoodGivenAmount = 0.4f;
    MakeWall();
    wall->myWoodReq = 1;
    // Two steps give 0.8, still below 1. The third gives 1.2, which finishes the wall, and the
    // surplus is not cut off.
    wall->AddWood();
    wall->AddWood();
    EXPECT_FALSE(wall->wallBuilt);
    wall->AddWood();
    EXPECT_NEAR(wall->myWood, 1.2f, 1e-5);
    EXPECT_TRUE(wall->wallBuilt);
    EXPECT_TRUE(wall->WasBuild);
}

// The pikes stand on the line between the towers: two rows from the middle, one towards each
// tower, at the fixed spacing, each sunk by up to 0.3 and risen within 1.5 s.
TEST_F(WallTest, PikesRiseInTwoRowsAlongTheLineBetweenTheTowers) {
    struct Case {
        float distance;
        int pikes;
        float reachCreating, reachNeighbour;  // farthest pike from the middle on each side
        float pikeSize = 0.35f;
    };
    // For 7 apart, each half of 3.5 holds 10 spacings of 0.35, giving 20 pikes at offsets from
    // -3.5 to 3.15, one of them on the middle itself. For 2 apart, a half of 1 holds 2 whole
    // spacings, giving 4 pikes from -0.7 to 0.35. At 0.69 the half is 0.345, less than one
    // spacing, so none fit.
    const Case cases[] = {
        {7, 20, 3.5f, 3.15f},
        {2, 4, 0.7f, 0.35f},
        {0.69f, 0, 0, 0},
        {7, 0, 0, 0, 0},  // a spacing of 0 from bad level data lays none, yet the wall is built
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        MakeWall(c.distance);
        // Has to be set before the last wood step, since the pikes are laid during that call.
        wall->pikeSize = c.pikeSize;
        for (int i = 0; i < 150; ++i) wall->AddWood();
        ASSERT_TRUE(wall->WasBuild);
        auto pikes = Pikes();
        ASSERT_EQ(pikes.size(), static_cast<size_t>(c.pikes));
        for (th::Pike* pike : pikes) {
            EXPECT_LT(pike->GetEntity().Position().y, -2.6f) << "starts below ground";
            EXPECT_EQ(pike->MyWall, wall);
        }

        // The rise of 1.5 s plus a small margin, so the pikes are measured at rest.
        test::RunFor(scene, 1.55);
        const glm::vec3 middle{0, 0, 10};
        std::vector<float> along;  // signed offsets, + towards the neighbour at +x
        for (th::Pike* pike : pikes) {
            th::Entity& e = pike->GetEntity();
            glm::vec3 p = e.Position();
            EXPECT_GE(p.y, -0.3f - 1e-4f);
            EXPECT_LE(p.y, 1e-4f);
            EXPECT_NEAR(p.z, middle.z, 1e-4) << "on the line";
            EXPECT_NEAR(e.LocalScale().x, 1, 1e-6);
            EXPECT_NEAR(e.Up().y, 1, 1e-4) << "upright";
            along.push_back(p.x - middle.x);
        }
        // Sorting makes vector neighbours ground neighbours, whatever order the pikes were
        // collected in. The gap check then also fails if two pikes share a spot.
        std::sort(along.begin(), along.end());
        for (size_t i = 1; i < along.size(); ++i) EXPECT_NEAR(along[i] - along[i - 1], c.pikeSize, 1e-4);
        if (!along.empty()) {
            EXPECT_NEAR(-along.front(), c.reachCreating, 1e-4);
            EXPECT_NEAR(along.back(), c.reachNeighbour, 1e-4);
        }
    }
}

TEST_F(WallTest, PikesTakeRandomTurnsAndSinks) {
    MakeWall();
    Build150();
    test::RunFor(scene, 1.55);
    auto pikes = Pikes();
    ASSERT_EQ(pikes.size(), 20u);
    // The starting values lie outside what can occur, as the sinks lie between -0.3 and 0 and the
    // dot product between -1 and 1, so the first pike replaces them all.
    float minY = 1, maxY = -1, minTurn = 2, maxTurn = -2;
    for (th::Pike* pike : pikes) {
        minY = std::min(minY, pike->GetEntity().Position().y);
        maxY = std::max(maxY, pike->GetEntity().Position().y);
        float turn = glm::dot(pike->GetEntity().Forward(), glm::vec3(1, 0, 0));
        minTurn = std::min(minTurn, turn);
        maxTurn = std::max(maxTurn, turn);
    }
    // The bounds are far below the full spread because the values are random; they only rule out
    // pikes that all look alike.
    EXPECT_GT(maxY - minY, 0.05f);
    EXPECT_GT(maxTurn - minTurn, 0.5f);
}

TEST_F(WallTest, CheatModeAtSetUpBuildsTheWallWithoutWood) {
    // Set before MakeWall so that it is on when the wall is set up. The wood stays at 0, so a
    // built wall doesn't imply that its wood reached the requirement.
    parts.settings->CheatMode = true;
    MakeWall();
    EXPECT_TRUE(wall->wallBuilt);
    EXPECT_TRUE(wall->WasBuild);
    EXPECT_FLOAT_EQ(wall->myWood, 0);
    EXPECT_FALSE(wall->ResText->GetEntity().ActiveSelf());
    EXPECT_EQ(Pikes().size(), 20u);
}

TEST_F(WallTest, AHitToZeroDestroysItNextFrameAndOnlyAFullRepairRaisesItAgain) {
    MakeWall();
    Build150();
    auto& shake = scene.GetSystem<th::CameraShake>();
    // Counted beforehand so that the check below measures only the shake added by the hit.
    size_t shakes = shake.ActiveCount();

    wall->GetDamage(100);
    EXPECT_TRUE(wall->_hpBar->ActiveSelf());
    EXPECT_EQ(shake.ActiveCount(), shakes + 1);
    EXPECT_TRUE(wall->active) << "the destruction happens in the frame step";
    scene.Frame(kFrame);
    EXPECT_FALSE(wall->active);
    EXPECT_EQ(wall->myCurrentHP, 0);
    EXPECT_TRUE(wall->FireFX->ActiveSelf());
    EXPECT_FALSE(wall->PikesRoot->ActiveSelf());
    EXPECT_TRUE(GhostDrawn());

    // Stops at 99 of 100 hit points to show that a partly repaired wall stays down, with its pikes
    // hidden.
    for (int i = 0; i < 99; ++i) {
        wall->Repair(1);
        scene.Frame(kFrame);
    }
    EXPECT_EQ(wall->myCurrentHP, 99);
    EXPECT_FALSE(wall->active);
    EXPECT_TRUE(wall->damaged);
    EXPECT_FALSE(wall->PikesRoot->ActiveSelf());

    wall->Repair(5);  // overshoots: cut to the maximum
    scene.Frame(kFrame);
    EXPECT_EQ(wall->myCurrentHP, 100);
    EXPECT_TRUE(wall->active);
    EXPECT_FALSE(wall->damaged);
    EXPECT_FALSE(wall->FireFX->ActiveSelf());
    EXPECT_TRUE(wall->PikesRoot->ActiveSelf());
    EXPECT_FALSE(GhostDrawn());
    EXPECT_FALSE(wall->_hpBar->ActiveSelf());
}

TEST_F(WallTest, APartialHitLeavesItStandingDamagedWithItsBarShowingTheHitPoints) {
    MakeWall();
    Build150();
    // Leaves 70 of 100. The damaged flag is separate from active: a standing wall can have both
    // set, and the bar holds plain hit points instead of a fraction.
    wall->GetDamage(30);
    scene.Frame(kFrame);
    EXPECT_TRUE(wall->active);
    EXPECT_TRUE(wall->damaged);
    EXPECT_TRUE(wall->PikesRoot->ActiveSelf());
    EXPECT_FLOAT_EQ(wall->myHPBarClass->CurrentValue, 70);
    EXPECT_FLOAT_EQ(wall->myHPBarClass->MaxValue, 100);
}

TEST_F(WallTest, PikesPassTheirHurtToTheWall) {
    MakeWall();
    Build150();
    // A pike takes no amount of its own; the loss to the wall comes from the WallDamage setting.
    Pikes().front()->GetDamage();
    EXPECT_EQ(wall->myCurrentHP, 100 - parts.settings->WallDamage);
}

TEST_F(WallTest, KeypadKeysHealAndHurtOnlyBuiltWalls) {
    MakeWall();
    test::PressKey(scene, th::Key::KeypadMinus);
    scene.Frame(kFrame);
    EXPECT_EQ(wall->myCurrentHP, 100) << "unfinished walls ignore the keys";

    // Minus takes 17 (100 to 83) and plus gives 15 (83 to 98). A second plus would make 113, and
    // since the cut to 100 comes in the following frame, two frames run before the last check.
    Build150();
    test::PressKey(scene, th::Key::KeypadMinus);
    scene.Frame(kFrame);
    EXPECT_EQ(wall->myCurrentHP, 83);
    test::PressKey(scene, th::Key::KeypadPlus);
    scene.Frame(kFrame);
    EXPECT_EQ(wall->myCurrentHP, 98);
    test::PressKey(scene, th::Key::KeypadPlus);
    scene.Frame(kFrame);
    scene.Frame(kFrame);
    EXPECT_EQ(wall->myCurrentHP, 100) << "cut to the maximum in the next frame";
}

}  // namespace
