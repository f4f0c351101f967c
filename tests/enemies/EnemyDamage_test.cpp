/*
 * Plays blows against freshly cloned enemies and checks lost hit points, the bar over the head,
 * the death clock and the handover to a ragdoll. The tests call the controller directly, with no
 * weapon or collision involved, then step the scene to see what follows later. Entities that may
 * vanish on the way are watched through references that turn null, since a plain pointer to a
 * destroyed entity would dangle.
 */
#include <gtest/gtest.h>

#include "EnemyScene.h"
#include "engine/physics/Physics.h"

namespace {

class EnemyDamageTest : public testing::Test {
protected:
    void SetUp() override { parts = test::BuildEnemyScene(scene); }

    th::EnemyController* Spawn(th::EnemyType type, glm::vec3 position = {10, 0, 10}) {
        // The kind is written into the template before cloning, so the clone starts up with it. It
        // stays there for later clones until the next call overwrites it.
        parts.enemyTemplate->GetComponent<th::EnemyController>()->enemyType = type;
        th::Entity* enemy = scene.Instantiate(*parts.enemyTemplate, position, glm::quat(1, 0, 0, 0));
        // One frame lets the clone start up; the tests rely on its hit points and its bar being in
        // place when this returns.
        scene.Frame(kDt);
        return enemy->GetComponent<th::EnemyController>();
    }

    // A bar that no longer exists counts as hidden, so this may also be asked after a killing
    // blow.
    static bool Shown(th::EnemyController* enemy) {
        return enemy->barUnit && enemy->barUnit->GetEntity().ActiveSelf();
    }

    static constexpr float kDt = 1.0f / 60;
    // Declared before the scene, so it is built first and outlives the scene.
    test::TempPrefs prefs;
    th::Scene scene;
    test::EnemyScene parts;
};

// The fill is the health left over the full health: 100 - 25 = 75 gives 0.75, and 20 - 19 = 1
// gives 0.05. A blow of 30 against 20 hit points stops at 0 and does not go to -10.
TEST_F(EnemyDamageTest, HitsTakeHitPointsDownToZeroAndShowTheShareLeft) {
    struct Case {
        th::EnemyType type;  // 20 or 100 hit points
        int hit;
        int health;
        bool dead;
        float fill;  // of a bar that shows
    } cases[] = {
        {th::EnemyType::weapon, 25, 75, false, 0.75f},
        {th::EnemyType::noWeapon, 19, 1, false, 0.05f},
        {th::EnemyType::noWeapon, 20, 0, true, 0},
        {th::EnemyType::noWeapon, 30, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit);
        th::EnemyController* enemy = Spawn(c.type);
        EXPECT_FALSE(Shown(enemy)) << "the bar starts hidden";
        enemy->GetDamage(c.hit, {1, 0, 0});
        EXPECT_EQ(enemy->enemyParams.health, c.health);
        EXPECT_EQ(enemy->isDead, c.dead);
        // A killing blow takes the bar away, so the bar is read for survivors alone.
        if (!c.dead) {
            ASSERT_TRUE(Shown(enemy));
            EXPECT_FLOAT_EQ(enemy->barUnit->MyFiller->fillAmount, c.fill);
        }
        scene.Frame(kDt);
    }
}

// With 1 s of showing, the second hit falls at 0.5 s. At 1.4 s the first hit's time would have run
// out but the second's has 0.1 s left; at 1.6 s both are over.
TEST_F(EnemyDamageTest, TheBarStaysUpForItsTimeAfterTheLastHit) {
    parts.settings->TimeUnitBarVisible = 1;
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon);
    enemy->GetDamage(10, {0, 0, 1});
    test::RunFor(scene, 0.5);
    ASSERT_TRUE(Shown(enemy));
    enemy->GetDamage(10, {0, 0, 1});
    test::RunFor(scene, 0.9);
    EXPECT_TRUE(Shown(enemy)) << "the second hit restarted the time";
    test::RunFor(scene, 0.2);
    EXPECT_FALSE(Shown(enemy));
}

TEST_F(EnemyDamageTest, TheBarStandsOnScreenAboveTheEnemy) {
    parts.follow->SetEnabled(false);  // a still camera
    th::EnemyController* enemy = Spawn(th::EnemyType::weapon, {1, 0, 4});
    enemy->GetDamage(10, {0, 0, 1});
    scene.Frame(kDt);
    th::Camera* camera = th::Camera::Main(scene);
    // The bar belongs 1.5 units above the enemy's root, projected with the same camera after the
    // same frame that placed the bar.
    glm::vec3 expected = camera->WorldToScreenPoint(enemy->GetEntity().Position() + glm::vec3(0, 1.5f, 0));
    glm::vec2 placed = enemy->barUnit->GetEntity().GetComponent<th::RectTransform>()->ScreenPosition();
    EXPECT_NEAR(placed.x, expected.x, 0.5f);
    EXPECT_NEAR(placed.y, expected.y, 0.5f);
}

TEST_F(EnemyDamageTest, LateBlowsOnADeadEnemyChangeNothing) {
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon);
    th::Ref<th::Entity> self(&enemy->GetEntity());
    enemy->GetDamage(20, {1, 0, 0});
    // Counted after the killing blow, so the first ragdoll is already included and a second one
    // would raise the number.
    const size_t roots = scene.RootCount();
    enemy->GetDamage(7, {1, 0, 0});
    enemy->GetDamage(4, {0, 0, 1});
    EXPECT_EQ(enemy->enemyParams.health, 0);
    EXPECT_EQ(scene.RootCount(), roots) << "one ragdoll only";
    scene.Frame(kDt);
    EXPECT_TRUE(self) << "the entity stays, inactive, until its time";
}

TEST_F(EnemyDamageTest, ADeathRunsOnAFixedClock) {
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon);
    th::Ref<th::Entity> self(&enemy->GetEntity());
    th::Ref<th::Entity> bar(&enemy->barUnit->GetEntity());
    th::Ref<th::Entity> fx(enemy->fxPlace.Get());
    enemy->GetDamage(25, {1, 0, 0});
    // The ragdoll is the newest root of the scene and therefore the last one.
    th::Ref<th::Entity> body(scene.Root(scene.RootCount() - 1));
    ASSERT_EQ(body->Name(), "Ragdoll");
    EXPECT_FALSE(self->ActiveSelf()) << "replaced by its ragdoll at once";
    scene.Frame(kDt);
    EXPECT_FALSE(bar) << "the bar goes with the killing blow";
    EXPECT_FALSE(fx) << "and the effect point";

    // With the frame above this is about 1.92 s after the blow, just short of the 2 s; the next
    // run of 0.2 s passes it, and the two runs of 1 s after that pass 4 s.
    test::RunFor(scene, 1.9);
    EXPECT_TRUE(self);
    std::vector<th::Collider*> colliders;
    body->GetComponentsInChildren(colliders);
    for (th::Collider* c : colliders) EXPECT_TRUE(c->IsEnabled());

    test::RunFor(scene, 0.2);
    EXPECT_FALSE(self) << "gone 2 s after the blow";
    // The collected collider pointers are valid only while the ragdoll lives, so the test must
    // stop here if it is gone.
    ASSERT_TRUE(body);
    for (th::Collider* c : colliders) EXPECT_FALSE(c->IsEnabled()) << "the body sinks through the ground";
    const float sinking = body->Child(0)->Child(0)->Position().y;
    test::RunFor(scene, 1.0);
    EXPECT_LT(body->Child(0)->Child(0)->Position().y, sinking);

    test::RunFor(scene, 1.0);
    EXPECT_FALSE(body) << "the ragdoll goes 4 s after the blow";
}

TEST_F(EnemyDamageTest, TheRagdollTakesThePoseAndIsThrownBackTowardTheAttacker) {
    parts.settings->MobPushedBackAtDeath = -10;
    parts.settings->MobKickedUpAtDeath = 5;
    th::EnemyController* enemy = Spawn(th::EnemyType::noWeapon, {3, 0, 6});
    th::Entity& self = enemy->GetEntity();
    self.SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    const glm::quat bent = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
    // This is Model > Body. The head is the body's child 0 in both trees, which is what lets its
    // changed position reach the ragdoll's head.
    self.Child(0)->Child(0)->SetLocalRotation(bent);
    self.Child(0)->Child(0)->Child(0)->SetLocalPosition({0, 0.7f, 0.1f});

    // An arrow flying east.
    th::Entity* body = enemy->ActiveRagdoll({1, 0, 0}, self.Position());
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(glm::length(body->Position() - glm::vec3(3, 0, 6)), 0, 1e-5f);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::abs(glm::dot(body->Rotation(), self.Rotation())), 1, 1e-5f);
    th::Entity* ragBody = body->Child(0)->Child(0);
    EXPECT_NEAR(std::abs(glm::dot(ragBody->LocalRotation(), bent)), 1, 1e-5f);
    EXPECT_NEAR(glm::length(ragBody->Child(0)->LocalPosition() - glm::vec3(0, 0.7f, 0.1f)), 0, 1e-5f);

    scene.Frame(0.02f);
    for (th::Entity* part : {ragBody, ragBody->Child(0)}) {
        glm::vec3 v = part->GetComponent<th::Rigidbody>()->Velocity();
        EXPECT_LT(v.x, -0.5f) << part->Name() << " thrown west, against the arrow";
        EXPECT_GT(v.y, 0.2f) << part->Name() << " and up";
    }
}

TEST_F(EnemyDamageTest, ThePoseCopyPairsChildrenByIndexOnly) {
    // reference: A > (B > D, C); part: A' > (B' > (D', E')); C and E' have no partner.
    th::Entity* a = scene.CreateEntity("A");
    th::Entity* b = scene.CreateEntity("B", a);
    th::Entity* c = scene.CreateEntity("C", a);
    th::Entity* d = scene.CreateEntity("D", b);
    th::Entity* a2 = scene.CreateEntity("A2");
    th::Entity* b2 = scene.CreateEntity("B2", a2);
    th::Entity* d2 = scene.CreateEntity("D2", b2);
    th::Entity* e2 = scene.CreateEntity("E2", b2);
    a->SetLocalPosition({1, 2, 3});
    b->SetLocalPosition({0, 1, 0});
    c->SetLocalPosition({5, 5, 5});
    d->SetLocalRotation(glm::angleAxis(1.0f, glm::vec3(0, 0, 1)));
    e2->SetLocalPosition({9, 9, 9});

    // The first argument is the source and the second is changed. The names differ on purpose: D
    // reaches D2 because both are child 0 of child 0.
    th::EnemyController::ConfigureRagdollPosition(*a, *a2);
    EXPECT_EQ(a2->LocalPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(b2->LocalPosition(), glm::vec3(0, 1, 0));
    EXPECT_NEAR(std::abs(glm::dot(d2->LocalRotation(), d->LocalRotation())), 1, 1e-6f);
    EXPECT_EQ(e2->LocalPosition(), glm::vec3(9, 9, 9)) << "a surplus child keeps its pose";
}

}  // namespace
