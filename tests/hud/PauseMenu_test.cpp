// The pause menu and the settings screen of the shipped level, loaded as every mode loads it.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/DisplayStats.h"
#include "engine/level/StateHash.h"

#include "app/GameSession.h"
#include "engine/audio/Mixer.h"
#include "engine/input/Input.h"
#include "engine/level/StateDump.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "hud/PauseMenu.h"
#include "hud/SettingsScreen.h"
#include "hud/UIManager.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

class PauseMenuTest : public testing::Test {
protected:
    void SetUp() override { Open(); }
    // Tests call this again to get a fresh session on the same prefs file. The old session is
    // reset first, because assigning straight away would build the new one while the old one still
    // lived.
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
    th::Input& In() { return Scene().GetSystem<th::Input>(); }
    // Looked up on each call, since loading the level replaces the menu; a reference kept across a
    // reload would dangle.
    th::PauseMenu& Menu() { return *Scene().FindComponent<th::PauseMenu>(true); }
    th::Entity* At(const std::string& path) {
        th::Entity* e = Scene().FindByPath(path);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing path is
        // reported here by name and null is returned.
        EXPECT_NE(e, nullptr) << path;
        return e;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) session->Frame(kFrame);
    }
    // Key down and key up are both fed before the one frame runs, so the game has to notice a
    // press that begins and ends within a single frame.
    void Tap(th::Key key) {
        In().FeedKeyDown(key);
        In().FeedKeyUp(key);
        Frames(1);
    }
    // Presses and releases the pointer at a fraction of the screen.
    void Touch(glm::vec2 at, bool release = true) {
        // The fraction is scaled to pixels: x 0.85 on a screen 1000 pixels wide becomes 850. A
        // caller that starts from a pixel position divides by the screen size first.
        glm::vec2 px = at * glm::vec2(Scene().ScreenSize());
        In().FeedPointer(true, px);
        Frames(1);
        // With release false the pointer stays down, so a test can look at a drag in progress; it
        // must then feed the release itself.
        if (release) {
            In().FeedPointer(false, px);
            Frames(1);
        }
    }
    // Calls the button directly, without pointer input and without running a frame, so checks
    // right after it see only what the press did at once.
    void Press(const std::string& path) { At(path)->GetComponent<th::Button>()->Press(); }
    // Everything of the scene but the frame-rate overlay, whose text holds wall-clock timings.
    nlohmann::json State() {
        nlohmann::json all = th::DumpScene(Scene()), kept = nlohmann::json::array();
        // rfind starting at position 0 can match only at the beginning, so this is a prefix test
        // that drops the overlay's children along with it.
        for (const auto& entity : all)
            if (entity["path"].get<std::string>().rfind("/HUD/FPSCounter", 0) != 0) kept.push_back(entity);
        return kept;
    }

    // The differences between two states, as a JSON patch (empty when equal).
    static std::string Diff(const nlohmann::json& a, const nlohmann::json& b) {
        // The patch is cut to 2000 characters to keep a failure message readable; a cut patch is
        // still not empty, so a difference still fails the test.
        nlohmann::json patch = nlohmann::json::diff(a, b);
        return patch.empty() ? "" : patch.dump().substr(0, 2000);
    }

    test::TempPrefs prefs;
    std::unique_ptr<th::GameSession> session;
};

// The player walks north-east the whole time, in both runs.
TEST_F(PauseMenuTest, PauseStopsTheSimulationAndResumeContinuesExactlyAsARunThatNeverPaused) {
    In().SetScriptedJoystick(glm::vec2(0.6f, 0.8f));
    // Running 1.5 s first puts the pause in the middle of a walk, so the dumps compared later hold
    // a scene already in motion.
    Frames(90);
    Tap(th::Key::Escape);  // this frame still runs; from the next one time stands
    ASSERT_TRUE(Menu().IsPaused());
    EXPECT_TRUE(At("/HUD/Pause/Menu")->ActiveSelf());
    EXPECT_FALSE(At("/HUD/IngameUI/PauseButton")->ActiveSelf());
    double time = Scene().GetTime().time;
    nlohmann::json stopped = State();
    Frames(120);
    // Compared exactly: even one tiny step of time over the 120 paused frames would fail.
    EXPECT_EQ(Scene().GetTime().time, time);
    EXPECT_EQ(Diff(stopped, State()), "") << "nothing moves while paused";
    Tap(th::Key::Escape);  // resumes at the end of a frame that ran paused
    EXPECT_FALSE(Menu().IsPaused());
    Frames(120);
    nlohmann::json paused = State();
    double pausedTime = Scene().GetTime().time;
    // The dump, time and hash are taken as values here because Open destroys this session before
    // the second run is measured.
    uint64_t pausedHash = th::StateHash(Scene());

    Open();
    In().SetScriptedJoystick(glm::vec2(0.6f, 0.8f));
    // Only frames in which time ran are counted: 90 before Escape, the 1 that handled it, and 120
    // after resuming, 211 in all. The 120 paused frames and the frame that resumed add nothing.
    Frames(90 + 1 + 120);
    EXPECT_DOUBLE_EQ(Scene().GetTime().time, pausedTime);
    EXPECT_EQ(Diff(State(), paused), "");
    EXPECT_EQ(th::StateHash(Scene()), pausedHash) << "the same state hash as the run that paused";
}

TEST_F(PauseMenuTest, TheHudButtonPausesAndTheMenuResumesRestartsAndOpensTheSettings) {
    Touch(At("/HUD/IngameUI/PauseButton")->GetComponent<th::RectTransform>()->ScreenRect().Center() /
          glm::vec2(Scene().ScreenSize()));
    ASSERT_TRUE(Menu().IsPaused());
    EXPECT_EQ(Scene().GetTime().timeScale, 0);

    Press("/HUD/Pause/Menu/Settings");
    EXPECT_TRUE(At("/HUD/Pause/Settings")->ActiveSelf());
    EXPECT_FALSE(At("/HUD/Pause/Menu")->ActiveSelf());
    Press("/HUD/Pause/Settings/Back");
    EXPECT_TRUE(At("/HUD/Pause/Menu")->ActiveSelf());
    Press("/HUD/Pause/Menu/Resume");
    EXPECT_FALSE(Menu().IsPaused());
    EXPECT_EQ(Scene().GetTime().timeScale, 1);
    EXPECT_FALSE(At("/HUD/Pause/Menu")->ActiveSelf());

    Menu().Pause();
    // The Ref follows this very menu object, so it turns false when the level is replaced. Menu()
    // would not show that, as it simply finds the new menu.
    th::Ref<th::PauseMenu> old = &Menu();
    Press("/HUD/Pause/Menu/Restart");
    Frames(2);
    EXPECT_FALSE(old) << "the level was loaded anew";
    EXPECT_EQ(Scene().GetTime().timeScale, 1) << "the new level runs";
    EXPECT_FALSE(Menu().IsPaused());
}

// Keyboard and gamepad (whose buttons arrive as these keys): the arrows move the focus, Enter
// presses, Escape goes back one panel.
TEST_F(PauseMenuTest, TheKeysWalkTheMenusAndEscapeGoesBackOnePanelAtATime) {
    Tap(th::Key::Escape);
    ASSERT_TRUE(Menu().IsPaused());
    th::Entity* resume = At("/HUD/Pause/Menu/Resume");
    th::Entity* settings = At("/HUD/Pause/Menu/Settings");
    // Focus is read from the button's scale: above 1 when focused, exactly 1 otherwise.
    EXPECT_GT(resume->LocalScale().x, 1) << "the first button has the focus";
    Tap(th::Key::Up);  // wraps to the last
    EXPECT_GT(settings->LocalScale().x, 1);
    EXPECT_EQ(resume->LocalScale().x, 1);
    Tap(th::Key::Enter);
    ASSERT_TRUE(At("/HUD/Pause/Settings")->ActiveSelf());
    th::Label* music = At("/HUD/Pause/Settings/MusicVolume/Value")->GetComponent<th::Label>();
    EXPECT_EQ(music->text, "60%");
    Tap(th::Key::Down);  // the first row's ">"
    Tap(th::Key::Space);
    EXPECT_EQ(music->text, "70%");
    // One step is 10 points. The store keeps the whole percentage, 70, while the mixer takes it as
    // the fraction 0.7.
    EXPECT_EQ(th::Storage::Default().GetInt("MusicVolume", 0), 70);
    EXPECT_FLOAT_EQ(Scene().GetSystem<th::Mixer>().MusicVolume(), 0.7f) << "applied at once";

    Tap(th::Key::Escape);
    EXPECT_TRUE(At("/HUD/Pause/Menu")->ActiveSelf());
    EXPECT_TRUE(Menu().IsPaused());
    EXPECT_EQ(settings->LocalScale().x, 1) << "no focus left on a hidden button";
    Tap(th::Key::Escape);
    EXPECT_FALSE(Menu().IsPaused());
}

TEST_F(PauseMenuTest, NothingPausesWhileLoadingOrOnAnEndScreen) {
    th::UIManager* ui = th::UIManager::Instance.Get();
    // Two separate blocks on pausing are tried, the first by calling PauseGame and the second
    // through the Escape key. The cover is taken off in between, so the second check rests on the
    // end screen alone.
    At("/HUD/FakeUI/Cover")->SetActive(true);
    th::PauseGame(Scene());
    EXPECT_FALSE(Menu().IsPaused());
    At("/HUD/FakeUI/Cover")->SetActive(false);
    ui->IngameUI->SetActive(false);
    ui->LevelFailedUI->SetActive(true);
    Tap(th::Key::Escape);
    EXPECT_FALSE(Menu().IsPaused());
    EXPECT_EQ(Scene().GetTime().timeScale, 1);
}

// Every setting is kept by the store and applied to the level as it loads again.
TEST_F(PauseMenuTest, SettingsAreAppliedAtOnceAndAgainAfterARestart) {
    th::SettingsScreen* screen = At("/HUD/Pause/Settings")->GetComponent<th::SettingsScreen>();
    // Each op names a direction and a setting key and moves that setting by one step. Invoke
    // returns false for a key it does not know.
    for (const char* op : {"Less:UiScale", "Less:FrameRateCap", "More:FpsOverlay", "More:JoystickFixed",
                           "More:JoystickSize", "More:JoystickDeadZone", "More:LeftHanded", "Less:EffectsVolume",
                           "More:RenderScale"})
        EXPECT_TRUE(screen->Invoke(op)) << op;
    EXPECT_FALSE(screen->Invoke("More:NoSuchKey"));

    // The same checks run twice: the first pass sees what Invoke changed, and the reload at the
    // end of that pass sets up the second. Entities are looked up inside the loop because the
    // reload replaces them.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "at once" : "after a restart");
        th::FloatingJoystick* stick = At("/HUD/IngameUI/Joystick")->GetComponent<th::FloatingJoystick>();
        EXPECT_FLOAT_EQ(At("/HUD")->GetComponent<th::Canvas>()->userScale, 0.9f);
        EXPECT_EQ(Scene().GetTime().targetFrameRate, 30);
        EXPECT_TRUE(At("/HUD/FPSCounter")->ActiveSelf()) << "the overlay, off by default, is switched on";
        EXPECT_FALSE(stick->floating);
        EXPECT_FLOAT_EQ(stick->sizeScale, 1.1f);
        EXPECT_FLOAT_EQ(stick->deadZone, 0.15f);
        EXPECT_TRUE(At("/HUD/IngameUI/Joystick/Background")->ActiveSelf()) << "a fixed stick is always shown";
        EXPECT_FLOAT_EQ(Scene().GetSystem<th::Mixer>().EffectsVolume(), 0.9f);
        EXPECT_FLOAT_EQ(Scene().GetSystem<th::DisplayStats>().wantedScale, 1) << "the world at full size";
        // Without this the second pass could succeed on values held only in memory; rereading
        // shows that the settings reached the file.
        th::Storage::Default().SetPath(prefs.Path());  // read back from the file
        Scene().LoadScene(0);
        Frames(2);
    }
}

// Right-handed, the stick takes touches on the right; left-handed, on the left. Buttons over
// the area still win.
TEST_F(PauseMenuTest, TheStickTakesTouchesOnTheSideOfTheHand) {
    struct Case {
        bool leftHanded;
        float x;
        bool takes;
    };
    for (Case c : {Case{false, 0.85f, true}, Case{false, 0.15f, false}, Case{true, 0.15f, true}, Case{true, 0.85f, false}}) {
        SCOPED_TRACE(testing::Message() << "left-handed " << c.leftHanded << " at x " << c.x);
        // Stored before the load, because the level picks up its settings as it loads.
        th::Storage::Default().SetInt("LeftHanded", c.leftHanded);
        Scene().LoadScene(0);
        Frames(2);
        th::FloatingJoystick* stick = At("/HUD/IngameUI/Joystick")->GetComponent<th::FloatingJoystick>();
        // The pointer is held down here, as a release would end the drag before it is checked.
        Touch({c.x, 0.2f}, false);
        EXPECT_EQ(stick->IsDragging(), c.takes);
        // Released even when the stick took nothing, so the next case starts with the pointer up.
        In().FeedPointer(false, {0, 0});
        Frames(1);
    }
}

TEST_F(PauseMenuTest, AFixedStickSteersFromItsRestingPlaceWhereverThePressLands) {
    th::Storage::Default().SetInt("JoystickFixed", 1);
    Scene().LoadScene(0);
    Frames(2);
    th::FloatingJoystick* stick = At("/HUD/IngameUI/Joystick")->GetComponent<th::FloatingJoystick>();
    th::RectTransform* pad = At("/HUD/IngameUI/Joystick/Background")->GetComponent<th::RectTransform>();
    glm::vec2 rest = pad->ScreenPosition();
    // The press lands 300 pixels left of the resting place, so a fixed stick reads full left, -1.
    // A stick that recentred under the finger would see no offset and read about 0.
    glm::vec2 px = rest - glm::vec2(300, 0);
    In().FeedPointer(true, px);
    Frames(1);
    ASSERT_TRUE(stick->IsDragging());
    EXPECT_NEAR(glm::distance(pad->ScreenPosition(), rest), 0, 0.5f) << "the pad stays put";
    EXPECT_NEAR(stick->Horizontal(), -1, 1e-4f);
    In().FeedPointer(false, px);
    Frames(1);
    EXPECT_TRUE(At("/HUD/IngameUI/Joystick/Background")->ActiveSelf());
}

}  // namespace
