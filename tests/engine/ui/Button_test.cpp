/*
 * Drives buttons on a HUD canvas, both directly through Press and through fed pointer events, and
 * checks who gets called. The fixture points each button it makes at one PressProbe, whose counter
 * shows how often the target operation ran, while listeners keep their own counts. Pointer events
 * are fed between frames and take effect when Scene::Frame runs, so a test feeds, steps a frame
 * and then reads the counters. The later tests stack buttons, a full-screen image and a joystick
 * area to settle which of them gets a press.
 */
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIPointer.h"

namespace th {
namespace {

// Counts the operations a button calls on it.
class PressProbe : public Component {
    TH_COMPONENT(PressProbe)
public:
    int presses = 0;
    bool Invoke(std::string_view operation) override {
        // Returning false reports the name as unknown. The button answers that with a warning in
        // the log, which the missing-operation test counts.
        if (operation != "SpawnPressed") return false;
        ++presses;
        return true;
    }
};

struct ButtonTest : testing::Test {
    Scene scene;
    Entity* hud = nullptr;
    PressProbe* probe = nullptr;

    void SetUp() override {
        hud = scene.CreateEntity("HUD");
        hud->AddComponent<Canvas>();
        probe = scene.CreateEntity("Timer")->AddComponent<PressProbe>();
    }
    Input& GetInput() { return scene.GetSystem<Input>(); }
    // A 200 x 100 button centred on a screen point (reference px = screen px at 1080 x 1920).
    Button* MakeButton(const char* name, glm::vec2 centre, Entity* parent = nullptr) {
        Entity* e = scene.CreateEntity(name, parent ? parent : hud);
        auto* rt = e->AddComponent<RectTransform>();
        // With both anchors on the parent's bottom-left corner, anchoredPosition is a plain offset
        // from it, so it equals the screen point while the parent canvas fills the screen.
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->anchoredPosition = centre;
        rt->sizeDelta = {200, 100};
        e->AddComponent<Image>();
        auto* button = e->AddComponent<Button>();
        button->target = probe;
        // Has to be the name PressProbe::Invoke accepts, or the presses counter would stay at 0.
        button->method = "SpawnPressed";
        return button;
    }
    // Spreads a click over three frames: press at down, move to up while still held, then release
    // at up. The frame after each event lets the UI see that state before the next one is fed.
    void Click(glm::vec2 down, glm::vec2 up) {
        GetInput().FeedPointer(true, down);
        scene.Frame(1 / 60.0f);
        GetInput().FeedPointer(true, up);
        scene.Frame(1 / 60.0f);
        GetInput().FeedPointer(false, up);
        scene.Frame(1 / 60.0f);
    }
};

TEST_F(ButtonTest, PressCallsTheTargetOperationAndTheListeners) {
    Button* button = MakeButton("SpawnButton", {540, 300});
    int heard = 0;
    button->AddListener([&] { ++heard; });
    button->Press();
    EXPECT_EQ(probe->presses, 1);
    EXPECT_EQ(heard, 1);
}

TEST_F(ButtonTest, AMissingOperationWarnsAndStillCallsTheListeners) {
    Button* button = MakeButton("SpawnButton", {540, 300});
    button->method = "NoSuchThing";
    int heard = 0, warnings = 0;
    button->AddListener([&] { ++heard; });
    int sink = Log::AddSink([&](LogLevel level, std::string_view) { warnings += level == LogLevel::Warning; });
    button->Press();
    // The sink captures warnings by reference, so it is removed before that local goes out of
    // scope.
    Log::RemoveSink(sink);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(heard, 1);
    // A destroyed target is none: pressing is harmless.
    button->method = "SpawnPressed";
    // The button keeps its target field while the probe's entity goes away, and a frame runs
    // before the next press so the removal can finish. From here on probe must not be read, which
    // is why only heard is checked.
    scene.Destroy(&probe->GetEntity());
    scene.Frame(0.01f);
    button->Press();
    EXPECT_EQ(heard, 2);
}

TEST_F(ButtonTest, PointerPressAndReleaseInsideTheRectPressesOnce) {
    MakeButton("SpawnButton", {540, 300});
    struct Case {
        const char* what;
        glm::vec2 down, up;
        int presses;
    } cases[] = {
        {"inside", {540, 300}, {560, 320}, 1},
        {"on the edge", {440, 250}, {440, 250}, 1},
        {"released outside", {540, 300}, {540, 500}, 0},
        {"pressed outside, released inside", {100, 100}, {540, 300}, 0},
        {"elsewhere", {900, 1500}, {900, 1500}, 0},
    };
    // The button covers x 440 to 640 and y 250 to 350. The edge case at (440, 250) is its
    // bottom-left corner, so the bounds count as inside. Resetting the counter keeps the cases
    // independent.
    for (const Case& c : cases) {
        probe->presses = 0;
        Click(c.down, c.up);
        EXPECT_EQ(probe->presses, c.presses) << c.what;
    }
}

// Both events arrive before a single Frame, so input has to keep the press and the release in
// order. Keeping just the last pointer state would lose the click.
TEST_F(ButtonTest, APressAndReleaseWithinOneFrameStillClicks) {
    MakeButton("SpawnButton", {540, 300});
    GetInput().FeedPointer(true, {540, 300});
    GetInput().FeedPointer(false, {540, 300});
    scene.Frame(1 / 60.0f);
    EXPECT_EQ(probe->presses, 1);
}

// Below covers x 440 to 640 and Above x 500 to 700, so the clicks at x 560 hit both. Above is the
// later sibling and is drawn on top.
TEST_F(ButtonTest, OnlyTheTopmostInteractableButtonUnderThePointerIsPressed) {
    Button* below = MakeButton("Below", {540, 300});
    Button* above = MakeButton("Above", {600, 300});
    int belowPresses = 0, abovePresses = 0;
    below->target = nullptr;
    above->target = nullptr;
    below->AddListener([&] { ++belowPresses; });
    above->AddListener([&] { ++abovePresses; });

    Click({560, 300}, {560, 300});
    EXPECT_EQ(abovePresses, 1);
    EXPECT_EQ(belowPresses, 0);

    // A button that is not interactable lets the press through to the one under it instead of
    // swallowing it.
    above->interactable = false;
    Click({560, 300}, {560, 300});
    EXPECT_EQ(belowPresses, 1);

    above->interactable = true;
    above->GetEntity().SetActive(false);
    Click({560, 300}, {560, 300});
    EXPECT_EQ(belowPresses, 2);

    // A canvas drawn later covers an earlier one, whatever the scene order.
    above->GetEntity().SetActive(true);
    Entity* early = scene.CreateEntity("Dialog");
    // Dialog is created after the HUD, so scene order alone would put Below on top once it moves
    // there. Sort order -1 draws it first, and Above takes the press.
    early->AddComponent<Canvas>()->sortOrder = -1;
    below->GetEntity().SetParent(early);
    Click({560, 300}, {560, 300});
    EXPECT_EQ(abovePresses, 2);
    EXPECT_EQ(belowPresses, 2);
}

TEST_F(ButtonTest, ABlockingGraphicAboveSwallowsThePress) {
    MakeButton("SpawnButton", {540, 300});
    Entity* curtain = scene.CreateEntity("Curtain", hud);
    auto* rt = curtain->AddComponent<RectTransform>();
    // Anchors spanning the whole parent with a zero sizeDelta make the curtain exactly as large as
    // the canvas. As the later sibling it also lies above the button.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    curtain->AddComponent<Image>()->raycastTarget = true;
    Click({540, 300}, {540, 300});
    EXPECT_EQ(probe->presses, 0);
    curtain->SetActive(false);
    Click({540, 300}, {540, 300});
    EXPECT_EQ(probe->presses, 1);
}

TEST_F(ButtonTest, AButtonOverTheJoystickAreaTakesThePress) {
    MakeButton("SpawnButton", {540, 300});
    Entity* area = scene.CreateEntity("Joystick", hud);  // last child: drawn over the button
    // The area spans the full width and the lower half of the screen, y 0 to 960, so it contains
    // the whole button. The button still wins although the joystick is drawn later.
    auto* rt = area->AddComponent<RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 0.5f};
    rt->sizeDelta = {0, 0};
    auto* stick = area->AddComponent<FloatingJoystick>();

    GetInput().FeedPointer(true, {540, 300});
    scene.Frame(1 / 60.0f);
    EXPECT_FALSE(stick->IsDragging());
    // Read between press and release, while the pointer still holds a button. PressedButton is
    // dereferenced here without a null check.
    EXPECT_EQ(UIPointer::Get(scene).PressedButton()->GetEntity().Name(), "SpawnButton");
    GetInput().FeedPointer(false, {540, 300});
    scene.Frame(1 / 60.0f);
    EXPECT_EQ(probe->presses, 1);

    // (200, 600) is inside the area but left of the button's edge at x 440, so this press reaches
    // the stick.
    GetInput().FeedPointer(true, {200, 600});
    scene.Frame(1 / 60.0f);
    EXPECT_TRUE(stick->IsDragging());
}

}  // namespace
}  // namespace th
