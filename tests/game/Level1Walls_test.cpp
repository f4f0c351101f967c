// Walls in the shipped level: the player raises two neighbouring towers and lays wood into the
// wall between them until its pikes rise.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/GameSession.h"
#include "defence/GhostWall.h"
#include "defence/Pike.h"
#include "defence/TowerBuildSite.h"
#include "enemies/EnemyController.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "game/GameManager.h"
#include "player/PlayerController.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

class Level1WallTest : public testing::Test {
protected:
    void SetUp() override { Open(false); }
    // May be called again within a test. The reset destroys the old session first; without it the
    // new one would be built while the old one still lived, and both would share the static
    // instances.
    void Open(bool cheat) {
        th::SessionConfig config;
        config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
        config.prefsPath = prefs.Path();
        config.settings["SkipLoading"] = true;
        config.settings["WallTreesToBuild"] = 10;
        config.settings["DefaultCooldown"] = 1000;  // no wave unless asked for
        config.settings["CheatMode"] = cheat;
        session.reset();
        session = std::make_unique<th::GameSession>(config);
        std::string error;
        ASSERT_TRUE(session->Start(&error)) << error;
        session->Frame(kFrame);
        player = th::PlayerController::Instance.Get();
        ASSERT_NE(player, nullptr);
        // Far more than the towers and the wall cost, so no test here stalls for want of wood.
        th::GameManager::Instance->CurrentWood = 1000;
    }
    th::Scene& Scene() { return session->GetScene(); }
    void Run(double seconds) {
        // Runs whole frames until the time is reached, so it may overshoot by up to about one
        // frame but does not fall short by one.
        for (double t = 0; t < seconds; t += kFrame) session->Frame(kFrame);
    }
    // Moves the body instead of the entity, so physics starts from the new place. The height is
    // forced to 1 whatever the caller passes.
    void TeleportPlayer(glm::vec3 p) {
        p.y = 1;
        player->rb->SetPosition(p);
    }
    // Gives null when the path or the component is not there, so callers have to check before use.
    th::TowerBuildSite* Site(const char* path) {
        th::Entity* e = Scene().FindByPath(path);
        return e ? e->GetComponent<th::TowerBuildSite>() : nullptr;
    }
    std::vector<th::GhostWall*> Walls() {
        std::vector<th::GhostWall*> walls;
        Scene().FindComponents(walls);
        return walls;
    }

    test::TempPrefs prefs;
    std::unique_ptr<th::GameSession> session;
    th::PlayerController* player = nullptr;
};

TEST_F(Level1WallTest, ThePlayerRaisesTwoNeighboursAndBuildsTheWallBetweenThem) {
    th::TowerBuildSite* a = Site("/Level/Sites/Site6");
    th::TowerBuildSite* b = Site("/Level/Sites/Site7");
    ASSERT_TRUE(a && b);
    for (th::TowerBuildSite* site : {a, b}) {
        TeleportPlayer(site->GetEntity().Position());
        Run(2.5);  // the deposit
        ASSERT_TRUE(site->towerBuilt);
        TeleportPlayer({0, 0, -3.5f});  // away, while the tower rises
        Run(3.5);
        ASSERT_TRUE(site->towerActive);
    }
    auto walls = Walls();
    ASSERT_EQ(walls.size(), 1u);
    th::GhostWall* wall = walls[0];
    glm::vec3 middle = (a->GetEntity().Position() + b->GetEntity().Position()) * 0.5f;
    EXPECT_LT(glm::distance(wall->GetEntity().Position(), middle), 1e-3f);
    EXPECT_EQ(wall->ResText->text, "0 / 10");

    // Read after both towers are paid for, so the difference below is the cost of the wall alone.
    const float wood = th::GameManager::Instance->CurrentWood;
    TeleportPlayer(middle);
    // Ten pieces of wood at 1.25 s each make 12.5 s, and half a second is added as slack: 13 s in
    // all.
    Run(10 * (0.25 + 1) + 0.5);
    EXPECT_TRUE(wall->WasBuild);
    EXPECT_FLOAT_EQ(th::GameManager::Instance->CurrentWood, wood - 10) << "one wood per step, no more once built";
    EXPECT_FALSE(wall->ResText->GetEntity().ActiveSelf());

    std::vector<th::Pike*> pikes;
    wall->PikesRoot->GetComponentsInChildren(pikes);
    // The cast drops the fraction, so only whole pikes count. A length of 4.7 with pikes of 0.5
    // would give 9, and the wall then holds 18, twice that number.
    const int n = static_cast<int>(wall->myLength / wall->pikeSize);
    EXPECT_EQ(pikes.size(), static_cast<size_t>(2 * n));
    // Time for the pikes to rise. Afterwards each must stand between 0.3 below the ground and
    // ground level, and no farther from the middle than the wall's length.
    Run(1.5);
    for (th::Pike* pike : pikes) {
        glm::vec3 p = pike->GetEntity().Position();
        EXPECT_GE(p.y, -0.3f - 1e-4f);
        EXPECT_LE(p.y, 1e-4f);
        EXPECT_LT(glm::length(glm::vec2(p.x - middle.x, p.z - middle.z)), wall->myLength + 1e-3f);
    }
}

// The first wave walks down the north road into the gap between Site2 and Site3. With every
// wall up (cheat mode) they stop north of that wall; with it destroyed they walk through.
TEST_F(Level1WallTest, TheFirstWaveStopsAtTheNorthWallAndWalksThroughItOnceDestroyed) {
    // Each pass opens a new session, so the wall destroyed in the second pass owes nothing to the
    // first. SetUp has already opened one without cheat mode, and Open replaces it.
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "standing");
        Open(true);
        Run(4);  // towers risen, walls built
        th::GhostWall* north = nullptr;
        // The wall is known by its place alone, since walls are created during play and have no
        // fixed path. A tenth of a unit is enough to tell it from the others.
        for (th::GhostWall* wall : Walls())
            if (glm::distance(wall->GetEntity().Position(), glm::vec3(0, 0, 6.47f)) < 0.1f) north = wall;
        ASSERT_NE(north, nullptr);
        ASSERT_TRUE(north->WasBuild);
        // Damage equal to the full hit points brings the wall down in one blow, before the wave is
        // called.
        if (destroyed) north->GetDamage(north->myMaxHP);
        test::PressKey(Scene(), th::Key::M);

        // Starts far north of the gap so that the first enemy to enter it sets the value. North is
        // positive z, so the smallest z is the farthest advance towards the king tower.
        float southmost = 100;  // of the enemies in the gap
        // Counts sightings, not enemies: three enemies alive for 60 frames add 180. It is needed
        // only to prove that a wave came at all.
        int seen = 0;
        for (double t = 0; t < 30; t += kFrame) {
            session->Frame(kFrame);
            std::vector<th::EnemyController*> enemies;
            Scene().FindComponents(enemies);
            for (th::EnemyController* enemy : enemies) {
                glm::vec3 p = enemy->GetEntity().Position();
                ++seen;
                // Only enemies within 2.5 units of the middle line count, so one that takes
                // another way round does not pass for one that came through the gap.
                if (std::abs(p.x) < 2.5f) southmost = std::min(southmost, p.z);
            }
        }
        ASSERT_GT(seen, 0);
        if (destroyed)
            EXPECT_LT(southmost, 5) << "through the gap";
        else
            EXPECT_GT(southmost, 6.47f + 0.5f) << "held north of the wall";
    }
}

}  // namespace
