// The colour-blind-safe look of the shipped level's bars and markers, switched by the stored option.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/GameSession.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Image.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "hud/ColourCues.h"
#include "hud/HPBar.h"
#include "hud/SettingsScreen.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

class ColourCuesTest : public testing::Test {
protected:
    void SetUp() override { Open(); }
    void Open() {
        th::SessionConfig config;
        config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
        config.prefsPath = prefs.Path();
        config.settings["SkipLoading"] = true;
        session.reset();
        session = std::make_unique<th::GameSession>(config);
        std::string error;
        ASSERT_TRUE(session->Start(&error)) << error;
        Frames(2);
    }
    th::Scene& Scene() { return session->GetScene(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) session->Frame(kFrame);
    }
    // A clone of a level template under the HUD, as its owners make them.
    th::Entity* Clone(const th::Entity* source) {
        EXPECT_NE(source, nullptr);
        return Scene().Instantiate(*source, Scene().FindByPath("/HUD"));
    }
    th::Image& ImageAt(th::Entity& root, const std::string& child) {
        th::Entity* e = child.empty() ? &root : root.FindChild(child);
        EXPECT_NE(e, nullptr) << child;
        return *e->GetComponent<th::Image>();
    }
    void Toggle() {
        th::Entity* screen = Scene().FindByPath("/HUD/Pause/Settings");
        ASSERT_TRUE(screen->GetComponent<th::SettingsScreen>()->Invoke("More:ColourBlind"));
        Frames(1);
    }

    test::TempPrefs prefs;
    std::unique_ptr<th::GameSession> session;
};

// Friendly bars turn blue, plain, with a heart and a low mark; enemy bars orange and striped;
// enemy markers a striped diamond; off again, everything is as authored.
TEST_F(ColourCuesTest, TheModeRestylesFriendAndFoeAndComesBackOff) {
    th::Entity* tower = Clone(th::GameManager::Instance->HPBarTemplate.Get());
    th::Entity* enemy = Clone(th::Settings::Instance->TemplateHPBarUnit.Get());
    th::Entity* marker = Scene().Instantiate(*Scene().FindByPath("/HUD/IngameUI/Indicators/Marker"),
                                             Scene().FindByPath("/HUD/IngameUI/Indicators"));
    marker->SetActive(true);
    Frames(1);
    const th::Color towerFill = ImageAt(*tower, "Fill").color, enemyFill = ImageAt(*enemy, "Fill").color;
    EXPECT_EQ(ImageAt(*marker, "").sprite, "circle");
    EXPECT_FALSE(tower->FindChild("Heart")->ActiveSelf());

    Toggle();
    EXPECT_TRUE(th::ColourBlindMode());
    th::Image& towerImage = ImageAt(*tower, "Fill");
    EXPECT_NE(towerImage.color, towerFill);
    EXPECT_EQ(towerImage.pattern, th::ImagePattern::None) << "friendly bars stay plain";
    EXPECT_TRUE(tower->FindChild("Heart")->ActiveSelf()) << "hit points carry a heart, gold its coin";
    EXPECT_TRUE(tower->FindChild("LowMark")->ActiveSelf());
    th::Image& enemyImage = ImageAt(*enemy, "Fill");
    EXPECT_EQ(enemyImage.pattern, th::ImagePattern::Stripes);
    EXPECT_NE(enemyImage.color, towerImage.color) << "friend and foe differ in colour too";
    EXPECT_EQ(ImageAt(*marker, "").sprite, "diamond");
    EXPECT_EQ(ImageAt(*marker, "").pattern, th::ImagePattern::Stripes);

    Toggle();
    EXPECT_FALSE(th::ColourBlindMode());
    EXPECT_EQ(ImageAt(*tower, "Fill").color, towerFill);
    EXPECT_EQ(ImageAt(*enemy, "Fill").color, enemyFill);
    EXPECT_EQ(ImageAt(*enemy, "Fill").pattern, th::ImagePattern::None);
    EXPECT_EQ(ImageAt(*marker, "").sprite, "circle");
    EXPECT_FALSE(tower->FindChild("Heart")->ActiveSelf());
}

// A bar at or below 30 % blinks in the mode; a fuller one holds still; a pause stops the blink.
TEST_F(ColourCuesTest, ALowBarBlinksOnTheGameClock) {
    th::Storage::Default().SetInt("ColourBlind", 1);
    Scene().LoadScene(0);
    Frames(2);
    th::Entity* bar = Clone(th::GameManager::Instance->PlayerHPBarTemplate.Get());
    th::HPBar* hp = bar->GetComponent<th::HPBar>();
    th::Image& fill = ImageAt(*bar, "Fill");
    hp->MaxValue = 100;
    auto alphaRange = [&](int frames) {
        float lo = 1, hi = 0;
        for (int i = 0; i < frames; ++i) {
            Frames(1);
            lo = std::min(lo, fill.color.a);
            hi = std::max(hi, fill.color.a);
        }
        return std::pair{lo, hi};
    };
    hp->CurrentValue = 80;
    auto [fullLo, fullHi] = alphaRange(60);
    EXPECT_FLOAT_EQ(fullLo, 1);
    EXPECT_FLOAT_EQ(fullHi, 1);
    hp->CurrentValue = 25;
    auto [lowLo, lowHi] = alphaRange(60);
    EXPECT_LT(lowLo, 0.5f);
    EXPECT_GT(lowHi, 0.9f);

    Scene().GetTime().timeScale = 0;
    auto [pausedLo, pausedHi] = alphaRange(30);
    EXPECT_FLOAT_EQ(pausedLo, pausedHi) << "a paused game does not blink";
}

// The mode is stored: it holds after a restart of the level and of the store; a value out of
// place in the file reads as off.
TEST_F(ColourCuesTest, TheModeSurvivesARestartAndACorruptValueReadsAsOff) {
    Toggle();
    th::Storage::Default().SetPath(prefs.Path());
    Scene().LoadScene(0);
    Frames(2);
    EXPECT_TRUE(th::ColourBlindMode());

    {
        std::ofstream file(prefs.Path());
        file << R"({"ColourBlind": 7})";
    }
    th::Storage::Default().SetPath(prefs.Path());
    Scene().LoadScene(0);
    Frames(2);
    EXPECT_FALSE(th::ColourBlindMode());
}

}  // namespace
