/*
 * Runs the game scene with a loading cover over it and checks when the level goes live. Build
 * makes the scene, hooks the loading component to its cover and adds the banner. Each test then
 * steps one frame to start things up and runs on by seconds. Progress shows in the manager's mode,
 * the cover's state and the time at which the banner text enters the event log.
 */
#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "game/FakeLoading.h"
#include "support/Banner.h"

namespace {

using Mode = th::GameManager::GameMode;
constexpr float kFrame = 1.0f / 60;

class LoadingScreenTest : public testing::Test {
protected:
    // Declared before scene, so it is made first and destroyed after it.
    test::TempPrefs prefs;
    th::Scene scene;
    th::FakeLoading* loading = nullptr;
    th::Entity* cover = nullptr;

    // The loading screen inside the HUD's FakeUI root, its cover below it, as the level has it.
    test::GameScene Build(bool skip) {
        // The callback runs inside BuildGameScene, so the skip setting and the cover are in place
        // before the scene's first frame.
        auto parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            p.settings->SkipLoading = skip;
            loading = p.ui->FakeUI->AddComponent<th::FakeLoading>();
            cover = test::UiEntity(scene, "Cover", p.ui->FakeUI.Get());
            // The cover starts inactive and its image disabled, so a test that finds them on knows
            // the loading screen switched them on.
            cover->SetActive(false);
            auto* image = cover->AddComponent<th::Image>();
            image->SetEnabled(false);
            loading->_goHide = cover;
            loading->_imageHide = image;
        });
        test::BuildBanner(scene);
        return parts;
    }
    // Gives the time of the first banner with this text, or -1 if there has been none. A result
    // below 0 therefore means not shown yet.
    double BannerTime(const std::string& text) {
        for (auto& e : th::GetEventLog(scene).Entries())
            if (e.kind == "banner" && e.text == text) return e.time;
        return -1;
    }
};

TEST_F(LoadingScreenTest, TheCoverHoldsTheLevelForThreeSecondsThenBattleFollowsTwoLater) {
    auto parts = Build(false);
    // The stick is pushed from the start, so a player standing still under the cover proves that
    // the level is held and not merely without input.
    scene.GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(1, 0));
    scene.Frame(kFrame);
    const glm::vec3 playerStart = th::PlayerController::Instance->GetEntity().Position();
    EXPECT_EQ(parts.manager->_mode, Mode::loading);
    EXPECT_TRUE(cover->ActiveSelf());
    EXPECT_TRUE(loading->_imageHide->IsEnabled());

    test::RunFor(scene, 2.9);
    EXPECT_EQ(parts.manager->_mode, Mode::loading);
    EXPECT_NEAR(glm::distance(th::PlayerController::Instance->GetEntity().Position(), playerStart), 0, 0.01);

    // The first frame, 2.9 s and 0.2 s add up to just over 3.1 s, which passes the three-second
    // mark.
    test::RunFor(scene, 0.2);
    EXPECT_EQ(parts.manager->_mode, Mode::play);
    EXPECT_FALSE(cover->ActiveSelf());
    EXPECT_FALSE(loading->_imageHide->IsEnabled());
    // Just the cover goes away. The entity that carries the loading component stays active.
    EXPECT_TRUE(loading->GetEntity().ActiveSelf());
    EXPECT_LT(BannerTime("BATTLE!"), 0);

    test::RunFor(scene, 2.1);
    // Three seconds of cover plus two more put the banner at 5 s, with two frames of slack for
    // stepping.
    EXPECT_NEAR(BannerTime("BATTLE!"), 5, 2 * kFrame);
}

TEST_F(LoadingScreenTest, SkipLoadingLiftsTheCoverWithinTheFirstStartUp) {
    auto parts = Build(true);
    scene.Frame(kFrame);
    EXPECT_EQ(parts.manager->_mode, Mode::play);
    EXPECT_FALSE(cover->ActiveSelf());
    test::RunFor(scene, 2.1);
    // With no cover time the same two-second wait counts from the start, so the banner comes at 2
    // s instead of 5.
    EXPECT_NEAR(BannerTime("BATTLE!"), 2, 2 * kFrame);
}

TEST_F(LoadingScreenTest, TheLiftSetsPlayEvenAfterTheLevelHasEndedUnderTheCover) {
    auto parts = Build(false);
    scene.Frame(kFrame);
    // The death comes while the cover is still up. When it lifts at 3 s the mode becomes play
    // regardless, and the failed screen stays open.
    parts.manager->OnPlayerDeath();
    test::RunFor(scene, 3.1);
    EXPECT_EQ(parts.manager->_mode, Mode::play);
    EXPECT_TRUE(parts.ui->LevelFailedUI->ActiveSelf());
}

}  // namespace
