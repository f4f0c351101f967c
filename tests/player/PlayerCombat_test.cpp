/*
 * Follows the player through death, the wait at the respawn point and the return. GetDamage lowers
 * the hit points at once, the next FixedUpdate notices the death, and two seconds later the
 * character stands at the respawn point, still with PlayerDead set, while the countdown refills
 * it. CombatTest builds the scene with a ragdoll, and WaitForRespawn collects the countdown texts.
 * The expected texts and end values come from a refill of 10 points per text.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "economy/Resource.h"
#include "engine/fx/CameraShake.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/SphereCollider.h"
#include "engine/tween/Tweens.h"
#include "player/PlayerCombat.h"
#include "player/PlayerController.h"
#include "support/Banner.h"
#include "support/GameScene.h"

namespace {

using th::PlayerController;

int Count(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// The game scene with the banner and a ragdoll for the player. The living model has an "Arm"
// (moved off its rest place) and a switched-off "Shield"; the ragdoll has bodies of the same
// names and a "Tail" the model lacks.
class CombatTest : public testing::Test {
protected:
    // The lambda works on the player template, so the model changes and the ragdoll are in place
    // before the player is spawned from it. SkipLoading and the short run then leave a live player
    // to fetch through Instance.
    void SetUp() override {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            p.settings->SkipLoading = true;
            th::Entity* model = p.playerTemplate->FindChild("Model");
            model->FindChild("Arm")->SetLocalPosition({0.5f, 0.3f, 0});
            scene.CreateTemplateEntity("Shield", model)->SetActive(false);
            auto* controller = p.playerTemplate->GetComponent<PlayerController>();
            controller->rootForRagdoll = model;
            controller->ragdoll = BuildRagdoll();
            if (tweak) tweak(p);
        });
        test::BuildBanner(scene);
        test::RunFor(scene, 0.1);
        player = PlayerController::Instance.Get();
        ASSERT_NE(player, nullptr);
    }

    // Puts all parts at the same local (0, 0.5, -0.5), away from the model's Arm at (0.5, 0.3, 0),
    // so a pose that was not copied shows. Mass 2 makes the expected velocities half the impulse.
    th::Entity* BuildRagdoll() {
        th::Entity* root = scene.CreateTemplateEntity("PlayerRagdoll");
        for (const char* name : {"Arm", "Shield", "Tail"}) {
            th::Entity* part = scene.CreateTemplateEntity(name, root);
            part->SetLocalPosition({0, 0.5f, -0.5f});
            part->AddComponent<th::Rigidbody>()->mass = 2;
            part->AddComponent<th::BoxCollider>()->size = glm::vec3(0.2f);
        }
        return root;
    }

    // Finds the thrown copy by name among the scene's roots. One already marked for destruction
    // counts as gone, and null means there is none. The template has the same name, so the lookup
    // relies on templates not being roots.
    th::Entity* Ragdoll() {
        for (size_t i = 0; i < scene.RootCount(); ++i)
            if (scene.Root(i)->Name() == "PlayerRagdoll" && !scene.Root(i)->IsPendingDestroy()) return scene.Root(i);
        return nullptr;
    }
    std::string Countdown() { return player->RespawnText->GetComponent<th::WorldLabel>()->text; }
    // Runs until the character is alive again (or `limit` seconds), collecting every countdown
    // text shown; `atTick(n)` runs as the countdown first shows its n-th text.
    std::vector<std::string> WaitForRespawn(double limit, const std::function<void(int)>& atTick = {}) {
        std::vector<std::string> shown;
        std::string last = Countdown();
        // A frame is 1/60 s, so a limit of 12 means at most 720 frames.
        for (int frame = 0; frame < limit * 60 && player->PlayerDead; ++frame) {
            scene.Frame(1.0f / 60);
            // Collects changes, so a text already showing at the call is left out.
            if (Countdown() != last) {
                last = Countdown();
                shown.push_back(last);
                if (atTick) atTick(static_cast<int>(shown.size()));
            }
        }
        return shown;
    }
    // Counts down with both ends included: Texts(10, 8) gives the lines for 10, 9 and 8.
    static std::vector<std::string> Texts(int from, int to) {
        std::vector<std::string> texts;
        for (int n = from; n >= to; --n) texts.push_back("Spawn in\n" + std::to_string(n) + "s");
        return texts;
    }

    test::TempPrefs prefs;
    th::Scene scene;
    test::Tweak tweak;
    test::GameScene parts;
    PlayerController* player = nullptr;
};

TEST_F(CombatTest, DeathShakesTheCameraShowsDefeatedAndThrowsARagdollInTheCharactersPose) {
    scene.GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(1, 0));
    test::RunFor(scene, 0.5);  // running along +x: the last direction
    th::Entity* model = player->rootForRagdoll.Get();
    glm::vec3 armAt = model->FindChild("Arm")->Position();
    player->GetDamage(60);
    player->GetDamage(60);  // several hits before one physics step
    player->GetDamage(60);
    // Called directly, without a frame, so that no physics runs between the throw and the checks
    // of pose and velocity below. The hit points stand at 100 - 180 = -80, yet this is one death.
    player->FixedUpdate();

    EXPECT_TRUE(player->PlayerDead);
    EXPECT_FALSE(player->GetEntity().ActiveSelf());
    EXPECT_FALSE(player->_hpBar->ActiveSelf());
    EXPECT_EQ(scene.GetSystem<th::CameraShake>().ActiveCount(), 1u);
    EXPECT_EQ(test::Banners(scene).back(), "DEFEATED!");
    th::Entity* rag = Ragdoll();
    ASSERT_NE(rag, nullptr);
    EXPECT_NEAR(glm::length(rag->Position() - player->GetEntity().Position()), 0, 1e-5f);
    th::Entity* arm = rag->FindChild("Arm");
    // Arm exists in both, so it takes the model's place. Tail has no counterpart and keeps its
    // authored offset, and Shield takes over the switched-off state.
    EXPECT_NEAR(glm::length(arm->Position() - armAt), 0, 1e-4f);
    EXPECT_NEAR(glm::length(rag->FindChild("Tail")->LocalPosition() - glm::vec3(0, 0.5f, -0.5f)), 0, 1e-5f);
    EXPECT_FALSE(rag->FindChild("Shield")->ActiveSelf());
    // Pushed back against the running direction (PlayerPushedBackAtDeath −10) and kicked up.
    glm::vec3 v = arm->GetComponent<th::Rigidbody>()->Velocity();
    EXPECT_NEAR(v.x, -10.0f / 2, 1e-3f);
    EXPECT_GT(v.y, 5.0f / 2 - 1e-3f);

    // A second later the same ragdoll is still there and the banner has not repeated, so the death
    // ran once.
    test::RunFor(scene, 1.0);
    EXPECT_EQ(Count(test::Banners(scene), "DEFEATED!"), 1);
    EXPECT_EQ(Ragdoll(), rag);
    EXPECT_FALSE(player->teleportedToRespawn);
}

TEST_F(CombatTest, TwoSecondsAfterTheDeathTheCharacterWaitsAtTheRespawnPointAndComesBackWithBattle) {
    player->GetDamage(100);
    scene.Frame(0.02f);
    ASSERT_TRUE(player->PlayerDead);
    // 0.02 + 1.9 s is just short of the two seconds; the next 0.2 s crosses them.
    test::RunFor(scene, 1.9);
    EXPECT_FALSE(player->teleportedToRespawn);
    test::RunFor(scene, 0.2);
    EXPECT_TRUE(player->teleportedToRespawn);
    EXPECT_TRUE(player->GetEntity().ActiveSelf());
    EXPECT_TRUE(player->RespawnText->ActiveSelf());
    EXPECT_EQ(Ragdoll(), nullptr);
    glm::vec3 at = player->GetEntity().Position();
    glm::vec3 spawn = parts.respawnPoint->Position();
    // Compares x and z alone; the height may differ.
    EXPECT_NEAR(glm::length(glm::vec2(at.x - spawn.x, at.z - spawn.z)), 0, 0.05f);

    // Waiting: the joystick does not move the character; the bar shows the refill.
    scene.GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(1, 0));
    std::vector<std::string> shown = WaitForRespawn(12, [&](int tick) {
        if (tick != 5) return;
        EXPECT_TRUE(player->_hpBar->ActiveSelf());
        // The fifth text is the one for 6 seconds, and by then five refills of 10 have brought the
        // bar to 50.
        EXPECT_FLOAT_EQ(player->myHPBarClass->CurrentValue, 50);
    });
    EXPECT_EQ(shown, Texts(10, 1));
    EXPECT_NEAR(player->GetEntity().Position().x, spawn.x, 0.05f);
    EXPECT_FALSE(player->PlayerDead);
    EXPECT_FALSE(player->teleportedToRespawn);
    EXPECT_FALSE(player->RespawnText->ActiveSelf());
    EXPECT_EQ(player->myCurrentHP, 100);
    EXPECT_EQ(test::Banners(scene).back(), "BATTLE!");
    test::RunFor(scene, 0.5);
    // Half a second at 3 units a second is 1.5, enough to pass the mark of 1.
    EXPECT_GT(player->GetEntity().Position().x, spawn.x + 1);  // runs again
    EXPECT_FALSE(player->_hpBar->ActiveSelf());
}

// What happens to the hit points between the death and the end of the wait shows in the
// countdown and in the hit points the character comes back with.
TEST_F(CombatTest, HitsAndHealthTicksAroundTheDeathChangeTheCountdownAndTheHitPointsAtTheEnd) {
    struct Case {
        const char* what;
        std::function<void()> kill;  // brings the death
        int hitDuringDying;
        int hitAtTick;  // hit by 25 as the countdown shows this text (0: none)
        std::vector<std::string> shown;
        int endHP;
    };
    auto plainKill = [this] {
        player->GetDamage(100);
        scene.Frame(0.02f);
    };
    auto killDuringHealthTick = [this] {
        player->GetDamage(10);
        test::RunFor(scene, 0.5);  // a health tick is running
        // 90 - 200 gives -110, but the death sets the points to 0 before the running tick adds its
        // 1 about half a second later.
        player->GetDamage(200);
        scene.Frame(0.02f);
    };
    std::vector<std::string> afterHit = Texts(10, 8);
    for (auto& s : Texts(9, 0)) afterHit.push_back(s);
    // A countdown second adds 10 points, and its text is the points missing before that refill
    // divided by 10, rounded down. A hit of 20 while dying leaves -20: 12 refills, texts 12 to 1,
    // ending at 100. A hit of 25 at the third text turns 30 into 5: texts 9 to 0, ending at 105. A
    // health tick while dying leaves 1: texts 9 to 0, ending at 101.
    const Case cases[] = {
        {"hit while dying", plainKill, 20, 0, Texts(12, 1), 100},
        {"hit while waiting", plainKill, 0, 3, afterHit, 105},
        {"health tick while dying", killDuringHealthTick, 0, 0, Texts(9, 0), 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the whole fixture for the case. parts is emptied because its pointers refer to
        // entities that Clear removed, and SetUp fetches the new player. The kill lambdas capture
        // this, so they see the new player too.
        TearDown();
        scene.Clear();
        parts = {};
        SetUp();
        const size_t bannersBefore = test::Banners(scene).size();  // the log outlives Clear
        c.kill();
        ASSERT_TRUE(player->PlayerDead);
        test::RunFor(scene, 0.5);
        player->GetDamage(c.hitDuringDying);
        // 0.5 + 1.6 s go past the two seconds of dying.
        test::RunFor(scene, 1.6);
        ASSERT_TRUE(player->teleportedToRespawn);
        std::vector<std::string> shown = WaitForRespawn(15, [&](int tick) {
            // Ticks start at 1, so a hitAtTick of 0 matches none.
            if (tick == c.hitAtTick) player->GetDamage(25);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(player->myCurrentHP, c.endHP);
        std::vector<std::string> banners = test::Banners(scene);
        // Keeps the banners this case added, so the list must hold exactly one death and one
        // return.
        banners.erase(banners.begin(), banners.begin() + bannersBefore);
        EXPECT_EQ(banners, (std::vector<std::string>{"DEFEATED!", "BATTLE!"}));
        // Above the maximum the bar stays and no health tick starts.
        test::RunFor(scene, 1.5);
        EXPECT_EQ(player->myCurrentHP, c.endHP);
        EXPECT_EQ(player->_hpBar->ActiveSelf(), c.endHP != 100);
    }
}

TEST_F(CombatTest, TheDispatcherWorksOnWhatIsInReachWhileTheCharacterWaits) {
    th::Entity* treeRoot = scene.CreateEntity("Tree");
    // One unit from the respawn point, so the character overlaps the trigger once it has been
    // moved there.
    treeRoot->SetPosition(parts.respawnPoint->Position() + glm::vec3(0, 0, 1));
    scene.CreateEntity("Model", treeRoot);
    treeRoot->AddComponent<th::Resource>();
    treeRoot->SetLayer(10);
    auto* volume = treeRoot->AddComponent<th::SphereCollider>();
    volume->isTrigger = true;
    player->GetDamage(100);
    test::RunFor(scene, 2.2);
    ASSERT_TRUE(player->teleportedToRespawn);
    test::RunFor(scene, 0.1);
    // Still dead and waiting, yet the gathering tween runs and an action is on: being dead does
    // not block the dispatcher.
    EXPECT_TRUE(player->PlayerDead);
    EXPECT_TRUE(th::GetTweens(scene).IsTweening(player->gatherID));
    EXPECT_TRUE(player->isAction);
}

}  // namespace
