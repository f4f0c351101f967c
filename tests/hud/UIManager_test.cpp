/*
 * Checks the HUD: how stock amounts become text, how the counters and the frame-rate overlay
 * follow the game state, and how a duplicate HUD is turned away. Apart from the pure text test,
 * the scenes come from test::BuildGameScene and time passes through Scene::Frame, so a value set
 * on the manager shows in the labels after the next frame.
 */
#include <gtest/gtest.h>

#include "game/NumberText.h"
#include "hud/UIManager.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

TEST(CounterText, StockAmountsAreRoundedDownToPlainIntegers) {
    struct Case {
        float amount;
        const char* shown;
    };
    // Rounding goes down, not toward zero: 10.9 gives 10 but -0.5 gives -1. 1234567 stays plain
    // digits, with no exponent or grouping.
    const Case cases[] = {
        {0.1f, "0"}, {10.9f, "10"}, {10.0f, "10"}, {299.99f, "299"},
        {-0.5f, "-1"}, {-3.0f, "-3"}, {1234567.0f, "1234567"},
    };
    for (const Case& c : cases) EXPECT_EQ(th::FormatFloor(c.amount), c.shown) << c.amount;
}

class HudTest : public testing::Test {
protected:
    // Declared before the scene so that it is destroyed after it, as members go in reverse order.
    test::TempPrefs prefs;
    th::Scene scene;
};

TEST_F(HudTest, CountersReadZeroAtTheStartAndFollowTheStockEachFrame) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(kFrame);
    EXPECT_EQ(parts.ui->WoodCount->text, "0");
    EXPECT_EQ(parts.ui->StoneCount->text, "0");
    EXPECT_EQ(parts.ui->GoldCount->text, "0");

    parts.manager->CurrentWood = 10.9f;
    parts.manager->CurrentStone = 20.1f;
    parts.manager->CurrentGold = -0.5f;
    scene.Frame(kFrame);
    EXPECT_EQ(parts.ui->WoodCount->text, "10");
    EXPECT_EQ(parts.ui->StoneCount->text, "20");
    EXPECT_EQ(parts.ui->GoldCount->text, "-1");
}

TEST_F(HudTest, RegisteringSwitchesTheLoadingScreenRootOn) {
    auto parts = test::BuildGameScene(scene);
    EXPECT_EQ(th::UIManager::Instance.Get(), parts.ui);
    EXPECT_TRUE(parts.ui->FakeUI->ActiveSelf());
}

TEST_F(HudTest, ASecondHudDoesNotTouchTheLoadingScreenAndIsGoneBeforeItsFirstFrame) {
    auto parts = test::BuildGameScene(scene);
    // Switched off by hand so that a duplicate switching it on again would show.
    parts.ui->FakeUI->SetActive(false);

    th::Entity* second = scene.CreateTemplateEntity("HUD2");
    auto* duplicate = second->AddComponent<th::UIManager>();
    // Set while the entity is still a template, before AdoptAsRoot brings it into the scene.
    duplicate->FakeUI = parts.ui->FakeUI;
    th::Ref<th::Entity> secondRef(second);
    scene.AdoptAsRoot(second);
    EXPECT_FALSE(parts.ui->FakeUI->ActiveSelf());
    scene.Frame(kFrame);
    EXPECT_EQ(secondRef, nullptr);
    EXPECT_EQ(th::UIManager::Instance.Get(), parts.ui);
}

TEST_F(HudTest, TheFrameRateOverlayFollowsInfoDisplayFromTheFirstFrame) {
    for (bool info : {false, true}) {
        th::Scene s;
        auto parts = test::BuildGameScene(s, [&](test::GameScene& p) { p.settings->InfoDisplay = info; });
        s.Frame(kFrame);
        EXPECT_EQ(parts.ui->FPSCounter->ActiveSelf(), info) << "InfoDisplay " << info;
    }
}

}  // namespace
