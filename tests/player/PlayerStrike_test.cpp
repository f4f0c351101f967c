/*
 * Checks the axe strike: whom it hits, when the damage lands, how the reload timer holds off the
 * next one, and what happens over a mining swing, at a vanished enemy or after a death. Touch
 * reports an enemy's collider to the player, and Steps moves the scene on in frames of 0.02 s, so
 * delays can be counted in steps. A strike sets the action and the reload timer at once but takes
 * health later, so a test calls Touch, then Steps, then reads Health.
 */
#include <gtest/gtest.h>

#include "economy/Resource.h"
#include "enemies/EnemyScene.h"
#include "engine/physics/SphereCollider.h"
#include "engine/tween/Tweens.h"
#include "player/PlayerController.h"
#include "player/PlayerMineCallback.h"

namespace {

using th::EnemyController;
using th::PlayerController;

// The game scene with unarmed soldiers (20 hit points) standing out of the way. Overlaps are
// handed to the dispatcher directly, as PlayerTrigger does once per physics step.
class StrikeTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildEnemyScene(scene, [](test::EnemyScene& p) { p.settings->SkipLoading = true; });
        // Changed on the template before the first Spawn, as the soldiers are instantiated from
        // it.
        parts.enemyTemplate->GetComponent<EnemyController>()->enemyType = th::EnemyType::noWeapon;
        first = Spawn({10, 0, 10});
        second = Spawn({-10, 0, 10});
        test::RunFor(scene, 0.1);
        player = PlayerController::Instance.Get();
        ASSERT_NE(player, nullptr);
    }

    EnemyController* Spawn(glm::vec3 at) {
        th::Entity* enemy = scene.Instantiate(*parts.enemyTemplate, at, glm::quat(1, 0, 0, 0));
        return enemy->GetComponent<EnemyController>();
    }
    void Touch(EnemyController* enemy) { player->OnTriggerActive(*enemy->GetEntity().GetComponent<th::Collider>()); }
    int Health(EnemyController* enemy) { return enemy->enemyParams.health; }
    // Physics steps of the scene (the reload timer runs in them), frames of one step each.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) scene.Frame(0.02f);
    }

    test::TempPrefs prefs;
    th::Scene scene;
    test::EnemyScene parts;
    PlayerController* player = nullptr;
    EnemyController* first = nullptr;
    EnemyController* second = nullptr;
};

TEST_F(StrikeTest, TheAxeHitsTheFirstEnemyReportedAfterTwoFifthsOfTheRateAndReloadsForTheRate) {
    Touch(first);
    Touch(second);  // the same step: held off by the reload timer
    EXPECT_TRUE(player->isAction);
    EXPECT_FLOAT_EQ(player->timeAction, 0.5f);
    EXPECT_FLOAT_EQ(player->timeReloadWeapon, 0.5f);
    EXPECT_EQ(player->curAnimation, "attack");
    EXPECT_TRUE(player->animator->IsTriggerSet("attack"));

    // The hit is due at 0.5 * 2 / 5 = 0.2 s. Looking at 0.18 s and again at 0.22 s keeps the check
    // off the exact boundary, where rounding could decide.
    Steps(9);  // 0.18 s
    EXPECT_EQ(Health(first), 20);
    Steps(2);
    EXPECT_EQ(Health(first), 13);  // PlayerAxeDamage 7
    EXPECT_EQ(Health(second), 20);

    // Still reloading: nothing starts until the timer has run down 0.5 s.
    Steps(12);
    // 23 steps, or 0.46 s, after the first strike: too early, and this touch is not remembered for
    // later.
    Touch(second);
    Steps(3);
    EXPECT_EQ(Health(second), 20);
    // 26 steps, or 0.52 s, have passed, so the axe is ready; the 11 steps that follow cover the
    // 0.2 s to the hit.
    Touch(second);
    Steps(11);
    EXPECT_EQ(Health(second), 13);
}

TEST_F(StrikeTest, NoStrikeAtALayer13ColliderWithoutAnEnemyAndNoHitOnAnEnemyGoneMeanwhile) {
    th::Entity* stray = scene.CreateEntity("Stray");
    stray->SetLayer(13);
    auto* volume = stray->AddComponent<th::SphereCollider>();
    volume->isTrigger = true;
    player->OnTriggerActive(*volume);
    EXPECT_FALSE(player->isAction);
    // A timer at or below zero means ready: a collider without an enemy costs no reload.
    EXPECT_LE(player->timeReloadWeapon, 0);

    Touch(first);
    // Destroyed within the 0.2 s between the touch and the hit. The other soldier's health shows
    // that the blow does not pass on to him.
    scene.Destroy(&first->GetEntity());
    Steps(20);  // the hit's time passes with the enemy gone: it is dropped
    EXPECT_EQ(Health(second), 20);
}

TEST_F(StrikeTest, AStrikeForcesAttackOverAMiningSwingWhoseListenerStaysInTheRelay) {
    th::Entity* treeRoot = scene.CreateEntity("Tree");
    treeRoot->SetPosition({20, 0, 0});
    scene.CreateEntity("Model", treeRoot);
    treeRoot->AddComponent<th::Resource>();
    treeRoot->SetLayer(10);
    auto* tree = treeRoot->AddComponent<th::SphereCollider>();
    tree->isTrigger = true;
    player->OnTriggerActive(*tree);
    const int swing = player->gatherID;
    ASSERT_TRUE(th::GetTweens(scene).IsTweening(swing));
    ASSERT_EQ(player->playerMineCallback->onCallback->size(), 1u);

    Touch(first);
    EXPECT_EQ(player->curAnimation, "attack");
    EXPECT_TRUE(player->animator->IsTriggerSet("attack"));
    EXPECT_FLOAT_EQ(player->timeAction, 0.5f);
    // The strike replaces the animation and timeAction but leaves the swing's tween id and its
    // listener, which still waits for a mining hit event.
    EXPECT_EQ(player->gatherID, swing);
    EXPECT_EQ(player->playerMineCallback->onCallback->size(), 1u);
    Steps(11);
    EXPECT_EQ(Health(first), 13);
}

TEST_F(StrikeTest, WhileWaitingToRespawnTheAxeStrikesOnlyIfItHadReloadedBeforeTheDeath) {
    for (bool reloaded : {true, false}) {
        SCOPED_TRACE(reloaded ? "reloaded" : "reloading");
        // Negative means reloaded. The 0.3 s would run out during the 2.2 s below if the timer ran
        // while the player is dead, so the second pass also shows that it stands still.
        player->timeReloadWeapon = reloaded ? -0.1f : 0.3f;
        player->GetDamage(1000);
        Steps(1);
        test::RunFor(scene, 2.2);
        ASSERT_TRUE(player->teleportedToRespawn);
        // Read afresh in each pass, as the first pass has already taken 7 from the same soldier.
        int before = Health(second);
        Touch(second);
        Steps(11);
        EXPECT_EQ(Health(second), reloaded ? before - 7 : before);
        test::RunFor(scene, 10);  // the wait ends
        ASSERT_FALSE(player->PlayerDead);
        Steps(30);
    }
}

}  // namespace
