/*
 * Checks the camera trip that reveals a spawn point, asked for directly through ShowSpawn or by
 * the wave manager when a wave's last enemy is removed. The trip takes about 4 s: one to fly
 * there, two while the point rises with its effect, one to fly back. isShow is true for the whole
 * trip, and isActivated marks the point as revealed. The tests run the scene by these spans and
 * compare positions with those recorded before the trip.
 */
#include <gtest/gtest.h>

#include "support/WaveScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A spawn point sunk one unit below the ground, with an inactive effect beside it.
class RevealTest : public testing::Test {
protected:
    test::TempPrefs prefs;
    th::Scene scene;
    // Built from scene, and the two pointers below are read from it, so the order of these members
    // matters.
    test::WaveScene parts = test::BuildWaveScene(scene);
    th::EnemySpawn* spawn = parts.spawns[1];
    th::CameraFollow* follow = parts.game.follow;
    glm::vec3 sunk{0};

    void SetUp() override {
        th::Entity* fx = scene.CreateEntity("RevealFx");
        fx->SetPosition(spawn->GetEntity().Position() + glm::vec3(0, 0.1f, 0));
        fx->SetActive(false);
        spawn->effectShow = fx;
        spawn->offsetShow = 3;
        // The same 3 units as the drop below, so a full rise brings the point back to where it was
        // built.
        spawn->GetEntity().Translate({0, -3, 0});
        sunk = spawn->GetEntity().Position();
        // Lets the camera settle on the player, so that the start position taken by a test is one
        // it can return to.
        test::RunFor(scene, 1);
    }
    th::Entity& Camera() { return follow->GetEntity(); }
};

TEST_F(RevealTest, TheCameraFliesThereTheSpawnPointRisesWithItsEffectAndTheCameraComesBack) {
    const glm::vec3 start = Camera().Position();
    follow->ShowSpawn(spawn);
    EXPECT_TRUE(follow->isShow);
    test::RunFor(scene, 1 + kFrame);
    ExpectNear(Camera().Position(), sunk + parts.game.settings->CameraOffsetShowSpawn, 0.02f);
    EXPECT_TRUE(spawn->isActivated());
    ASSERT_NE(spawn->fxInstance, nullptr);
    EXPECT_TRUE(spawn->fxInstance->ActiveSelf());
    // The effect shown is a separate root entity, not a child of the rising point.
    EXPECT_EQ(spawn->fxInstance->Parent(), nullptr);

    test::RunFor(scene, 2);
    ExpectNear(spawn->GetEntity().Position(), sunk + glm::vec3(0, 3, 0));
    EXPECT_EQ(spawn->fxInstance, nullptr);
    EXPECT_TRUE(follow->isShow);

    test::RunFor(scene, 1);
    ExpectNear(Camera().Position(), start);
    EXPECT_FALSE(follow->isShow);
    // The follow carries on toward the player from where it stopped.
    th::PlayerController::Instance->GetEntity().Translate({5, 0, 0}, th::Space::World);
    test::RunFor(scene, 0.2);
    EXPECT_GT(Camera().Position().x, start.x + 1);
}

TEST_F(RevealTest, ASecondRequestDuringTheTripOrAfterItChangesNothing) {
    follow->ShowSpawn(spawn);
    test::RunFor(scene, 0.5);
    follow->ShowSpawn(spawn);
    test::RunFor(scene, 4);
    // A second rise would have left the point 6 units up instead of 3.
    ExpectNear(spawn->GetEntity().Position(), sunk + glm::vec3(0, 3, 0));
    EXPECT_FALSE(follow->isShow);

    follow->ShowSpawn(spawn);
    EXPECT_FALSE(follow->isShow);
    test::RunFor(scene, 4);
    ExpectNear(spawn->GetEntity().Position(), sunk + glm::vec3(0, 3, 0));
}

TEST_F(RevealTest, TheLastEnemyOfAClearedWaveRevealsItsSpawnPointAtOnceAndOnlyTheFirstTime) {
    th::EnamyWave opening = test::MakeWave(parts, 0.2f, 2);
    opening.ActivateSpawn = spawn;
    parts.waves->wave = {opening};
    // Destruction is delayed by 2 s, so the child count holds still during the loop. The bodies of
    // one call may be passed to RemoveEnemy again by the next.
    auto killAll = [&] {
        for (size_t i = 0; i < parts.enemyRoot->ChildCount(); ++i) {
            th::Entity* enemy = parts.enemyRoot->Child(i);
            parts.waves->RemoveEnemy(enemy->GetComponent<th::EnemyController>());
            scene.Destroy(enemy, 2);
        }
    };
    parts.waves->StartSpawn();
    scene.Frame(kFrame);
    killAll();  // the wave is still releasing: no reveal
    EXPECT_FALSE(follow->isShow);
    test::RunFor(scene, 0.5);
    ASSERT_FALSE(parts.waves->isStartWave);
    killAll();
    EXPECT_TRUE(follow->isShow);
    EXPECT_TRUE(parts.waves->IsWaveActive());  // the dead bodies are still under the root
    // Long enough for both the 4 s trip and the 2 s until the bodies are gone.
    test::RunFor(scene, 4.1);
    EXPECT_FALSE(parts.waves->IsWaveActive());
    EXPECT_FALSE(follow->isShow);

    // The same wave again, now with its spawn point already revealed: clearing it must leave the
    // camera alone.
    parts.waves->StartSpawn();
    test::RunFor(scene, 0.5);
    killAll();
    EXPECT_FALSE(follow->isShow);
}

}  // namespace
