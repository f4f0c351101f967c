/*
 * Runs enemies frame by frame and checks whom they attack, where their agent is sent, when strikes
 * land and what their death leaves behind. The fixture stands in for a wave: it supplies a road,
 * an EnemyManager with its enemy root and final target, and a player parked out of sight. Way
 * points, towers and settings have to be in place before Spawn, because Spawn already runs the
 * enemy's first frame, in which it picks a target and may strike. Most results are read from the
 * enemy's own fields, the agent's destination and the health of the player or tower. Tests that
 * need real walking add a navigation surface themselves.
 */
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "EnemyScene.h"
#include "defence/KingTower.h"
#include "enemies/EnemyManager.h"
#include "defence/Tower.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/physics/BoxCollider.h"

namespace {

// Holds a road's way points, as a spawn point's road does.
class TestRoad : public th::Component {
    TH_COMPONENT(TestRoad)
public:
    std::vector<th::Ref<th::Entity>> points;
};

// Enemies on flat ground without a navigation mesh: their agents stay where they are put and
// report straight-line distances, so each test places enemy, player and targets by hand.
class EnemyControllerTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildEnemyScene(scene, [](test::EnemyScene& p) {
            p.enemyTemplate->AddComponent<th::NavMeshAgent>();
            // Armed enemies read this row: one strike costs 10 health and the next may start 2 s
            // later. The health values and run times in the strike tests are worked out from these
            // two numbers.
            p.settings->Params[1].damage = 10;
            p.settings->Params[1].timeReloadWeapon = 2;
        });
        // The player registers itself as Instance while the scene runs, so a frame has to pass
        // before it is looked up.
        scene.Frame(kDt);
        player = th::PlayerController::Instance.Get();
        ASSERT_NE(player, nullptr);
        road = scene.CreateEntity("Road")->AddComponent<TestRoad>();
        th::Entity* wavesRoot = scene.CreateEntity("Waves");
        waves = wavesRoot->AddComponent<th::EnemyManager>();
        waves->enemyRoot = scene.CreateEntity("Enemies", wavesRoot);
        waves->enemyTarget = scene.CreateEntity("Target", wavesRoot);
        // This is the destination expected of an enemy that has no way points or has passed its
        // last one.
        waves->enemyTarget->SetPosition({0, 0, -20});
        PutPlayer({-30, 1, -30});  // out of every enemy's sight until a test brings it
    }

    // The order of calls is the order in which the points are walked.
    th::Entity* Point(glm::vec3 at) {
        th::Entity* p = scene.CreateEntity("Point", &road->GetEntity());
        p->SetPosition(at);
        road->points.push_back(p);
        return p;
    }

    // The type is written to the template before copying, so the copy has it when it sets itself
    // up; it stays on the template until the next call. The road is handed over before the first
    // frame, so that frame can already choose a destination. When this returns, the enemy has had
    // one update.
    th::EnemyController* Spawn(th::EnemyType type, glm::vec3 position) {
        parts.enemyTemplate->GetComponent<th::EnemyController>()->enemyType = type;
        th::Entity* e = scene.Instantiate(*parts.enemyTemplate, position, glm::quat(1, 0, 0, 0));
        e->SetParent(waves->enemyRoot.Get());
        auto* enemy = e->GetComponent<th::EnemyController>();
        waves->enemies.push_back(enemy);
        enemy->SetRoad(*road, road->points);
        scene.Frame(kDt);
        return enemy;
    }

    // The tower is marked as built before it is adopted into the scene, so it counts as standing
    // from its first frame.
    th::Tower* AddTower(glm::vec3 position) {
        th::Entity* t = scene.CreateTemplateEntity("Tower");
        t->SetLocalPosition(position);
        auto* tower = t->AddComponent<th::Tower>();
        tower->WasBuild = true;
        scene.AdoptAsRoot(t);
        return tower;
    }

    // The entity and its rigid body each hold a position. Both are moved, so that neither keeps
    // the old place.
    void PutPlayer(glm::vec3 at) {
        player->GetEntity().SetPosition(at);
        player->rb->SetPosition(at);
    }

    // What the enemy last asked of its agent. This can be read even without a navigation mesh,
    // where the agent does not move.
    static glm::vec3 Goal(th::EnemyController* enemy) { return enemy->agent->Destination(); }

    static constexpr float kDt = 1.0f / 60;
    test::TempPrefs prefs;
    th::Scene scene;
    test::EnemyScene parts;
    th::PlayerController* player = nullptr;
    TestRoad* road = nullptr;
    th::EnemyManager* waves = nullptr;
};

TEST_F(EnemyControllerTest, AnEnemyWithoutWayPointsHeadsStraightForTheKingTower) {
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon, {5, 0, 5});
    EXPECT_EQ(Goal(enemy), glm::vec3(0, 0, -20));
    Point({3, 0, 3});
    th::EnemyController* onRoad = Spawn(th::EnemyType::noWeapon, {5, 0, 5});
    EXPECT_EQ(Goal(onRoad), glm::vec3(3, 0, 3));
    // Half a unit from the point is within the reach of one unit, so the point counts as passed,
    // and no other follows it.
    onRoad->GetEntity().SetPosition({3.5f, 0, 3});
    test::RunFor(scene, 0.05);
    EXPECT_EQ(Goal(onRoad), glm::vec3(0, 0, -20)) << "after its last way point";
}

TEST_F(EnemyControllerTest, AKilledEnemyLeavesTheWaveOnceAndLaterBlowsAndTheKingTowerChangeNothing) {
    th::Entity* king = scene.CreateEntity("KingTrigger");
    king->SetLayer(11);
    auto* kingTower = king->AddComponent<th::KingTower>();
    auto* box = king->AddComponent<th::BoxCollider>();
    box->isTrigger = true;
    box->center = {0, 1, 0};
    king->SetPosition({20, 0, 0});
    Point({40, 0, 0});
    th::EnemyController* first = Spawn(th::EnemyType::noWeapon, {0, 0, 0});
    th::EnemyController* second = Spawn(th::EnemyType::noWeapon, {0, 0, 4});
    th::Ref<th::Entity> self(&first->GetEntity());
    // 20 damage is enough to kill: the list shrinks to the second enemy right away.
    first->GetDamage(20, {1, 0, 0});
    ASSERT_EQ(waves->enemies.size(), 1u);
    EXPECT_EQ(waves->enemies[0], second);
    waves->enemies.push_back(first);  // were it listed again, a second removal would show
    first->GetDamage(7, {1, 0, 0});
    self->SetActive(true);  // and were its body to walk into the king tower
    self->SetPosition({20, 0, 0});
    test::RunFor(scene, 0.1);
    // The second enemy and the re-listed first one: a repeated removal would leave just one entry.
    EXPECT_EQ(waves->enemies.size(), 2u);
    EXPECT_EQ(kingTower->myCurrentHP, kingTower->myMaxHP);
}

TEST_F(EnemyControllerTest, AnArmedEnemyBornWhileThePlayerWaitsFindsItOnceItStandsAgain) {
    Point({40, 0, 0});
    player->GetEntity().SetActive(false);
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    // With the player inactive at its birth, the enemy starts without a reference and has to look
    // for the player again later.
    EXPECT_FALSE(enemy->playerController);
    test::RunFor(scene, 0.5);
    player->GetEntity().SetActive(true);
    PutPlayer({3, 1, 0});
    test::RunFor(scene, 0.05);
    EXPECT_TRUE(enemy->isAttackPlayer);
}

TEST_F(EnemyControllerTest, AnUnarmedEnemyKeepsToItsRoadBesideThePlayer) {
    Point({20, 0, 20});
    PutPlayer({0, 1, 0});
    // About 0.7 from the player, closer than the 1.5 at which armed enemies strike in other tests.
    // Without a navigation mesh it stays there for the whole 3 s.
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon, {0.5f, 0, 0.5f});
    test::RunFor(scene, 3);
    EXPECT_FALSE(enemy->isAttackTarget);
    EXPECT_EQ(Goal(enemy), glm::vec3(20, 0, 20));
    EXPECT_EQ(player->myCurrentHP, player->myMaxHP);
}

TEST_F(EnemyControllerTest, OnANavigationMeshTheEnemyWalksAtItsSpeedWithItsFeetOnTheGround) {
    scene.CreateEntity("Navigation")->AddComponent<th::NavMeshSurface>();
    // The mesh is built during this frame, so it must run before the enemy is spawned onto it.
    scene.Frame(kDt);
    ASSERT_TRUE(scene.GetSystem<th::NavMesh>().IsBuilt());
    Point({0, 0, 20});
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon, {0, 0, 0});
    test::RunFor(scene, 2);
    // The row's speed is 3 m/s: after 2 s well over 4 m, however the agent starts.
    EXPECT_GT(enemy->GetEntity().Position().z, 4.5f);
    // Measured on the animator's entity, which carries the visible model, because the enemy's own
    // origin need not be at its feet.
    EXPECT_NEAR(enemy->animator->GetEntity().Position().y, 0, 0.01f);
}

// The controller keeps its animator as a plain pointer between frames; re-setting the reference
// or destroying the animator must reach the walking requests at once.
TEST_F(EnemyControllerTest, AnimationRequestsFollowTheAnimatorReference) {
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon, {0, 0, 0});
    th::Animator* first = enemy->animator.Get();
    ASSERT_NE(first, nullptr);
    // Without a controller the animator is never in "Run", so the enemy asks for it every frame.
    first->ResetTrigger("Run");
    scene.Frame(kDt);
    EXPECT_TRUE(first->IsTriggerSet("Run"));

    // A second model beside the first, so that a request sent to the old animator can be told from
    // one sent to the new.
    th::Entity* otherModel = scene.CreateEntity("Model2", &enemy->GetEntity());
    auto* second = otherModel->AddComponent<th::Animator>();
    enemy->animator = second;
    // Cleared again so that a request still going to the old animator would show after the next
    // frame.
    first->ResetTrigger("Run");
    scene.Frame(kDt);
    EXPECT_TRUE(second->IsTriggerSet("Run")) << "the re-set reference is used";
    EXPECT_FALSE(first->IsTriggerSet("Run"));

    // Destroys the animator component and leaves its entity; the enemy's reference must then read
    // as null while it goes on updating.
    scene.Destroy(second);
    scene.Frame(kDt);
    scene.Frame(kDt);  // walks on without an animator (a stale pointer shows under ASan)
    EXPECT_EQ(enemy->animator.Get(), nullptr);
    EXPECT_FALSE(enemy->isDead);
}

// The player stands inside a block carved out of the walkable ground. Just inside, the armed
// enemy walks to the block's edge and strikes; deep inside, where no walk ends within reach, it
// does not stand at the edge for good but goes on with its road.
struct OffGroundCase {
    float blockSize;  // m; the carving reaches half of it plus the agent's radius from its centre
    // Whether the player is expected to lose health within the 8 s run.
    bool struck;
};
class EnemyOffGroundTest : public EnemyControllerTest, public testing::WithParamInterface<OffGroundCase> {};

TEST_P(EnemyOffGroundTest, AnArmedEnemyStrikesAPlayerJustOffTheWalkableGroundAndPassesOneOutOfReach) {
    scene.CreateEntity("Navigation")->AddComponent<th::NavMeshSurface>();
    th::Entity* block = scene.CreateEntity("Block");
    block->SetPosition({0, 0, 10});
    block->AddComponent<th::NavMeshObstacle>()->size = {GetParam().blockSize, 2, GetParam().blockSize};
    // Surface and block are both in the scene before this frame, so the mesh is built with the
    // hole around the player.
    scene.Frame(kDt);
    ASSERT_TRUE(scene.GetSystem<th::NavMesh>().IsBuilt());
    PutPlayer({0, 1, 10});
    // The way point lies off to the side of the block, so an enemy that gives up on the player has
    // somewhere to go.
    Point({12, 0, 10});
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 6});
    test::RunFor(scene, 8);
    EXPECT_EQ(player->myCurrentHP < player->myMaxHP, GetParam().struck);
    if (!GetParam().struck) {
        // The index goes up once the way point has been reached, which proves the enemy did not
        // stay at the block's edge.
        EXPECT_GE(enemy->curRoadPoint, 1) << "stands at (" << enemy->GetEntity().Position().x << ", "
                                          << enemy->GetEntity().Position().z << ")";
    }
}
// Size 2 puts the edge 1 m plus the agent's radius from the player, within striking reach; size 5
// puts it 2.5 m plus the radius away, too far to strike.
INSTANTIATE_TEST_SUITE_P(Blocks, EnemyOffGroundTest, testing::Values(OffGroundCase{2, true}, OffGroundCase{5, false}));

TEST_F(EnemyControllerTest, AWayPointCountsAsReachedWithinOneUnitHeightIncluded) {
    struct Case {
        glm::vec3 point;  // the enemy stands at the origin
        bool reached;
    } cases[] = {
        {{0, 0, 0.95f}, true},
        {{0, 0.8f, 0.5f}, true},     // 0.94 away
        {{0, 0.9f, 0.5f}, false},    // 1.03 away
        {{0.8f, 0, 0.7f}, false},    // 1.06 away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.y + c.point.z);
        // Each case needs a road of its own: the point under test first, then a far one that shows
        // whether the enemy moved on.
        road->points.clear();
        Point(c.point);
        Point({30, 0, 30});
        th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon, {0, 0, 0});
        // The index has already moved in Spawn's frame, but the agent gets its new destination in
        // the following one, so the goal is checked a frame later.
        EXPECT_EQ(enemy->curRoadPoint, c.reached ? 1 : 0);
        scene.Frame(kDt);
        EXPECT_EQ(Goal(enemy), c.reached ? glm::vec3(30, 0, 30) : c.point) << "heads for the next one a frame later";
        // Removed together with a frame, so the next case starts without the former enemy at the
        // origin.
        scene.Destroy(&enemy->GetEntity());
        scene.Frame(kDt);
    }
}

TEST_F(EnemyControllerTest, TheFirstStrikeOnANewTargetComesAtOnce) {
    Point({40, 0, 0});
    // 30 away is out of sight, so the reload runs down for 3 s with nobody to strike.
    PutPlayer({0, 1, 30});
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    test::RunFor(scene, 3);
    EXPECT_LT(enemy->curTimeReloadWeapon, 0) << "the reload kept falling on the road";
    PutPlayer({1.5f, 1, 0});
    // One frame has to be enough to notice the player, strike and start the reload again. The
    // reload restarts at 2 and loses at most 1/60 s, so it is still above 1.9.
    scene.Frame(kDt);
    EXPECT_TRUE(enemy->isAttackPlayer);
    EXPECT_EQ(enemy->curAnimation, "Attack");
    EXPECT_GT(enemy->curTimeReloadWeapon, 1.9f);
}

TEST_F(EnemyControllerTest, AStrikeLandsAfterSevenTenthsEvenWhenThePlayerHasWalkedAway) {
    Point({40, 0, 0});
    PutPlayer({0, 1, 20});
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    // Moved in after Spawn, so the strike begins in the next frame and its 0.7 s can be counted
    // from there.
    PutPlayer({1.5f, 1, 0});
    scene.Frame(kDt);
    ASSERT_EQ(enemy->curAnimation, "Attack");
    const int before = player->myCurrentHP;
    PutPlayer({1.5f, 1, 25});
    // At 0.6 s the blow has not landed although the target is already given up; 0.15 s more passes
    // the 0.7 s mark and costs the player 10.
    test::RunFor(scene, 0.6);
    EXPECT_FALSE(enemy->isAttackPlayer) << "given up beyond distanceLossPlayer";
    EXPECT_EQ(player->myCurrentHP, before);
    test::RunFor(scene, 0.15);
    EXPECT_EQ(player->myCurrentHP, before - 10);
}

TEST_F(EnemyControllerTest, ADeadEnemysStrikeStillLandsWithoutItsEffect) {
    Point({40, 0, 0});
    PutPlayer({0, 1, 20});
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    // Held before the death, because the effect is destroyed with the enemy's effect point and can
    // then be seen as gone through this reference.
    th::Ref<th::ParticleSystem> fx = enemy->attackFX;
    PutPlayer({1.5f, 1, 0});
    scene.Frame(kDt);
    const int before = player->myCurrentHP;
    // Kills the enemy while its strike is still under way; the blow already begun must land at 0.7
    // s all the same.
    enemy->GetDamage(1000, {1, 0, 0});
    test::RunFor(scene, 0.75);
    EXPECT_EQ(player->myCurrentHP, before - 10);
    EXPECT_FALSE(fx) << "the effect went with the dead enemy's effect point";
}

TEST_F(EnemyControllerTest, APlayerWhoDiedInReachIsStruckOnceMoreThenGivenUp) {
    parts.settings->Params[1].timeReloadWeapon = 1;
    // Regeneration would lift the health between the strikes and spoil the exact values 0 and -10.
    parts.settings->HPRegenPerSecond = 0;
    Point({40, 0, 0});
    PutPlayer({0, 1, 20});
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    // Exactly one strike's worth. The first blow starts at once and lands at 0.7 s, taking 10 to
    // 0; the second starts at about 1 s, when the target is dropped, and lands at about 1.7 s,
    // taking it to -10.
    player->myCurrentHP = 10;
    PutPlayer({1.5f, 1, 0});
    scene.Frame(kDt);
    test::RunFor(scene, 0.8);
    ASSERT_TRUE(player->PlayerDead);
    EXPECT_EQ(player->myCurrentHP, 0);
    EXPECT_TRUE(enemy->isAttackPlayer) << "still its target until the next strike";
    test::RunFor(scene, 0.3);
    EXPECT_FALSE(enemy->isAttackTarget) << "given up right after the second strike";
    EXPECT_EQ(Goal(enemy), glm::vec3(40, 0, 0));
    test::RunFor(scene, 0.7);
    EXPECT_EQ(player->myCurrentHP, -10) << "the second strike landed, no third one";
}

TEST_F(EnemyControllerTest, ATowerBroughtToZeroIsStruckOnceMore) {
    Point({40, 0, 0});
    th::Tower* tower = AddTower({3, 0, 0});
    // Lets the tower set itself up first, so that the health written next is not replaced by its
    // starting value.
    scene.Frame(kDt);
    tower->myCurrentHP = 10;
    // Spawn's own frame finds the tower and strikes it. Unlike a blow at the player, this one
    // takes effect without the 0.7 s delay: one frame later the tower is already inactive.
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    EXPECT_EQ(enemy->towerTarget, tower);
    scene.Frame(kDt);
    EXPECT_FALSE(tower->active) << "its own update cleared it after the first strike";
    test::RunFor(scene, 1.8);
    EXPECT_EQ(enemy->towerTarget, tower) << "waits for its reload beside the fallen tower";
    // About 2.1 s after the first strike the 2 s reload is over, so the enemy strikes once more,
    // drops the tower and returns to its road.
    test::RunFor(scene, 0.3);
    EXPECT_EQ(enemy->towerTarget, nullptr);
    EXPECT_FALSE(enemy->isAttackTarget);
    EXPECT_EQ(Goal(enemy), glm::vec3(40, 0, 0));
    test::RunFor(scene, 3);
    EXPECT_FALSE(enemy->isAttackTarget) << "a fallen tower is no target";
}

TEST_F(EnemyControllerTest, TheFirstTowerOfTheListWinsOverANearerOne) {
    struct Case {
        th::EnemyParams::ArmedType armed;
        int chosen;  // index of the tower, -1 none
    } cases[] = {
        {th::EnemyParams::ArmedType::All, 0},
        {th::EnemyParams::ArmedType::PlayerOnly, -1},
    };
    Point({40, 0, 0});
    // Added first and therefore first in the list, although it is 8 away and the other tower just
    // 2.
    th::Tower* far = AddTower({0, 0, 8});
    th::Tower* near = AddTower({2, 0, 0});
    std::vector<th::Tower*> towers = {far, near};
    scene.Frame(kDt);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.armed));
        // Changed before Spawn, because the target is chosen in the enemy's first frame. With
        // PlayerOnly even the tower 2 away must be ignored.
        parts.settings->Params[1].armedType = c.armed;
        th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
        EXPECT_EQ(enemy->towerTarget.Get(), c.chosen < 0 ? nullptr : towers[c.chosen]);
        if (c.chosen >= 0) {
            EXPECT_EQ(Goal(enemy), far->GetEntity().Position());
        }
        scene.Destroy(&enemy->GetEntity());
        scene.Frame(kDt);
    }
}

TEST_F(EnemyControllerTest, TouchingTheKingTowerHurtsItAndEndsTheEnemy) {
    th::Entity* king = scene.CreateTemplateEntity("King");
    king->SetLocalPosition({10, 0, 0});
    auto* kingTower = king->AddComponent<th::KingTower>();
    // The trigger is a child of the king tower's entity, so the enemy has to find the tower from
    // the part it touched.
    th::Entity* trigger = scene.CreateTemplateEntity("KingTrigger", king);
    trigger->SetLayer(11);
    auto* box = trigger->AddComponent<th::BoxCollider>();
    box->isTrigger = true;
    // Spans 9 to 11 in x, 0 to 3 in height and -1 to 1 in z, so the enemy moved to z 0.5 stands
    // inside it.
    box->size = {2, 3, 2};
    box->center = {0, 1.5f, 0};
    scene.AdoptAsRoot(king);
    parts.settings->Params[1].damageKing = 15;
    Point({40, 0, 0});
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {0, 0, 0});
    // A light hit that does not kill, made before the enemy's health bar is looked up through
    // barUnit.
    enemy->GetDamage(1, {1, 0, 0});
    th::Ref<th::Entity> self(&enemy->GetEntity());
    // The bar is an entity of its own, so its end has to be followed separately from the enemy's.
    th::Ref<th::Entity> bar(&enemy->barUnit->GetEntity());
    test::RunFor(scene, 0.1);
    // Read after the king tower has had frames to set its health, so the difference is the 15 from
    // damageKing alone.
    const int before = kingTower->myCurrentHP;
    self->SetPosition({10, 0, 0.5f});
    test::RunFor(scene, 0.1);
    EXPECT_EQ(kingTower->myCurrentHP, before - 15);
    EXPECT_FALSE(self);
    EXPECT_TRUE(waves->enemies.empty());
    EXPECT_FALSE(bar) << "the bar goes with it";
}

}  // namespace
