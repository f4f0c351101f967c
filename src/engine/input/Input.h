#pragma once
#include <bitset>
#include <optional>
#include <string_view>

#include <glm/vec2.hpp>

#include "engine/core/Scene.h"

namespace th {

// The keys of a keyboard (a US layout's names; letters and digits by what they print).
enum class Key {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, Num0, Num1, Num2,
    Num3, Num4, Num5, Num6, Num7, Num8, Num9, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, Escape, Space, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp,
    PageDown, LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, KeypadPlus,
    KeypadMinus, KeypadMultiply, KeypadDivide, KeypadEnter, KeypadPeriod, Minus, Equals, Comma,
    Period, Slash, Semicolon, Apostrophe, LeftBracket, RightBracket, Backslash, Grave, Keypad0,
    Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9
};
inline constexpr int kKeyCount = static_cast<int>(Key::Keypad9) + 1;

// A key by name: the enumerator ("KeypadPlus", "W") or SDL's spelling of the keypad keys
// ("KP_PLUS", "KP_MINUS", "KP_0"...); empty for an unknown name.
std::optional<Key> KeyFromName(std::string_view name);
// The enumerator's name ("KeypadPlus").
const char* KeyName(Key key);

// Everything fed to Input since its last latch, plus the scripted joystick: what the next frame
// will read. Setting it back before a frame reproduces that frame's input exactly (replays).
struct InputFeed {
    std::bitset<kKeyCount> held;      // keys down as of now
    std::bitset<kKeyCount> pressed;   // keys that went down since the last latch
    bool pointerHeld = false;
    bool pointerPressed = false;      // went down since the last latch
    bool pointerReleased = false;     // went up since the last latch
    glm::vec2 pointerPosition{0};     // screen px, bottom-left origin
    glm::vec2 gamepad{0};             // left stick, dead zone already applied
    std::optional<glm::vec2> scriptedJoystick;

    bool operator==(const InputFeed&) const = default;
};

// What the player does with keys, pointer and gamepad, as pure state: the window feeds SDL
// events, the scenario runner and the bot feed scripted input. Everything fed between two
// frames is latched by Run at the start of the next frame and reads the same for the whole
// frame. A scene system (scene.GetSystem<Input>()); it keeps its state across scene reloads.
class Input final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Input;

    // Latches what was fed since the last frame into this frame's state.
    void Run(Scene& scene, float dt) override;

    // The key went down this frame (also when it went up again within the frame).
    bool GetKeyDown(Key key) const { return down_[Index(key)]; }
    // The key is held this frame (or was pressed during it).
    bool GetKey(Key key) const { return held_[Index(key)]; }
    // The pointer (mouse button or touch) went down / is held / went up this frame.
    bool PointerDown() const { return pointerDown_; }
    bool PointerHeld() const { return pointerHeld_; }
    bool PointerUp() const { return pointerUp_; }
    // Last pointer position, screen pixels from the bottom-left corner.
    glm::vec2 PointerPosition() const { return pointerPosition_; }
    // Movement axes from WASD, the arrow keys and the gamepad's left stick combined; each
    // component in [-1, 1] (x right, y forward).
    glm::vec2 KeyboardAxes() const;
    // The joystick axes set by a script, overriding the on-screen joystick while present.
    std::optional<glm::vec2> ScriptedJoystick() const { return scriptedJoystick_; }

    void FeedKeyDown(Key key);
    void FeedKeyUp(Key key);
    // The pointer's state and position (screen px, bottom-left origin) as of now.
    void FeedPointer(bool down, glm::vec2 position);
    // Raw left stick, each axis in [-1, 1] (y up/forward); a dead zone of kGamepadDeadZone applies.
    void FeedGamepadAxes(glm::vec2 axes);
    // Lets go of every key and the pointer, as when the window loses focus.
    void ReleaseAll();
    // Holds until changed; empty gives the joystick back to the player. Readable at once.
    void SetScriptedJoystick(std::optional<glm::vec2> axes) { scriptedJoystick_ = axes; }

    // What the next frame will latch (see InputFeed); SetFeed replaces it entirely.
    InputFeed Feed() const;
    void SetFeed(const InputFeed& feed);

    // Radial dead zone of the stick: shorter deflections read as zero, longer ones are rescaled
    // so the axes rise smoothly from 0 at the edge of the zone to 1 at full deflection.
    static constexpr float kGamepadDeadZone = 0.2f;

private:
    static size_t Index(Key key) { return static_cast<size_t>(key); }

    // Fed since the last latch.
    std::bitset<kKeyCount> fedHeld_;
    std::bitset<kKeyCount> fedPressed_;
    bool fedPointerHeld_ = false;
    bool fedPointerPressed_ = false;
    bool fedPointerReleased_ = false;
    glm::vec2 fedPointerPosition_{0};
    glm::vec2 fedGamepad_{0};

    // This frame's state.
    std::bitset<kKeyCount> down_;
    std::bitset<kKeyCount> held_;
    bool pointerDown_ = false;
    bool pointerHeld_ = false;
    bool pointerUp_ = false;
    glm::vec2 pointerPosition_{0};
    glm::vec2 gamepad_{0};
    std::optional<glm::vec2> scriptedJoystick_;
};

}  // namespace th
