/*
 * Checks the countdown to the next wave, first its text alone and then running in a scene with one
 * wave. The count drops each frame, holds while the mode is loading, and starts the wave when it
 * runs out or when the button is pressed. After a press it stands still until the enemy root has
 * no children, then begins again from the full cooldown.
 */
#include <gtest/gtest.h>

#include "hud/SpawnTimer.h"
#include "support/WaveScene.h"

namespace {

using th::SpawnTimer;
constexpr float kFrame = 1.0f / 60;

TEST(CountdownText, ShowsHoursMinutesAndSecondsOnlyWhereTheyCount) {
    struct Case {
        float seconds;
        const char* text;
    };
    // Fractions are cut, so 59.9 gives 59s. Zero minutes are left out, as in 1h 0s, but seconds
    // stay. Any negative time gives an empty text, even -0.02, which would otherwise cut to 0s.
    const Case cases[] = {
        {75, "1m 15s"}, {60, "1m 0s"},  {59.9f, "59s"},          {0.4f, "0s"}, {0, "0s"},
        {3600, "1h 0s"}, {3661.5f, "1h 1m 1s"}, {7322, "2h 2m 2s"}, {-0.02f, ""}, {-75, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SpawnTimer::FormatTimer(c.seconds), c.text) << c.seconds;
}

class CountdownTest : public testing::Test {
protected:
    test::TempPrefs prefs;
    th::Scene scene;

    test::WaveScene Build(float cooldown) {
        auto parts = test::BuildWaveScene(scene, 1, 1, [&](test::GameScene& p) { p.settings->DefaultCooldown = cooldown; });
        parts.waves->wave.push_back(test::MakeWave(parts, 0.5f, 1));
        return parts;
    }
    static bool Shown(const test::WaveScene& parts) {
        // Needs both the button and the text to be active, so a false result means at least one is
        // hidden.
        return parts.timer->SpawnButton->ActiveSelf() && parts.timer->SpawnTimerText->GetEntity().ActiveSelf();
    }
};

TEST_F(CountdownTest, TheFirstTextHasTheFirstFrameTakenOff) {
    auto parts = Build(75);
    scene.Frame(kFrame);
    // 75 s less one frame is about 74.98 s, which is cut to 1m 14s.
    EXPECT_EQ(parts.timer->SpawnTimerText->text, "1m 14s");
    EXPECT_NEAR(parts.timer->progressImage->fillAmount, 1 - kFrame / 75, 1e-5);
    EXPECT_TRUE(Shown(parts));
}

TEST_F(CountdownTest, TheCountWaitsWhileTheModeIsLoading) {
    auto parts = Build(75);
    scene.Frame(kFrame);
    parts.game.manager->SetModeLoading();
    const float left = parts.timer->cdTimer;
    test::RunFor(scene, 2);
    EXPECT_EQ(parts.timer->cdTimer, left);
    EXPECT_EQ(parts.timer->SpawnTimerText->text, "1m 14s");
    parts.game.manager->SetModePlay();
    scene.Frame(kFrame);
    EXPECT_LT(parts.timer->cdTimer, left);
}

TEST_F(CountdownTest, TheCountRunningOutStartsTheWaveWithOneIncomingBanner) {
    auto parts = Build(1);
    // The cooldown is 60 frames; two more leave room for the frame that crosses zero.
    test::RunFor(scene, 1.0 + 2 * kFrame);
    EXPECT_TRUE(parts.timer->waveSpawned);
    EXPECT_EQ(parts.enemyRoot->ChildCount(), 1u);
    EXPECT_FALSE(Shown(parts));
    // The wave manager and the countdown both ask for it in the same frame.
    EXPECT_EQ(test::Banners(scene), (std::vector<std::string>{"INCOMING!", "INCOMING!"}));
    EXPECT_EQ(th::GetEventLog(scene).Entries().back().time, th::GetEventLog(scene).Entries().end()[-2].time);
}

TEST_F(CountdownTest, TheButtonStartsTheWaveAtOnceAndTheNextCountIsTheFullCooldown) {
    auto parts = Build(40);
    test::RunFor(scene, 10);
    const float left = parts.timer->cdTimer;
    ASSERT_NEAR(left, 30, 0.1);
    parts.timer->SpawnButton->GetComponent<th::Button>()->Press();
    EXPECT_TRUE(parts.timer->waveSpawned);
    // The press leaves the remaining time alone; the reset comes only when the wave is over.
    EXPECT_EQ(parts.timer->cdTimer, left);
    scene.Frame(kFrame);
    EXPECT_FALSE(Shown(parts));
    ASSERT_EQ(parts.enemyRoot->ChildCount(), 1u);

    // The enemy dies: out of the list at once, its entity gone 2 s later.
    th::Entity* enemy = parts.enemyRoot->Child(0);
    parts.waves->RemoveEnemy(enemy->GetComponent<th::EnemyController>());
    scene.Destroy(enemy, 2);
    test::RunFor(scene, 1.9);
    // The enemy has left the list, but its entity still exists, and that alone keeps the wave
    // open.
    EXPECT_TRUE(parts.timer->waveSpawned);
    EXPECT_FALSE(Shown(parts));
    EXPECT_EQ(parts.timer->cdTimer, left);

    // The frame after the entity is gone restarts the count, with the banner.
    while (parts.enemyRoot->ChildCount() > 0) scene.Frame(kFrame);
    scene.Frame(kFrame);
    EXPECT_FALSE(parts.timer->waveSpawned);
    EXPECT_TRUE(Shown(parts));
    // About 39.98: the reset frame already counts down once, and the 30 s left at the press are
    // dropped.
    EXPECT_NEAR(parts.timer->cdTimer, 40 - kFrame, 1e-4);
    EXPECT_EQ(test::Banners(scene).back(), "WAVE ENDED");
}

TEST_F(CountdownTest, TheSpawnButtonPulsesBetweenItsScaleAndAQuarterMore) {
    auto parts = Build(75);
    // Both start outside the pulse's range, so the first sample replaces them.
    float low = 10, high = 0;
    for (int i = 0; i < 150; ++i) {
        scene.Frame(kFrame);
        const float s = parts.timer->SpawnButton->LocalScale().x;
        low = std::min(low, s);
        high = std::max(high, s);
    }
    EXPECT_NEAR(low, 1, 0.02);
    EXPECT_NEAR(high, 1.25, 0.02);
}

}  // namespace
