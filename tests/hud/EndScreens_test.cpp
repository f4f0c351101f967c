/*
 * Checks the slide of the restart button on the two end screens. The fixture attaches GameOver and
 * LevelComplete while the test scene is built; the tests then activate a screen, run frames and
 * follow the button's anchored y.
 */
#include <gtest/gtest.h>

#include "engine/ui/RectTransform.h"
#include "hud/GameOver.h"
#include "hud/LevelComplete.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// Both end screens of the test scene with their slide components.
class EndScreenTest : public testing::Test {
protected:
    // Members are built in this order, and parts needs the scene, so it has to stay last.
    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts = test::BuildGameScene(scene, [](test::GameScene& p) {
        for (th::Entity* screen : {p.ui->LevelFailedUI.Get(), p.ui->LevelCompleteUI.Get()}) {
            th::Entity* button = screen->FindChild("RestartButton");
            // The y of -500 is the resting place to which both slides must return.
            button->GetComponent<th::RectTransform>()->anchoredPosition = {0, -500};
            if (screen == p.ui->LevelFailedUI.Get())
                screen->AddComponent<th::GameOver>()->Button = button;
            else
                screen->AddComponent<th::LevelComplete>()->Button = button;
        }
    });

    static float Y(th::Entity* screen) {
        return screen->FindChild("RestartButton")->GetComponent<th::RectTransform>()->anchoredPosition.y;
    }
};

TEST_F(EndScreenTest, TheButtonJumpsBelowTheScreenAndRisesPastItsPlaceBeforeSettling) {
    scene.Frame(kFrame);
    th::Entity* screen = parts.ui->LevelFailedUI.Get();
    screen->SetActive(true);
    scene.Frame(kFrame);
    EXPECT_LT(Y(screen), -1350);
    // Starts below any height the button is expected to reach, so the maximum comes from the slide
    // itself.
    float highest = -2000;
    for (int i = 0; i < 90; ++i) {
        scene.Frame(kFrame);
        highest = std::max(highest, Y(screen));
    }
    EXPECT_GT(highest, -500);  // the overshoot of ease-out-back
    EXPECT_NEAR(Y(screen), -500, 1e-3);
}

TEST_F(EndScreenTest, EachActivationPlaysTheSlideAgainAndBothScreensSlideOnTheirOwn) {
    scene.Frame(kFrame);
    th::Entity* failed = parts.ui->LevelFailedUI.Get();
    th::Entity* complete = parts.ui->LevelCompleteUI.Get();
    failed->SetActive(true);
    test::RunFor(scene, 2);
    // Off and on again with no frame in between must still restart the slide. The first one had 2
    // s to finish, so a low button below can only come from a replay.
    failed->SetActive(false);
    failed->SetActive(true);
    complete->SetActive(true);
    scene.Frame(kFrame);
    EXPECT_LT(Y(failed), -1350);
    EXPECT_LT(Y(complete), -1350);
    test::RunFor(scene, 1.6);
    EXPECT_NEAR(Y(failed), -500, 1e-3);
    EXPECT_NEAR(Y(complete), -500, 1e-3);
}

}  // namespace
