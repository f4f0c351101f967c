/*
 * Feeds hand-made SDL events through SdlInput into an Input and checks the key and pointer state
 * that comes out. A test builds an event, passes it on with Feed, and calls Latch before it asks
 * input_ anything. Several events may be fed before one Latch, which then shows their joint
 * result. gtest makes a new fixture for each test, so a held key or finger does not carry over
 * into the next.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/SdlInput.h"

namespace th {
namespace {

// A high-DPI window: 540 x 960 window units over 1080 x 1920 pixels.
constexpr glm::ivec2 kWindow{540, 960};
constexpr glm::ivec2 kDrawable{1080, 1920};

class SdlInputTest : public testing::Test {
protected:
    void Feed(const SDL_Event& event) { sdl_.Handle(event, input_, kWindow, kDrawable); }
    void Latch() { input_.Run(scene_, 0); }

    static SDL_Event KeyEvent(Uint32 type, SDL_Keycode key, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        e.key.repeat = repeat;
        return e;
    }
    static SDL_Event Button(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.which = which;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    static SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }

    Scene scene_;
    Input input_;
    SdlInput sdl_;
};

TEST_F(SdlInputTest, GameKeysReachInputAndRepeatsDoNotPressAgain) {
    const std::pair<SDL_Keycode, Key> keys[] = {
        {SDLK_w, Key::W}, {SDLK_l, Key::L}, {SDLK_s, Key::S}, {SDLK_c, Key::C}, {SDLK_m, Key::M},
        {SDLK_KP_PLUS, Key::KeypadPlus}, {SDLK_KP_MINUS, Key::KeypadMinus}, {SDLK_a, Key::A},
        {SDLK_d, Key::D}, {SDLK_UP, Key::Up}, {SDLK_LEFT, Key::Left}};
    for (auto [code, key] : keys) {
        Feed(KeyEvent(SDL_KEYDOWN, code));
        Latch();
        EXPECT_TRUE(input_.GetKeyDown(key)) << KeyName(key);
        // The key has not been let go, so only the repeat flag tells this event from a new press:
        // GetKeyDown must fall back to false while GetKey stays true.
        Feed(KeyEvent(SDL_KEYDOWN, code, true));
        Latch();
        EXPECT_FALSE(input_.GetKeyDown(key)) << KeyName(key);
        EXPECT_TRUE(input_.GetKey(key)) << KeyName(key);
        Feed(KeyEvent(SDL_KEYUP, code));
        Latch();
        EXPECT_FALSE(input_.GetKey(key)) << KeyName(key);
    }
    EXPECT_FALSE(sdl_.Handle(KeyEvent(SDL_KEYDOWN, SDLK_CAPSLOCK), input_, kWindow, kDrawable));
}

TEST_F(SdlInputTest, MouseIsThePointerInDrawablePixelsFromTheBottomLeft) {
    Feed(Button(SDL_MOUSEBUTTONDOWN, 0, 0));
    Latch();
    EXPECT_TRUE(input_.PointerDown());
    // The position is the middle of the window unit, scaled by 2 with y turned over: (0 + 0.5) * 2
    // = 1 and 1920 - 1 = 1919. The move below gives 270.5 * 2 = 541 and 1920 - 720.5 * 2 = 479.
    EXPECT_NEAR(input_.PointerPosition().x, 1, 0.01f);
    EXPECT_NEAR(input_.PointerPosition().y, 1919, 0.01f);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 270;
    move.motion.y = 720;
    Feed(move);
    Latch();
    EXPECT_TRUE(input_.PointerHeld());
    EXPECT_NEAR(input_.PointerPosition().x, 541, 0.01f);
    EXPECT_NEAR(input_.PointerPosition().y, 479, 0.01f);
    Feed(Button(SDL_MOUSEBUTTONUP, 270, 720));
    Latch();
    EXPECT_TRUE(input_.PointerUp());
    EXPECT_FALSE(input_.PointerHeld());
}

TEST_F(SdlInputTest, ATouchCountsOnceAndOnlyTheFirstFingerSteers) {
    Feed(Finger(SDL_FINGERDOWN, 7, 0.25f, 0.75f));
    // SDL's own mouse copy of the touch, and a second finger, are both ignored.
    Feed(Button(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_TOUCH_MOUSEID));
    Feed(Finger(SDL_FINGERDOWN, 8, 0.9f, 0.1f));
    Latch();
    EXPECT_TRUE(input_.PointerDown());
    // Finger coordinates are fractions of the window from the top left, with no half unit added:
    // 0.25 * 1080 = 270 and (1 - 0.75) * 1920 = 480.
    EXPECT_FLOAT_EQ(input_.PointerPosition().x, 270);
    EXPECT_FLOAT_EQ(input_.PointerPosition().y, 480);
    // Lifting the ignored finger must not release the pointer; finger 7 still holds it and moves
    // it to 0.5 * 1080 = 540.
    Feed(Finger(SDL_FINGERUP, 8, 0.9f, 0.1f));
    Feed(Finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f));
    Latch();
    EXPECT_TRUE(input_.PointerHeld());
    EXPECT_FLOAT_EQ(input_.PointerPosition().x, 540);
    Feed(Finger(SDL_FINGERUP, 7, 0.5f, 0.5f));
    Latch();
    EXPECT_TRUE(input_.PointerUp());
}

TEST_F(SdlInputTest, LosingFocusLetsGoOfKeysAndPointer) {
    Feed(KeyEvent(SDL_KEYDOWN, SDLK_d));
    Feed(Button(SDL_MOUSEBUTTONDOWN, 100, 100));
    Latch();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // No key-up or button-up is fed, so the release can only come from this event.
    Feed(focus);
    Latch();
    EXPECT_FALSE(input_.GetKey(Key::D));
    EXPECT_FALSE(input_.PointerHeld());
    EXPECT_EQ(input_.KeyboardAxes(), glm::vec2(0));
}

}  // namespace
}  // namespace th
