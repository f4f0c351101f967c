/*
 * Steps scenes with chosen frame times and checks the text an FPS counter writes into a label,
 * along with the smoothed rate behind it. The counter writes to a label on its own entity or to
 * one wired into its field. It averages over time and rewrites the text at intervals, so the tests
 * run many frames before reading it. One test looks at the scene's frame profiles instead.
 */
#include <gtest/gtest.h>


#include "engine/core/DisplayStats.h"
#include "engine/core/Scene.h"
#include "engine/ui/FpsCounter.h"
#include "engine/ui/Label.h"

namespace th {
namespace {

TEST(FpsCounterTest, ShowsTheSmoothedRateAndThePhaseTimings) {
    Scene scene;
    Entity* overlay = scene.CreateEntity("FPSCounter");
    Label* label = overlay->AddComponent<Label>();
    FpsCounter* counter = overlay->AddComponent<FpsCounter>();
    // 120 frames make two seconds, enough for the average to settle.
    for (int i = 0; i < 120; ++i) scene.Frame(1 / 60.0f);
    EXPECT_NEAR(counter->SmoothedFps(), 60, 0.5f);
    // rfind with position 0 matches at the very start only, so this is a starts-with test.
    EXPECT_EQ(label->text.rfind("FPS 60", 0), 0u) << label->text;
    for (const char* phase : {"fixed", "physics", "nav", "update", "tweens", "anim", "late", "draw"})
        EXPECT_NE(label->text.find(phase), std::string::npos) << phase;

    // Slower frames pull the figure down within a second or so.
    for (int i = 0; i < 60; ++i) scene.Frame(1 / 30.0f);
    // The average is still closing in on 30 after two seconds, so the tolerance is wider, and the
    // text check accepts any figure beginning with 3.
    EXPECT_NEAR(counter->SmoothedFps(), 30, 1.5f);
    EXPECT_EQ(label->text.rfind("FPS 3", 0), 0u) << label->text;
}

TEST(FpsCounterTest, InTheWindowItShowsTheRealRateTheSwapAndTheScale) {
    Scene scene;
    Label* label = scene.CreateEntity("FPSCounter")->AddComponent<Label>();
    label->GetEntity().AddComponent<FpsCounter>();
    DisplayStats& display = scene.GetSystem<DisplayStats>();
    display.renderScale = 0.75f;
    display.autoScale = true;
    display.presentMs = 7.5;
    // 8 frames a second: the frame's delta time stops at a tenth of a second, the window's
    // measure does not.
    display.intervalMs = 125;
    // The frame time alone would give 1 / 0.1 = 10, while the window's interval gives 1000 / 125 =
    // 8. The space after the 8 in the expected text rules out figures such as 80.
    for (int i = 0; i < 30; ++i) scene.Frame(0.1f);
    EXPECT_EQ(label->text.rfind("FPS 8 ", 0), 0u) << label->text;
    EXPECT_NE(label->text.find("\nshow 7.50  scale 75% auto"), std::string::npos) << label->text;
    // Without the window's figures (headless) the line is left out.
    Scene headless;
    Label* plain = headless.CreateEntity("FPSCounter")->AddComponent<Label>();
    plain->GetEntity().AddComponent<FpsCounter>();
    headless.Frame(0.1f);
    EXPECT_EQ(plain->text.find("show"), std::string::npos) << plain->text;
}

// Profile is copied after the first frame because the second one overwrites it. LastFrameProfile
// must then hold that first frame's figures.
TEST(FpsCounterTest, TheLastFrameProfileIsTheWholeOfThePreviousFrame) {
    Scene scene;
    scene.Frame(1 / 60.0f);
    FrameProfile previous = scene.Profile();
    EXPECT_GT(previous.total, 0);
    scene.Frame(1 / 60.0f);
    EXPECT_EQ(scene.LastFrameProfile().total, previous.total);
    EXPECT_EQ(scene.LastFrameProfile().update, previous.update);
}

TEST(FpsCounterTest, WritesIntoAWiredLabelAndRefreshesOnItsInterval) {
    Scene scene;
    Label* target = scene.CreateEntity("Text")->AddComponent<Label>();
    auto counter = std::make_unique<FpsCounter>();
    // The fields are set before the counter joins the scene, so its first frame already uses this
    // label and interval.
    counter->label = target;
    counter->refreshInterval = 1;
    counter->showPhases = false;
    scene.CreateEntity("Overlay")->AddComponent(std::move(counter));
    scene.Frame(1 / 60.0f);
    EXPECT_EQ(target->text.rfind("FPS", 0), 0u);
    // The first frame writes at once, without waiting for the interval. The marker then shows when
    // the next write comes: 30 frames are half a second and leave it, and 40 more pass the
    // one-second mark. With the phases off, the text is the rate alone.
    target->text = "unchanged";
    for (int i = 0; i < 30; ++i) scene.Frame(1 / 60.0f);
    EXPECT_EQ(target->text, "unchanged");
    for (int i = 0; i < 40; ++i) scene.Frame(1 / 60.0f);
    EXPECT_EQ(target->text, "FPS 60");
}

}  // namespace
}  // namespace th
