/*
 * Tests the player's movement, animation requests, hit points and timers in a full game scene.
 * Joystick sets the scripted input, and then a test either calls Step, which runs the controller's
 * FixedUpdate alone and gives exact velocities, or lets RunFor and Scene::Frame advance physics,
 * tweens and animation as well. SetUp has already spawned the player, so whatever a test changes
 * acts on a living character. The fixed step is 0.02 s, and the worked numbers build on it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/tween/Tweens.h"
#include "player/PlayerController.h"
#include "support/GameScene.h"

namespace {

using th::PlayerController;
constexpr float kFrame = 1.0f / 60;

class PlayerTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildGameScene(scene, [this](test::GameScene& p) {
            if (tweak) tweak(p);
        });
        test::RunFor(scene, 0.1);  // the player is spawned, started and standing
        player = PlayerController::Instance.Get();
        ASSERT_NE(player, nullptr);
    }
    void Joystick(glm::vec2 axes) { scene.GetSystem<th::Input>().SetScriptedJoystick(axes); }
    void Step() { player->FixedUpdate(); }  // one physics step of the controller alone

    test::TempPrefs prefs;
    th::Scene scene;
    test::Tweak tweak;
    test::GameScene parts;
    PlayerController* player = nullptr;
};

TEST_F(PlayerTest, SetUpFindsItsPartsAndStartsWithFullHitPointsAndAHiddenBar) {
    EXPECT_EQ(player->joystick.Get(), parts.joystick);
    EXPECT_EQ(player->rb.Get(), player->GetEntity().GetComponent<th::Rigidbody>());
    ASSERT_NE(player->PlayerWeaponFXPoint, nullptr);
    EXPECT_EQ(player->PlayerWeaponFXPoint->Name(), "FXPoint");
    EXPECT_EQ(player->respawnPoint.Get(), parts.respawnPoint);
    EXPECT_EQ(player->myMaxHP, 100);
    EXPECT_EQ(player->myCurrentHP, 100);
    ASSERT_NE(player->_hpBar, nullptr);
    EXPECT_EQ(player->_hpBar->Parent(), parts.ui->HUDRoot.Get());
    EXPECT_FALSE(player->_hpBar->ActiveSelf());
    EXPECT_FLOAT_EQ(player->myHPBarClass->MaxValue, 100);
}

TEST_F(PlayerTest, FullDeflectionGivesThreeUnitsPerSecondAndAVerticalVelocityOfMinusOneAndAHalf) {
    Joystick({1, 0});
    Step();
    glm::vec3 v = player->rb->Velocity();
    EXPECT_NEAR(v.x, 3.0f, 1e-5f);  // 150 × 0.02
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    // The standing body has no vertical speed yet, so this is 0 - 1.5.
    EXPECT_NEAR(v.y, -1.5f, 1e-6f);
    EXPECT_TRUE(player->isMoving);

    Joystick({0.6f, 0.6f});  // diagonal input keeps the length the joystick reports
    Step();
    v = player->rb->Velocity();
    // The length of (0.6, 0.6) is √0.72, about 0.849, which gives about 2.55 units a second; a
    // normalized direction would give 3.
    EXPECT_NEAR(glm::length(glm::vec2(v.x, v.z)), 3.0f * std::sqrt(0.72f), 1e-4f);
}

TEST_F(PlayerTest, RunningForASecondCoversAboutThreeUnits) {
    float startX = player->GetEntity().Position().x;
    Joystick({1, 0});
    test::RunFor(scene, 1.0);
    EXPECT_NEAR(player->GetEntity().Position().x - startX, 3.0f, 0.25f);
}

TEST_F(PlayerTest, ReleasingTheJoystickKeepsTheVerticalVelocityAndTheSpeedParameter) {
    Joystick({0.5f, 0});
    Step();
    float speed = player->animator->GetFloat("speed");
    EXPECT_NEAR(speed, 0.5f, 1e-6f);
    Joystick({0, 0});
    // Gives the body a sideways and a falling velocity, so that the step has something to clear
    // and something to keep: x and z go to 0, y becomes -0.7 - 1.5 = -2.2.
    player->rb->SetVelocity({2, -0.7f, 1});
    Step();
    glm::vec3 v = player->rb->Velocity();
    EXPECT_NEAR(v.x, 0, 1e-6f);
    EXPECT_NEAR(v.z, 0, 1e-6f);
    EXPECT_NEAR(v.y, -0.7f - 1.5f, 1e-5f);
    // tmpVec holds the fall speed from before the 1.5 is taken off.
    EXPECT_NEAR(player->tmpVec.y, -0.7f, 1e-5f);
    EXPECT_FALSE(player->isMoving);
    // A released stick does not write the parameter, so the 0.5 of the earlier step stays.
    EXPECT_FLOAT_EQ(player->animator->GetFloat("speed"), speed);
}

TEST_F(PlayerTest, OutsidePlayTheCharacterStandsButStillReadsTheJoystickAndLogsItsLine) {
    std::vector<std::string> lines;
    // The sink captures the local lines, so it has to be removed before the test ends.
    int sink = th::Log::AddSink([&](th::LogLevel level, std::string_view text) {
        if (level == th::LogLevel::Debug && text.starts_with("dir: ")) lines.emplace_back(text);
    });
    // Outside play the velocity and the run animation stop, but the stick is still turned into
    // direction and isMoving.
    parts.manager->_mode = th::GameManager::GameMode::loading;
    Joystick({1, 0});
    Step();
    th::Log::RemoveSink(sink);
    glm::vec3 v = player->rb->Velocity();
    EXPECT_NEAR(v.x, 0, 1e-6f);
    EXPECT_EQ(player->direction, glm::vec3(1, 0, 0));
    EXPECT_TRUE(player->isMoving);
    EXPECT_EQ(player->curAnimation, "idle");
    ASSERT_EQ(lines.size(), 1u);
    // Cuts off the velocity part and compares the rest in full, two decimals included.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(", vel: ")), "dir: (1.00, 0.00, 0.00), mv: true, pl: false");
}

TEST_F(PlayerTest, RunIsRequestedOnceWhileItPlaysAndAgainWhenAnotherAnimationWasAsked) {
    Joystick({1, 0});
    // Half a second lets the animator use up the trigger and arrive in the run state; otherwise
    // the check below could still see the first request.
    test::RunFor(scene, 0.5);
    ASSERT_EQ(player->animator->CurrentStateName(), "run");
    Step();
    EXPECT_FALSE(player->animator->IsTriggerSet("run"));

    player->curAnimation = "hit";  // as a forced request leaves it
    // curAnimation decides, not the animator: that one is still in run, yet the differing name
    // makes the controller ask again.
    Step();
    EXPECT_TRUE(player->animator->IsTriggerSet("run"));
    EXPECT_EQ(player->curAnimation, "run");
}

TEST_F(PlayerTest, TheCharacterTurnsTowardTheJoystickAtItsRotationSpeed) {
    // Forward starts along +z; full right deflection turns it by at most 15 × 0.02 rad a step.
    Joystick({1, 0});
    Step();
    scene.Frame(kFrame);  // the body's rotation reaches the entity
    glm::vec3 forward = player->GetEntity().Forward();
    // Rounding can push a component of a unit vector past 1, where acos gives NaN.
    float angle = std::acos(std::clamp(forward.z, -1.0f, 1.0f));
    EXPECT_GT(angle, 0.05f);
    EXPECT_LE(angle, 0.3f * 3 + 1e-3f);  // a frame holds at most a few steps
    // A quarter turn of 1.57 rad needs at least 6 steps of 0.3 rad; a second holds 50.
    test::RunFor(scene, 1.0);
    forward = player->GetEntity().Forward();
    EXPECT_NEAR(forward.x, 1.0f, 1e-3f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-3f);
}

// Reversing the stick turns the character flat about world up, whichever axis it runs along:
// it never pitches over or lifts on the way round.
TEST_F(PlayerTest, AReversedStickTurnsTheCharacterFlatAboutWorldUp) {
    // For an exact half turn, any axis at right angles to the facing is equally short, so a
    // shortest-path rotation alone does not settle on world up. The inputs have length 1, which
    // lets forward be compared with them directly.
    const struct {
        glm::vec2 from, to;
    } cases[] = {{{1, 0}, {-1, 0}}, {{-1, 0}, {1, 0}}, {{0, 1}, {0, -1}}, {{0.6f, 0.8f}, {-0.6f, -0.8f}}};
    for (const auto& c : cases) {
        Joystick(c.from);
        test::RunFor(scene, 1.0);
        float height = player->GetEntity().Position().y;
        Joystick(c.to);
        float lowestUp = 1, highest = height;
        // 30 frames are 0.5 s or about 25 steps, more than the 11 that a half turn of 3.14 rad
        // needs at 0.3 rad a step.
        for (int i = 0; i < 30; ++i) {
            scene.Frame(kFrame);
            lowestUp = std::min(lowestUp, player->GetEntity().Up().y);
            highest = std::max(highest, player->GetEntity().Position().y);
        }
        glm::vec3 forward = player->GetEntity().Forward();
        // Up().y is the cosine of the tilt, so 0.999 allows less than 3 degrees.
        EXPECT_GT(lowestUp, 0.999f) << c.to.x << "," << c.to.y;
        EXPECT_LT(highest - height, 0.02f) << c.to.x << "," << c.to.y;
        EXPECT_NEAR(forward.x, c.to.x, 1e-3f) << c.to.x << "," << c.to.y;
        EXPECT_NEAR(forward.z, c.to.y, 1e-3f) << c.to.x << "," << c.to.y;
    }
}

TEST_F(PlayerTest, TheBagGrowsWithWoodAndStoneButNotWithGold) {
    // Both checks fit 1 + (wood + stone) / 500: 250 gives 1.5, and 450 + 50 gives 2. Counting the
    // gold would make the first one 3.5.
    parts.manager->CurrentWood = 200;
    parts.manager->CurrentStone = 50;
    parts.manager->CurrentGold = 1000;
    Step();
    EXPECT_NEAR(player->MyBag->LocalScale().x, 1.5f, 1e-5f);
    EXPECT_NEAR(player->MyBag->LocalScale().z, 1.5f, 1e-5f);
    parts.manager->CurrentWood = 450;
    Step();
    EXPECT_NEAR(player->MyBag->LocalScale().y, 2.0f, 1e-5f);
}

TEST_F(PlayerTest, HitPointsComeBackOneASecondAndTheBarShowsWhileTheyAreMissing) {
    player->GetDamage(17);
    // The step updates the bar; the first point comes back about a second after the hit.
    Step();
    EXPECT_EQ(player->myCurrentHP, 83);
    EXPECT_TRUE(player->_hpBar->ActiveSelf());
    EXPECT_FLOAT_EQ(player->myHPBarClass->CurrentValue, 83);
    test::RunFor(scene, 0.9);
    EXPECT_EQ(player->myCurrentHP, 83);
    test::RunFor(scene, 0.2);
    EXPECT_EQ(player->myCurrentHP, 84);
    // From 84 it takes 16 more ticks, so 17 s leaves one to spare.
    test::RunFor(scene, 17);
    EXPECT_EQ(player->myCurrentHP, 100);
    EXPECT_FALSE(player->_hpBar->ActiveSelf());
}

TEST_F(PlayerTest, RegenerationCanOvershootAndThenNoFurtherTickStarts) {
    parts.settings->HPRegenPerSecond = 3;
    // 99 + 3 is not cut to 100. The bar then stays visible, because it hides at exactly the
    // maximum and not above it.
    player->myCurrentHP = 99;
    test::RunFor(scene, 1.1);
    EXPECT_EQ(player->myCurrentHP, 102);
    test::RunFor(scene, 2.0);
    EXPECT_EQ(player->myCurrentHP, 102);
    EXPECT_FALSE(th::GetTweens(scene).IsTweening(player->regenID));
    EXPECT_TRUE(player->_hpBar->ActiveSelf());
}

TEST_F(PlayerTest, KeypadMinusHurtsTheCharacterOncePerPressWhateverTheFrameLength) {
    // With a step of 0.02 s, a frame of 0.01 s may hold no physics step and one of 0.05 s two or
    // three. The press must neither get lost nor count twice. The nine frames last 0.23 s
    // together, too short for a health tick to add a point.
    for (float dt : {1.0f / 60, 0.01f, 0.05f}) {
        int before = player->myCurrentHP;
        test::PressKey(scene, th::Key::KeypadMinus);
        scene.Frame(dt);
        scene.Frame(dt);
        scene.Frame(dt);
        EXPECT_EQ(player->myCurrentHP, before - 17) << "frame " << dt;
    }
}

TEST_F(PlayerTest, AtZeroHitPointsTheCharacterDiesAndDropsOut) {
    player->GetDamage(150);
    EXPECT_EQ(player->myCurrentHP, -50);
    // GetDamage alone lets the points go below zero; the physics step in this frame handles the
    // death and sets them to 0.
    scene.Frame(0.02f);
    EXPECT_EQ(player->myCurrentHP, 0);
    EXPECT_TRUE(player->PlayerDead);
    EXPECT_FALSE(player->GetEntity().ActiveSelf());
}

TEST_F(PlayerTest, TheActionTimerHoldsBackRunAndEndsWithIdle) {
    player->isAction = true;
    // Three steps of 0.02 take 0.05 to -0.01, so the action ends on the third, which asks for
    // idle; run has to wait for the fourth.
    player->timeAction = 0.05f;
    Joystick({1, 0});
    Step();
    EXPECT_NE(player->curAnimation, "run");
    EXPECT_TRUE(player->isAction);
    Step();
    Step();
    EXPECT_FALSE(player->isAction);
    EXPECT_EQ(player->curAnimation, "idle");
    Step();
    EXPECT_EQ(player->curAnimation, "run");
}

TEST_F(PlayerTest, TheReloadTimerCountsDownEveryStepWithoutALowerBound) {
    player->timeReloadWeapon = 0.01f;
    Step();
    Step();
    // Two steps take it below zero: 0.01 - 2 × 0.02 = -0.03.
    EXPECT_NEAR(player->timeReloadWeapon, 0.01f - 0.04f, 1e-6f);
}

TEST_F(PlayerTest, TheHPBarIsPlacedAtTheScreenPointOfItsAnchor) {
    // Missing hit points are what brings the bar on screen.
    player->GetDamage(10);
    test::RunFor(scene, 0.1);
    auto* camera = th::Camera::Main(scene);
    glm::vec3 expected = camera->WorldToScreenPoint(player->MyHPBar->Position());
    glm::vec2 placed = player->_hpBar->GetComponent<th::RectTransform>()->ScreenPosition();
    EXPECT_NEAR(placed.x, expected.x, 0.5f);
    EXPECT_NEAR(placed.y, expected.y, 0.5f);
}

TEST_F(PlayerTest, ASecondControllerIsGoneBeforeItsFirstFrame) {
    th::Entity* clone = scene.Instantiate(*parts.playerTemplate);
    // The ref turns null when the entity is destroyed, where the plain pointer would dangle.
    th::Ref<th::Entity> cloneRef(clone);
    EXPECT_EQ(PlayerController::Instance.Get(), player);
    scene.Frame(kFrame);
    EXPECT_EQ(cloneRef, nullptr);
    EXPECT_EQ(PlayerController::Instance.Get(), player);
}

}  // namespace
