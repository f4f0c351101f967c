/*
 * Feeds pointer, keyboard and scripted input to a floating joystick and reads back its two axes
 * and the state of its visuals. The fixture builds an area over the lower part of a canvas, with a
 * background inside it and a handle inside the background. Pointer feeds one event and runs one
 * frame, so a test can check the stick straight after each call. The tests also fix which source
 * wins: a scripted value beats a drag, and a drag beats the keys.
 */
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/RectTransform.h"

namespace th {
namespace {

struct FloatingJoystickTest : testing::Test {
    Scene scene;
    FloatingJoystick* stick = nullptr;
    Entity* background = nullptr;
    Entity* handle = nullptr;

    void SetUp() override {
        Entity* hud = scene.CreateEntity("HUD");
        hud->AddComponent<Canvas>();
        Entity* area = scene.CreateEntity("Joystick", hud);
        auto* rt = area->AddComponent<RectTransform>();
        rt->anchorMin = {0, 0};
        // The area reaches 60 percent of the height, y 0 to 1152 on a 1920 px screen. Presses at y
        // 400 therefore land inside it and those at y 1500 outside.
        rt->anchorMax = {1, 0.6f};
        rt->sizeDelta = {0, 0};
        background = scene.CreateEntity("Background", area);
        // Half of this width is the drag radius: 150 px at the reference size.
        background->AddComponent<RectTransform>()->sizeDelta = {300, 300};
        handle = scene.CreateEntity("Handle", background);
        handle->AddComponent<RectTransform>()->sizeDelta = {120, 120};
        // Fields are wired before the component goes live, as the level loader does.
        auto added = std::make_unique<FloatingJoystick>();
        added->background = background;
        added->handle = handle;
        // This overload takes ownership and returns the base type, hence the cast. The raw pointer
        // stays usable because the entity now owns the stick.
        stick = static_cast<FloatingJoystick*>(area->AddComponent(std::move(added)));
    }
    Input& GetInput() { return scene.GetSystem<Input>(); }
    void Pointer(bool down, glm::vec2 px) {
        GetInput().FeedPointer(down, px);
        scene.Frame(1 / 60.0f);
    }
    void ExpectAxes(glm::vec2 expected, float eps = 1e-3f) {
        EXPECT_NEAR(stick->Horizontal(), expected.x, eps);
        EXPECT_NEAR(stick->Vertical(), expected.y, eps);
    }
};

TEST_F(FloatingJoystickTest, DragsGiveAxesWithADeadZoneAndClampAtTheRadius) {
    const glm::vec2 press{300, 400};
    struct Case {
        const char* what;
        glm::vec2 drag;  // from the press point, screen px (150 px = full at 1080 x 1920)
        glm::vec2 axes;
    } cases[] = {
        {"at the press point", {0, 0}, {0, 0}},
        {"inside the dead zone", {10, 8}, {0, 0}},
        {"just past the dead zone", {0, 16}, {0, 16 / 150.0f}},
        {"half way right", {75, 0}, {0.5f, 0}},
        {"half way down", {0, -75}, {0, -0.5f}},
        {"full left", {-150, 0}, {-1, 0}},
        {"beyond the radius", {600, 0}, {1, 0}},
        {"beyond the radius diagonally", {300, 300}, {0.70711f, 0.70711f}},
    };
    Pointer(true, press);
    EXPECT_TRUE(stick->IsDragging());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer stays down through all the cases, so each drag is taken from the original
        // press and not from the case before it.
        Pointer(true, press + c.drag);
        ExpectAxes(c.axes);
    }
    Pointer(false, press + glm::vec2(600, 0));
    EXPECT_FALSE(stick->IsDragging());
    ExpectAxes({0, 0});
}

TEST_F(FloatingJoystickTest, TheRadiusScalesWithTheCanvas) {
    // Half the reference size gives a canvas scale of 0.5 and a radius of 75 screen px, so a 37.5
    // px drag reads 0.5.
    scene.SetScreenSize({540, 960});
    Pointer(true, {100, 100});
    Pointer(true, {137.5f, 100});
    ExpectAxes({0.5f, 0});
}

TEST_F(FloatingJoystickTest, TheStickShowsAtThePressAndHidesOnRelease) {
    // The background starts hidden although the fixture never deactivates it: the stick does that
    // itself.
    EXPECT_FALSE(background->ActiveSelf());
    Pointer(true, {300, 400});
    EXPECT_TRUE(background->ActiveInHierarchy());
    EXPECT_TRUE(handle->ActiveInHierarchy());
    auto* bg = background->GetComponent<RectTransform>();
    auto* knob = handle->GetComponent<RectTransform>();
    EXPECT_NEAR(bg->ScreenPosition().x, 300, 0.01f);
    EXPECT_NEAR(bg->ScreenPosition().y, 400, 0.01f);
    // The handle follows the drag, held at the radius beyond it.
    Pointer(true, {340, 400});
    EXPECT_NEAR(knob->ScreenPosition().x, 340, 0.01f);
    // The pointer is 500 px above the press, but the handle stops at the radius: 400 + 150 = 550.
    Pointer(true, {300, 900});
    EXPECT_NEAR(knob->ScreenPosition().x, 300, 0.01f);
    EXPECT_NEAR(knob->ScreenPosition().y, 550, 0.01f);
    // The drag keeps the stick wherever the pointer goes, outside the area too.
    ExpectAxes({0, 1});
    Pointer(false, {300, 900});
    EXPECT_FALSE(background->ActiveInHierarchy());
}

TEST_F(FloatingJoystickTest, APressOutsideTheAreaDoesNotStartADrag) {
    Pointer(true, {300, 1500});
    // The move while held matters: 100 px would give a clear axis value if the press at y 1500 had
    // started a drag.
    Pointer(true, {400, 1500});
    EXPECT_FALSE(stick->IsDragging());
    ExpectAxes({0, 0});
}

TEST_F(FloatingJoystickTest, KeyboardAxesServeWhenNoDragHoldsTheStick) {
    GetInput().FeedKeyDown(Key::D);
    GetInput().FeedKeyDown(Key::W);
    scene.Frame(1 / 60.0f);
    // Two keys give 1 on both axes at once. Unlike a diagonal drag, the pair is not cut to length
    // 1.
    ExpectAxes({1, 1});
    // A drag takes over from the keys...
    Pointer(true, {300, 400});
    Pointer(true, {225, 400});
    // 75 px to the left is -0.5. Vertical reads 0 although W is still down, so the drag replaces
    // the keys and is not added to them.
    ExpectAxes({-0.5f, 0});
    // ...and they come back once it ends.
    Pointer(false, {225, 400});
    ExpectAxes({1, 1});
    GetInput().FeedKeyUp(Key::D);
    GetInput().FeedKeyUp(Key::W);
    scene.Frame(1 / 60.0f);
    ExpectAxes({0, 0});
}

TEST_F(FloatingJoystickTest, TheScriptedJoystickOverridesDragAndKeys) {
    GetInput().FeedKeyDown(Key::A);
    Pointer(true, {300, 400});
    Pointer(true, {375, 400});
    GetInput().SetScriptedJoystick(glm::vec2(0.25f, -1));
    ExpectAxes({0.25f, -1});
    GetInput().SetScriptedJoystick(glm::vec2(3, 0));  // out of range reads clamped
    ExpectAxes({1, 0});
    GetInput().SetScriptedJoystick(std::nullopt);
    // Clearing the override falls back to the drag, which is still held, and not to the A key.
    ExpectAxes({0.5f, 0});
}

// The pointer is never released here. Deactivating the entity must drop the drag at once, and
// activating it again must not resume it, or the axes would read 0.5.
TEST_F(FloatingJoystickTest, DisablingTheStickEndsItsDrag) {
    Pointer(true, {300, 400});
    Pointer(true, {375, 400});
    stick->GetEntity().SetActive(false);
    EXPECT_FALSE(stick->IsDragging());
    stick->GetEntity().SetActive(true);
    ExpectAxes({0, 0});
}

}  // namespace
}  // namespace th
