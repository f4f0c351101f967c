/*
 * Gathers input events between frames and hands them to the game as one steady state. The Feed
 * calls change only the fed fields; Run copies these into the frame's fields and clears the press
 * and release marks, so each is seen for one frame. Getters for keys, pointer and stick read the
 * latched copy, while the scripted joystick bypasses it.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

namespace th {

namespace {
// Indexed by the enumerator's value, so the order must match Key exactly.
constexpr std::array<const char*, kKeyCount> kKeyNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6",
    "Num7", "Num8", "Num9", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11",
    "F12", "Up", "Down", "Left", "Right", "Escape", "Space", "Enter", "Tab", "Backspace", "Delete",
    "Insert", "Home", "End", "PageUp", "PageDown", "LeftShift", "RightShift", "LeftCtrl",
    "RightCtrl", "LeftAlt", "RightAlt", "KeypadPlus", "KeypadMinus", "KeypadMultiply",
    "KeypadDivide", "KeypadEnter", "KeypadPeriod", "Minus", "Equals", "Comma", "Period", "Slash",
    "Semicolon", "Apostrophe", "LeftBracket", "RightBracket", "Backslash", "Grave", "Keypad0",
    "Keypad1", "Keypad2", "Keypad3", "Keypad4", "Keypad5", "Keypad6", "Keypad7", "Keypad8",
    "Keypad9"};
}  // namespace

std::optional<Key> KeyFromName(std::string_view name) {
    if (name == "KP_PLUS") return Key::KeypadPlus;
    if (name == "KP_MINUS") return Key::KeypadMinus;
    if (name.size() == 4 && name.substr(0, 3) == "KP_" && name[3] >= '0' && name[3] <= '9')
        return static_cast<Key>(static_cast<int>(Key::Keypad0) + (name[3] - '0'));
    for (int i = 0; i < kKeyCount; ++i)
        if (name == kKeyNames[static_cast<size_t>(i)]) return static_cast<Key>(i);
    return std::nullopt;
}

const char* KeyName(Key key) {
    int i = static_cast<int>(key);
    return i >= 0 && i < kKeyCount ? kKeyNames[static_cast<size_t>(i)] : "?";
}

void Input::Run(Scene&, float) {
    down_ = fedPressed_;
    // A key tapped and released between two frames is no longer in fedHeld_, yet still reads as
    // held for this one frame.
    held_ = fedHeld_ | fedPressed_;
    fedPressed_.reset();

    pointerDown_ = fedPointerPressed_;
    pointerUp_ = fedPointerReleased_;
    pointerHeld_ = fedPointerHeld_ || fedPointerPressed_;
    pointerPosition_ = fedPointerPosition_;
    fedPointerPressed_ = false;
    fedPointerReleased_ = false;

    gamepad_ = fedGamepad_;
}

void Input::FeedKeyDown(Key key) {
    // Auto-repeat of a held key is not a new press.
    if (!fedHeld_[Index(key)]) fedPressed_[Index(key)] = true;
    fedHeld_[Index(key)] = true;
}

void Input::FeedKeyUp(Key key) { fedHeld_[Index(key)] = false; }

void Input::FeedPointer(bool down, glm::vec2 position) {
    // Only a change of state leaves a mark, so moving a held pointer is no new press.
    if (down && !fedPointerHeld_) fedPointerPressed_ = true;
    if (!down && fedPointerHeld_) fedPointerReleased_ = true;
    fedPointerHeld_ = down;
    fedPointerPosition_ = position;
}

void Input::FeedGamepadAxes(glm::vec2 axes) {
    // NaN or infinity would spread into the movement axes, so such a reading counts as a centred
    // stick.
    if (!std::isfinite(axes.x) || !std::isfinite(axes.y)) axes = glm::vec2(0);
    float length = glm::length(axes);
    if (length <= kGamepadDeadZone) {
        fedGamepad_ = glm::vec2(0);
        return;
    }
    // Length 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5. Scaling the length keeps the direction, and the
    // cap stops diagonals from exceeding 1.
    float scaled = (std::min(length, 1.0f) - kGamepadDeadZone) / (1.0f - kGamepadDeadZone);
    fedGamepad_ = axes / length * scaled;
}

void Input::ReleaseAll() {
    fedHeld_.reset();
    // Going through FeedPointer records the release, so the next frame sees PointerUp. Key presses
    // not yet latched are kept.
    if (fedPointerHeld_) FeedPointer(false, fedPointerPosition_);
    fedGamepad_ = glm::vec2(0);
}

InputFeed Input::Feed() const {
    // Filled by position, so this order must follow InputFeed's members.
    return {fedHeld_, fedPressed_, fedPointerHeld_, fedPointerPressed_, fedPointerReleased_, fedPointerPosition_,
            fedGamepad_, scriptedJoystick_};
}

void Input::SetFeed(const InputFeed& feed) {
    fedHeld_ = feed.held;
    fedPressed_ = feed.pressed;
    fedPointerHeld_ = feed.pointerHeld;
    fedPointerPressed_ = feed.pointerPressed;
    fedPointerReleased_ = feed.pointerReleased;
    fedPointerPosition_ = feed.pointerPosition;
    fedGamepad_ = feed.gamepad;
    scriptedJoystick_ = feed.scriptedJoystick;
}

glm::vec2 Input::KeyboardAxes() const {
    auto held = [&](Key a, Key b) { return GetKey(a) || GetKey(b) ? 1.0f : 0.0f; };
    glm::vec2 axes(held(Key::D, Key::Right) - held(Key::A, Key::Left), held(Key::W, Key::Up) - held(Key::S, Key::Down));
    axes += gamepad_;
    // D with the stick fully right adds up to 2 and is cut to 1. The limit is per axis, so W with
    // D gives (1, 1), longer than 1.
    return glm::clamp(axes, glm::vec2(-1), glm::vec2(1));
}

}  // namespace th
