/*
 * Checks how waves of enemies are released, counted and reported. A test fills the wave list, runs
 * one frame so that the scene starts up, calls StartSpawn and lets frames pass. Enemies are looked
 * at in two places: the children of the enemy root are the entities that exist, while the
 * manager's own list holds those that still count for the wave, and the two can differ. The
 * nearest-enemy tests release nothing and append to that list by hand.
 */
#include <gtest/gtest.h>

#include "economy/Coin.h"
#include "engine/input/Input.h"
#include "engine/physics/SphereCollider.h"
#include "game/DevKeys.h"
#include "support/WaveScene.h"

namespace {

using th::EnemyController;
constexpr float kFrame = 1.0f / 60;

class WavesTest : public testing::Test {
protected:
    test::TempPrefs prefs;
    th::Scene scene;

    // Runs frames until `seconds` have passed, noting the time of each release.
    std::vector<double> ReleaseTimes(const test::WaveScene& parts, double seconds) {
        std::vector<double> times;
        // Enemies already under the root are not noted; counting starts from here.
        size_t known = parts.enemyRoot->ChildCount();
        for (double t = 0; t < seconds; t += kFrame) {
            scene.Frame(kFrame);
            // The time noted is the end of the frame that brought the enemy, so a release in the
            // very first frame reads as one frame length, not 0. Several releases in one frame
            // would get the same time.
            for (; known < parts.enemyRoot->ChildCount(); ++known) times.push_back(t + kFrame);
        }
        return times;
    }
    // Every enemy under the root leaves the wave and its entity goes at the end of the frame.
    void ClearEnemies(const test::WaveScene& parts) {
        // Walking by index works because a destroyed entity stays under the root until the frame
        // below ends; the child count does not shrink during the loop.
        for (size_t i = 0; i < parts.enemyRoot->ChildCount(); ++i) {
            th::Entity* enemy = parts.enemyRoot->Child(i);
            parts.waves->RemoveEnemy(enemy->GetComponent<EnemyController>());
            scene.Destroy(enemy);
        }
        scene.Frame(kFrame);
    }
    // The spawn number and start position of each enemy under the root, in release order.
    static std::vector<std::pair<int, glm::vec3>> Released(const test::WaveScene& parts) {
        std::vector<std::pair<int, glm::vec3>> out;
        for (size_t i = 0; i < parts.enemyRoot->ChildCount(); ++i) {
            th::Entity* e = parts.enemyRoot->Child(i);
            // This reads the present position, which equals the start position as long as the
            // test's enemies stand still. The exact comparisons in the tests below depend on that.
            out.emplace_back(e->GetComponent<EnemyController>()->spawnId, e->Position());
        }
        return out;
    }
};

TEST_F(WavesTest, SpawnPointsAreNumberedInSceneOrderAndEnemiesGetTheirRoadAndNumber) {
    auto parts = test::BuildWaveScene(scene, 3, 1);
    // The arguments after the scene parts are the delay between releases, the number of enemies
    // and the spawn point for each entry, here one enemy at point 2.
    parts.waves->wave.push_back(test::MakeWave(parts, 0.1f, 1, {2}));
    scene.Frame(kFrame);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(parts.spawns[i]->spawnId, i);
    parts.waves->StartSpawn();
    scene.Frame(kFrame);
    ASSERT_EQ(parts.enemyRoot->ChildCount(), 1u);
    th::Entity* enemy = parts.enemyRoot->Child(0);
    auto* controller = enemy->GetComponent<EnemyController>();
    EXPECT_EQ(controller->spawnId, 2);
    EXPECT_EQ(controller->roadPoints.Owner(), parts.spawns[2]->road.Get());
    ASSERT_EQ(controller->roadPoints.size(), 2u);
    EXPECT_EQ(controller->roadPoints[1], parts.spawns[2]->road->points[1].Get());
    EXPECT_EQ(enemy->Position(), parts.spawns[2]->spawnPos[0]->Position());
    ASSERT_EQ(parts.waves->enemies.size(), 1u);
    EXPECT_EQ(parts.waves->enemies[0].Get(), controller);
}

// The first wave has a delay of 2 s and one enemy, the second 0.5 s and three enemies. The delay
// left by the first wave is still used before the second's first release, so that comes at 2 s and
// the others 0.5 s apart, at 2.5 and 3 s.
TEST_F(WavesTest, AWaveAfterASlowerOneWaitsThatWavesDelayForItsFirstRelease) {
    auto parts = test::BuildWaveScene(scene);
    parts.waves->wave.push_back(test::MakeWave(parts, 2, 1));
    parts.waves->wave.push_back(test::MakeWave(parts, 0.5f, 3));
    scene.Frame(kFrame);

    parts.waves->StartSpawn();
    EXPECT_TRUE(parts.waves->IsWaveActive());
    std::vector<double> first = ReleaseTimes(parts, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0], kFrame, 1e-6);  // in the first frame after the start
    // Releasing is over once the last enemy is out, but the wave counts as active until its list
    // is empty.
    EXPECT_FALSE(parts.waves->isStartWave);
    EXPECT_TRUE(parts.waves->IsWaveActive());  // its enemy is still about
    ClearEnemies(parts);
    EXPECT_FALSE(parts.waves->IsWaveActive());

    parts.waves->StartSpawn();
    std::vector<double> second = ReleaseTimes(parts, 4);
    ASSERT_EQ(second.size(), 3u);
    const double expected[] = {2, 2.5, 3};
    // A release can only happen on a frame, so it may miss the ideal time by about one frame; the
    // half frame more covers rounding.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(second[i], expected[i], 1.5 * kFrame) << "release " << i;
    // The index has wrapped round: after both waves of the list it points at the first again, as
    // the next to start.
    EXPECT_EQ(parts.waves->curWave, 0);
}

TEST_F(WavesTest, TheThirdStartOfATwoWaveListReleasesTheFirstWaveAgainEntryForEntry) {
    // With a single start position per spawn point, the turn of the positions cannot make the
    // repeated wave differ from the first.
    auto parts = test::BuildWaveScene(scene, 2, 1);
    parts.waves->wave.push_back(test::MakeWave(parts, 0.2f, 2, {1, 0}));
    parts.waves->wave.push_back(test::MakeWave(parts, 0.2f, 1, {0}));
    scene.Frame(kFrame);
    parts.waves->StartSpawn();
    test::RunFor(scene, 1);
    auto firstTime = Released(parts);
    ASSERT_EQ(firstTime.size(), 2u);
    ClearEnemies(parts);
    parts.waves->StartSpawn();
    test::RunFor(scene, 1);
    EXPECT_EQ(Released(parts).size(), 1u);
    ClearEnemies(parts);

    parts.waves->StartSpawn();
    test::RunFor(scene, 1);
    EXPECT_EQ(Released(parts), firstTime);
    EXPECT_EQ(parts.waves->curWave, 1);
}

// Three releases take a, b, a, so the next wave's enemy gets b. If the turn began anew with each
// wave, the fourth would stand at a.
TEST_F(WavesTest, ASpawnPointHandsOutItsStartPositionsInTurnAcrossWaves) {
    auto parts = test::BuildWaveScene(scene, 1, 2);
    parts.waves->wave.push_back(test::MakeWave(parts, 0.1f, 3));
    parts.waves->wave.push_back(test::MakeWave(parts, 0.1f, 1));
    scene.Frame(kFrame);
    const glm::vec3 a = parts.spawns[0]->spawnPos[0]->Position(), b = parts.spawns[0]->spawnPos[1]->Position();
    parts.waves->StartSpawn();
    test::RunFor(scene, 1);
    parts.waves->StartSpawn();
    test::RunFor(scene, 1);
    // The first wave was never cleared, so all four enemies are still under the root.
    auto released = Released(parts);
    ASSERT_EQ(released.size(), 4u);
    const glm::vec3 expected[] = {a, b, a, b};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(released[i].second, expected[i]) << "enemy " << i;
}

TEST_F(WavesTest, KeyMDuringAWaveEmptiesTheListShowsTheBannerAndTheReleaseGoesOn) {
    auto parts = test::BuildWaveScene(scene);
    parts.waves->wave.push_back(test::MakeWave(parts, 1, 3));
    scene.Frame(kFrame);
    parts.waves->StartSpawn();
    // With 1 s between them, releases fall at about 0, 1 and 2 s, so two enemies are out and one
    // is still due.
    test::RunFor(scene, 1.5);
    ASSERT_EQ(parts.waves->enemies.size(), 2u);
    th::SetDevKeysEnabled(false);  // the window without --dev: M does nothing
    test::PressKey(scene, th::Key::M);
    scene.Frame(kFrame);
    th::SetDevKeysEnabled(true);
    EXPECT_EQ(parts.waves->enemies.size(), 2u);
    test::PressKey(scene, th::Key::M);
    scene.Frame(kFrame);
    EXPECT_TRUE(parts.waves->enemies.empty());
    // One banner comes from the start of the wave, the other from the key.
    EXPECT_EQ(test::Banners(scene), (std::vector<std::string>{"INCOMING!", "INCOMING!"}));
    test::RunFor(scene, 1);
    // The key took the two earlier enemies off the list but left their entities, so three exist
    // while the list holds just the late one.
    EXPECT_EQ(parts.enemyRoot->ChildCount(), 3u);
    EXPECT_EQ(parts.waves->enemies.size(), 1u);
    EXPECT_EQ(parts.waves->curEnemy, 0);
}

TEST_F(WavesTest, CoinsLyingWhenAWaveStartsVanishAndOnesDroppedDuringItStay) {
    auto parts = test::BuildWaveScene(scene);
    parts.waves->wave.push_back(test::MakeWave(parts, 1, 3));
    auto dropCoin = [&] {
        th::Entity* root = scene.CreateEntity("Coin");
        root->SetLayer(th::kCoinLayer);
        root->SetPosition({10, 0.5f, 10});
        root->AddComponent<th::SphereCollider>()->isTrigger = true;
        return th::Ref<th::Entity>(root);
    };
    th::Ref<th::Entity> lying = dropCoin();
    // The coin component sits on a child, while the layer and the collider are on the root. The
    // references watch the root, so the whole coin has to go.
    scene.CreateEntity("Spin", lying.Get())->AddComponent<th::Coin>();
    test::RunFor(scene, 0.1);
    parts.waves->StartSpawn();
    // No frame has run since StartSpawn, so the coins to remove must be settled within that call;
    // this one comes too late for it.
    th::Ref<th::Entity> dropped = dropCoin();
    scene.CreateEntity("Spin", dropped.Get())->AddComponent<th::Coin>();
    test::RunFor(scene, 1.5);
    EXPECT_EQ(lying, nullptr);
    ASSERT_NE(dropped, nullptr);
    parts.waves->StartSpawn();
    test::RunFor(scene, 1.5);
    EXPECT_EQ(dropped, nullptr);
}

class NearestEnemyTest : public WavesTest {
protected:
    // The scene belongs to the base class and is therefore ready when this initializer uses it.
    test::WaveScene parts = test::BuildWaveScene(scene, 1, 1);
    glm::vec3 player{0};

    void SetUp() override {
        scene.Frame(kFrame);
        player = th::PlayerController::Instance->GetEntity().Position();
    }
    // An enemy of spawn number id at this offset from the player, appended to the list.
    void Add(int id, glm::vec3 offset) {
        th::Entity* e = scene.CreateEntity("Enemy", parts.enemyRoot);
        e->SetPosition(player + offset);
        auto* controller = e->AddComponent<EnemyController>();
        controller->spawnId = id;
        // The tests query the list without running a frame after this, so these bare controllers,
        // which have no model or road, are never started.
        parts.waves->enemies.push_back(controller);
    }
};

// Spawn number 0 offers distances 5 and 6, number 3 offers 9 and 4. Number 2 has no enemy and
// leaves no gap, so an index into the result is not a spawn number.
TEST_F(NearestEnemyTest, OnePositionPerSpawnNumberInAscendingOrderTheNearestOfEach) {
    Add(3, {9, 0, 0});
    Add(0, {5, 0, 0});
    Add(3, {0, 0, -4});
    Add(0, {0, 0, 6});
    Add(1, {0, 0, 30});
    const auto& near = parts.waves->GetNearEnemyPos();
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(near[0], player + glm::vec3(5, 0, 0));
    EXPECT_EQ(near[1], player + glm::vec3(0, 0, 30));
    EXPECT_EQ(near[2], player + glm::vec3(0, 0, -4));
}

// All three stand 5 units away; a later enemy must be strictly nearer to replace an earlier one.
TEST_F(NearestEnemyTest, ATieKeepsTheEnemyReleasedFirst) {
    Add(0, {0, 0, 5});
    Add(0, {5, 0, 0});
    Add(0, {-5, 0, 0});
    const auto& near = parts.waves->GetNearEnemyPos();
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0], player + glm::vec3(0, 0, 5));
}

TEST_F(NearestEnemyTest, SpawnNumbersFromTwentyOnAreNeverReported) {
    // Adding from 24 downwards puts the numbers to be left out first in the list, so the limit is
    // shown to go by spawn number and not by arrival.
    for (int id = 24; id >= 0; --id) Add(id, {float(id), 0, 1});
    const auto& near = parts.waves->GetNearEnemyPos();
    ASSERT_EQ(near.size(), 20u);
    for (int id = 0; id < 20; ++id) EXPECT_EQ(near[id], player + glm::vec3(float(id), 0, 1));
}

TEST_F(NearestEnemyTest, EnemiesThatLeftTheWaveAreNotReported) {
    Add(0, {1, 0, 0});
    Add(0, {2, 0, 0});
    // The removed enemy was the nearer one and its entity still stands there, so the answer must
    // come from the list.
    parts.waves->RemoveEnemy(parts.waves->enemies[0].Get());
    const auto& near = parts.waves->GetNearEnemyPos();
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0], player + glm::vec3(2, 0, 0));
    // Starting a wave empties the list at once, before any frame, and the enemy at distance 2 is
    // no longer reported.
    parts.waves->StartSpawn();
    EXPECT_TRUE(parts.waves->GetNearEnemyPos().empty());
}

}  // namespace
