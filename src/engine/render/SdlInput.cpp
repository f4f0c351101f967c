/*
 * Translates SDL events into calls on the engine's Input. Keyboard keys and gamepad buttons both
 * end as key presses and releases, the left mouse button and one finger share a single pointer,
 * and the left stick becomes a pair of axes. Handle keeps what a single event does not carry:
 * whether the mouse is held, which finger is followed, which pad is open and where its stick
 * stands. Pointer positions are passed on in drawable pixels with y growing upwards. A pad's
 * buttons and axes count only after its added event has opened it.
 */
#include "engine/render/SdlInput.h"

#include <SDL2/SDL.h>

#include "engine/input/Input.h"

namespace th {
namespace {

std::optional<Key> KeyOf(SDL_Keycode code) {
    auto offset = [](Key first, SDL_Keycode from, SDL_Keycode code) {
        return static_cast<Key>(static_cast<int>(first) + static_cast<int>(code - from));
    };
    // The ranges rely on Key listing its letters, digits and function keys consecutively in SDL's
    // order: SDLK_c lies 2 past SDLK_a, so it gives the value 2 past Key::A. Reordering Key would
    // silently remap them.
    if (code >= SDLK_a && code <= SDLK_z) return offset(Key::A, SDLK_a, code);
    if (code >= SDLK_0 && code <= SDLK_9) return offset(Key::Num0, SDLK_0, code);
    if (code >= SDLK_F1 && code <= SDLK_F12) return offset(Key::F1, SDLK_F1, code);
    switch (code) {
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_SPACE: return Key::Space;
        case SDLK_RETURN: return Key::Enter;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_LSHIFT: return Key::LeftShift;
        case SDLK_RSHIFT: return Key::RightShift;
        case SDLK_LCTRL: return Key::LeftCtrl;
        case SDLK_RCTRL: return Key::RightCtrl;
        case SDLK_LALT: return Key::LeftAlt;
        case SDLK_RALT: return Key::RightAlt;
        case SDLK_KP_PLUS: return Key::KeypadPlus;
        case SDLK_KP_MINUS: return Key::KeypadMinus;
        case SDLK_KP_MULTIPLY: return Key::KeypadMultiply;
        case SDLK_KP_DIVIDE: return Key::KeypadDivide;
        case SDLK_KP_ENTER: return Key::KeypadEnter;
        case SDLK_KP_PERIOD: return Key::KeypadPeriod;
        case SDLK_MINUS: return Key::Minus;
        case SDLK_EQUALS: return Key::Equals;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_SLASH: return Key::Slash;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_QUOTE: return Key::Apostrophe;
        case SDLK_LEFTBRACKET: return Key::LeftBracket;
        case SDLK_RIGHTBRACKET: return Key::RightBracket;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_BACKQUOTE: return Key::Grave;
        case SDLK_KP_0: return Key::Keypad0;
        case SDLK_KP_1: return Key::Keypad1;
        case SDLK_KP_2: return Key::Keypad2;
        case SDLK_KP_3: return Key::Keypad3;
        case SDLK_KP_4: return Key::Keypad4;
        case SDLK_KP_5: return Key::Keypad5;
        case SDLK_KP_6: return Key::Keypad6;
        case SDLK_KP_7: return Key::Keypad7;
        case SDLK_KP_8: return Key::Keypad8;
        case SDLK_KP_9: return Key::Keypad9;
        default: return std::nullopt;
    }
}

// The gamepad's menu buttons as the keys that do the same: start and back as Escape, the pad's
// arrows as the arrow keys, A as Enter.
std::optional<Key> ButtonKey(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_START:
        case SDL_CONTROLLER_BUTTON_BACK: return Key::Escape;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return Key::Up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Key::Down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Key::Left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Key::Right;
        case SDL_CONTROLLER_BUTTON_A: return Key::Enter;
        default: return std::nullopt;
    }
}

glm::vec2 FromWindow(int x, int y, glm::ivec2 window, glm::ivec2 drawable) {
    // Drawable pixels per window unit, which differ on high-density displays. The floor of 1
    // avoids dividing by zero when the window has no size.
    glm::vec2 scale = glm::vec2(drawable) / glm::max(glm::vec2(window), glm::vec2(1));
    // The half aims at the middle of the window unit, and y is flipped. In an 800x600 window with
    // a 1600x1200 drawable, the top left unit (0, 0) becomes (1, 1199).
    return {(static_cast<float>(x) + 0.5f) * scale.x, static_cast<float>(drawable.y) - (static_cast<float>(y) + 0.5f) * scale.y};
}

// SDL gives touches as fractions of the window from its top left, so the drawable's size is
// enough: (0.25, 0.25) on 1600x1200 becomes (400, 900).
glm::vec2 FromTouch(float x, float y, glm::ivec2 drawable) {
    return {x * static_cast<float>(drawable.x), (1.0f - y) * static_cast<float>(drawable.y)};
}

}  // namespace

SdlInput::~SdlInput() {
    if (gamepad_) SDL_GameControllerClose(gamepad_);
}

void SdlInput::FeedStick(Input& input) { input.FeedGamepadAxes(stick_); }

bool SdlInput::Handle(const SDL_Event& event, Input& input, glm::ivec2 windowSize, glm::ivec2 drawableSize) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Repeats count as handled but are not fed, so holding a key gives Input one press.
            if (event.key.repeat) return true;
            std::optional<Key> key = KeyOf(event.key.keysym.sym);
            if (!key) return false;
            if (event.type == SDL_KEYDOWN)
                input.FeedKeyDown(*key);
            else
                input.FeedKeyUp(*key);
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL also reports touches as mouse events under this id. The finger cases feed them
            // already, so taking them here would count a touch twice.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return false;
            mouseHeld_ = event.type == SDL_MOUSEBUTTONDOWN;
            input.FeedPointer(mouseHeld_, FromWindow(event.button.x, event.button.y, windowSize, drawableSize));
            return true;
        case SDL_MOUSEMOTION:
            // While a finger is followed it owns the pointer, and mouse motion must not pull it
            // away. Otherwise motion is fed even with the button up, so hovering works.
            if (event.motion.which == SDL_TOUCH_MOUSEID || finger_) return false;
            input.FeedPointer(mouseHeld_, FromWindow(event.motion.x, event.motion.y, windowSize, drawableSize));
            return true;
        case SDL_FINGERDOWN:
            // The first finger down is the pointer until it lifts or focus is lost; further
            // fingers are ignored meanwhile.
            if (finger_) return false;
            finger_ = event.tfinger.fingerId;
            input.FeedPointer(true, FromTouch(event.tfinger.x, event.tfinger.y, drawableSize));
            return true;
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            if (!finger_ || *finger_ != event.tfinger.fingerId) return false;
            // Motion keeps the pointer pressed, while lifting feeds a release at the finger's last
            // position. Only then is finger_ cleared, leaving room for the next touch.
            input.FeedPointer(event.type == SDL_FINGERMOTION, FromTouch(event.tfinger.x, event.tfinger.y, drawableSize));
            if (event.type == SDL_FINGERUP) finger_.reset();
            return true;
        case SDL_CONTROLLERDEVICEADDED:
            // One pad at a time: others that are plugged in while it is open are not taken up.
            if (!gamepad_) {
                gamepad_ = SDL_GameControllerOpen(event.cdevice.which);
                // The added event's which is a device index, but the removed, button and axis
                // events carry an instance id, so that id is what must be kept for comparing.
                if (gamepad_) gamepadId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gamepad_));
            }
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (gamepad_ && event.cdevice.which == gamepadId_) {
                SDL_GameControllerClose(gamepad_);
                gamepad_ = nullptr;
                gamepadId_ = -1;
                // A pad pulled out with its stick tilted would otherwise leave that tilt in Input,
                // so a centred stick is fed once.
                stick_ = glm::vec2(0);
                FeedStick(input);
            }
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            if (event.cbutton.which != gamepadId_) return false;
            std::optional<Key> key = ButtonKey(static_cast<SDL_GameControllerButton>(event.cbutton.button));
            if (!key) return false;
            if (event.type == SDL_CONTROLLERBUTTONDOWN)
                input.FeedKeyDown(*key);
            else
                input.FeedKeyUp(*key);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            if (event.caxis.which != gamepadId_) return false;
            // The axis runs from -32768 to 32767, so the lowest value divides to slightly below
            // -1; the clamps below bring it back into range.
            float value = static_cast<float>(event.caxis.value) / 32767.0f;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                stick_.x = glm::clamp(value, -1.0f, 1.0f);
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                stick_.y = glm::clamp(-value, -1.0f, 1.0f);  // SDL's y grows downwards
            else
                return false;
            // Each event brings one axis, so stick_ supplies the other and both are fed together.
            FeedStick(input);
            return true;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Releases made while another window has focus may not arrive here, so held state
                // is dropped now. A stale mouseHeld_ would turn later hovering into a drag, and a
                // stale finger_ would shut out new touches and mouse motion.
                input.ReleaseAll();
                mouseHeld_ = false;
                finger_.reset();
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace th
