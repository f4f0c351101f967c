#include <set>

#include <gtest/gtest.h>

#include "engine/tween/Tweens.h"
#include "TowerScene.h"

namespace {

// A built tower at (0, 0, 8) with a range of 5 around its radar, a king tower at the origin, and
// unarmed enemies of 20 hit points; the first row's arrows (every 1 s, 18 units/s) deal 4.
class TowerShootingTest : public test::TowerSceneTest {
protected:
    void SetUp() override {
        BuildScene();
        tower = AddTower("Tower", {0, 0, 8});
        Adopt();
        Stand(*tower);
    }

    th::AimRadar& Radar() { return *tower->MyAimRadar->GetComponent<th::AimRadar>(); }

    th::Tower* tower = nullptr;
};

TEST_F(TowerShootingTest, TheEnemyNearerToTheKingIsChosenAndReplacedOnceItLeaves) {
    th::EnemyController* far = SpawnEnemy({2, 0, 11});   // about 11 from the king
    th::EnemyController* near = SpawnEnemy({0, 0, 5});   // 5 from the king
    test::RunFor(scene, 0.1);
    EXPECT_EQ(Radar().ClosestEnemyToKing.Get(), &near->GetEntity());

    near->GetEntity().SetPosition({0, 0, -30});
    test::RunFor(scene, 0.1);
    EXPECT_EQ(Radar().ClosestEnemyToKing.Get(), &far->GetEntity());

    far->GetEntity().SetPosition({30, 0, 30});
    test::RunFor(scene, 0.1);
    EXPECT_EQ(Radar().ClosestEnemyToKing.Get(), &far->GetEntity()) << "an empty range keeps the last choice";
}

TEST_F(TowerShootingTest, DistancesCountFromTheWaveManagersTargetPoint) {
    th::EnemyController* south = SpawnEnemy({0, 0, 5});
    th::EnemyController* north = SpawnEnemy({0, 0, 11});
    test::RunFor(scene, 0.1);
    EXPECT_EQ(Radar().ClosestEnemyToKing.Get(), &south->GetEntity());
    kingGoal->SetPosition({0, 0, 20});
    test::RunFor(scene, 0.1);
    EXPECT_EQ(Radar().ClosestEnemyToKing.Get(), &north->GetEntity());
}

TEST_F(TowerShootingTest, OneArrowPerIntervalCurvesAfterItsTargetAndHits) {
    th::EnemyController* enemy = SpawnEnemy({3, 0, 8});
    test::RunFor(scene, 0.9);
    EXPECT_TRUE(Arrows().empty()) << "the first arrow leaves a full interval after the first report";
    test::RunFor(scene, 0.15);
    ASSERT_EQ(Arrows().size(), 1u);
    th::Arrow* arrow = Arrows()[0];
    EXPECT_EQ(arrow->myTarget.Get(), enemy->Head.Get());
    EXPECT_EQ(arrow->targetEnemy.Get(), enemy);
    EXPECT_EQ(arrow->GetEntity().Parent(), &tower->GetEntity());

    // The enemy steps aside while the arrow flies: it follows and still hits.
    enemy->GetEntity().SetPosition({1, 0, 10});
    test::RunFor(scene, 0.4);
    EXPECT_EQ(enemy->enemyParams.health, 16);
    EXPECT_TRUE(Arrows().empty());
    EXPECT_EQ(HitEffects(), 1u);

    test::RunFor(scene, 1.0);
    EXPECT_EQ(enemy->enemyParams.health, 12) << "the next interval's arrow";
}

// A tower shoots the arrows back from their flight again, switched off in between, and plays
// its kept hit effects again once their particles have died; a kept arrow of a lower level is
// never shot again.
TEST_F(TowerShootingTest, ATowerShootsItsArrowsAgainAndReplaysItsEndedHitEffects) {
    auto* effect = parts.settings->WeaponHitFX->GetComponent<th::ParticleSystem>();
    effect->duration = 0.2f;
    effect->lifetime = 1.5f;  // busy for 1.5 s after each hit, while hits come a second apart
    th::EnemyController* enemy = SpawnEnemy({3, 0, 8});
    scene.Frame(kDt);
    enemy->enemyParams.health = 1000;  // after its start, which takes its kind's
    std::set<th::Entity*> flown;
    for (int frame = 0; frame < 60 * 4.5; ++frame) {
        scene.Frame(kDt);
        for (th::Arrow* arrow : Arrows()) flown.insert(&arrow->GetEntity());
    }
    EXPECT_EQ(1000 - enemy->enemyParams.health, 4 * 4) << "four hits";
    EXPECT_EQ(flown.size(), 1u) << "one arrow, shot again and again";
    ASSERT_EQ(tower->quiver.size(), 1u);
    EXPECT_FALSE(tower->quiver[0]->ActiveSelf());
    EXPECT_EQ(tower->hitEffects.size(), 2u) << "each effect played again once it ended";
    EXPECT_EQ(HitEffects(), 2u);

    th::Ref<th::Entity> levelOne = tower->quiver[0];
    tower->Upgrade(50);
    test::RunFor(scene, 2 * parts.settings->towerUpgradeScaleTime + 0.8 + 0.5);
    EXPECT_FALSE(levelOne) << "the lower level's arrow is gone";
    ASSERT_EQ(tower->quiver.size(), 1u);
    EXPECT_EQ(tower->quiver[0]->GetComponent<th::Arrow>()->level, 1);
}

TEST_F(TowerShootingTest, AnArrowPassesThroughWhatIsNotAnEnemy) {
    th::Entity* fence = scene.CreateEntity("Fence");
    fence->SetPosition({1.5f, 1, 8});
    fence->AddComponent<th::BoxCollider>()->size = {0.2f, 6, 3};
    th::Entity* ball = scene.CreateEntity("Ball");
    ball->SetPosition({2.2f, 2.6f, 8});
    ball->AddComponent<th::Rigidbody>()->useGravity = false;
    ball->AddComponent<th::SphereCollider>()->radius = 0.4f;
    th::EnemyController* enemy = SpawnEnemy({3, 0, 8});
    test::RunFor(scene, 1.5);
    EXPECT_EQ(enemy->enemyParams.health, 16);
    EXPECT_NEAR(glm::distance(ball->Position(), glm::vec3(2.2f, 2.6f, 8)), 0, 1e-3) << "not shoved";
}

TEST_F(TowerShootingTest, AnArrowWithoutItsTargetVanishesWithoutAHit) {
    struct Case {
        const char* name;
        double at;  // seconds after the first report
        bool kill;  // the enemy dies (true) or its entity goes (false)
    } cases[] = {
        {"the target dies in flight", 1.05, true},
        {"the target goes during the timer", 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::EnemyController* enemy = SpawnEnemy({4, 0, 8});
        scene.Frame(kDt);
        test::RunFor(scene, c.at);
        if (c.kill) {
            ASSERT_EQ(Arrows().size(), 1u);
            enemy->GetDamage(100, {1, 0, 0});
        } else {
            scene.Destroy(&enemy->GetEntity());
        }
        test::RunFor(scene, 1.0);
        EXPECT_TRUE(Arrows().empty());
        EXPECT_EQ(HitEffects(), 0u);
        test::RunFor(scene, 2.5);  // the dead enemy's entity goes
    }
}

TEST_F(TowerShootingTest, AModelChangeHoldsNewShotsButNotTheOneTimed) {
    const float change = 2 * parts.settings->towerUpgradeScaleTime;
    th::EnemyController* enemy = SpawnEnemy({3, 0, 8});
    enemy->enemyParams.health = 1000;
    test::RunFor(scene, 0.5);
    tower->Upgrade(50);
    test::RunFor(scene, 0.6);
    EXPECT_EQ(Arrows().size(), 1u) << "the timer started before the change releases its arrow";
    test::RunFor(scene, 0.5);
    int hitsDuringChange = 1000 - enemy->enemyParams.health;
    test::RunFor(scene, change - 1.5);
    EXPECT_EQ(1000 - enemy->enemyParams.health, hitsDuringChange) << "no shot while the model changes";
    EXPECT_FALSE(th::GetTweens(scene).IsTweening(tower->shootID));

    test::RunFor(scene, 0.2 + 0.8 + 0.4);  // the change ends, then the level-1 interval and a flight
    EXPECT_EQ(1000 - enemy->enemyParams.health, hitsDuringChange + 6) << "shooting resumes at level 1's damage";
}

TEST_F(TowerShootingTest, ADestroyedTowerShootsAgainOnlyOnceRepairedToFull) {
    tower->GetDamage(100);
    scene.Frame(kDt);
    th::EnemyController* enemy = SpawnEnemy({3, 0, 8});
    tower->Repair(99);
    test::RunFor(scene, 2);
    EXPECT_EQ(enemy->enemyParams.health, 20);
    tower->Repair(1);
    test::RunFor(scene, 1.5);
    EXPECT_EQ(enemy->enemyParams.health, 16);
}

}  // namespace
