/*
 * Feeds pointer and key events into the Input of the screen's own scene, steps Frame, and reads
 * Pressed for the index of the chosen button, or -1 for none. Since a press lasts one frame, the
 * result is read right after the frame that handles the event. WrapText is tested apart from the
 * screen, through a table of texts and widths.
 */
#include "app/WindowScreen.h"

#include <gtest/gtest.h>

#include "engine/core/Entity.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"

namespace {

glm::vec2 ButtonCenter(th::WindowScreen& screen, int index) {
    th::Entity* button = screen.GetScene().FindByPath("/WindowScreen/Button" + std::to_string(index));
    // A missing button fails the test here, and the origin is returned so that the caller doesn't
    // dereference null.
    EXPECT_NE(button, nullptr);
    return button ? button->GetComponent<th::RectTransform>()->ScreenRect().Center() : glm::vec2(0);
}

// The offer to resume is answered by pointer or keys; a press counts for one frame only.
TEST(WindowScreen, AChoiceIsPressedByPointerOrKeysOnce) {
    th::WindowScreen screen;
    screen.GetScene().SetScreenSize({540, 960});
    th::Input& input = screen.GetScene().GetSystem<th::Input>();
    screen.ShowChoice("GAME IN PROGRESS", "A game was put away.", {"RESUME", "NEW GAME"});
    screen.Frame(1.0f / 60);
    EXPECT_EQ(screen.Pressed(), -1);

    glm::vec2 second = ButtonCenter(screen, 1);
    input.FeedPointer(true, second);
    screen.Frame(1.0f / 60);
    input.FeedPointer(false, second);
    screen.Frame(1.0f / 60);
    EXPECT_EQ(screen.Pressed(), 1);
    screen.Frame(1.0f / 60);
    EXPECT_EQ(screen.Pressed(), -1);

    auto tap = [&](th::Key key) {
        input.FeedKeyDown(key);
        input.FeedKeyUp(key);
        screen.Frame(1.0f / 60);
        return screen.Pressed();
    };
    EXPECT_EQ(tap(th::Key::Enter), 0);
    // Down only moves the selection from the first choice to the second, so nothing counts as
    // pressed until Enter follows.
    EXPECT_EQ(tap(th::Key::Down), -1);
    EXPECT_EQ(tap(th::Key::Enter), 1);
    EXPECT_EQ(tap(th::Key::Down), -1);  // wraps round to the first
    EXPECT_EQ(tap(th::Key::Space), 0);

    // A progress cover has nothing to press.
    screen.ShowProgress("RESUMING", "", 0.5f);
    EXPECT_EQ(tap(th::Key::Enter), -1);
    EXPECT_FALSE(screen.GetScene().FindByPath("/WindowScreen/Button0")->ActiveInHierarchy());
}

TEST(WindowScreen, WrapTextBreaksAtSpacesWithinTheWidth) {
    struct Case {
        const char* text;
        size_t width;
        const char* wrapped;
    };
    // At width 9 "one two" takes 7 characters and " three" would make 13, so the line breaks
    // there. A word longer than the width stays whole.
    const Case cases[] = {
        {"short", 10, "short"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"averyveryverylongword x", 5, "averyveryverylongword\nx"},
        {"kept\nbreak here", 20, "kept\nbreak here"},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(th::WrapText(c.text, c.width), c.wrapped) << c.text;
}

}  // namespace
