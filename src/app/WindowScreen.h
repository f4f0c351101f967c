#pragma once
#include <string>
#include <vector>

#include "engine/core/Scene.h"

namespace th {

class Button;
class SdlInput;
class Window;
class Entity;
class Image;
class Label;

// The window's own screen outside a game (built with the engine's UI, no level): a choice
// between a few buttons under a title and a message, or a title over a progress bar. Offers to
// resume a suspended game, covers its re-simulation, says why a save was set aside, and says
// that a replay ended. Pointer, or Enter for the first button; Up/Down move that choice.
class WindowScreen {
  public:
    static constexpr int kMaxButtons = 2;

    WindowScreen();
    Scene& GetScene() { return scene_; }

    // Title, message (lines broken at '\n') and buttons (at most kMaxButtons).
    void ShowChoice(const std::string& title, const std::string& message,
                    const std::vector<std::string>& buttons);
    // Title, message and a bar filled to share (0..1).
    void ShowProgress(const std::string& title, const std::string& message, float share);
    // The button pressed in the last frame (pointer or keys), -1 when none.
    int Pressed() const { return pressed_; }
    // Runs one frame of the screen (its input latched, its buttons routed, drawn when attached).
    void Frame(float dt);

  private:
    void Focus(int index);

    Scene scene_;
    Label* title_ = nullptr;
    Label* message_ = nullptr;
    Entity* bar_ = nullptr;
    Image* fill_ = nullptr;
    Entity* buttons_[kMaxButtons] = {};
    Label* buttonLabels_[kMaxButtons] = {};
    int shown_ = 0;     // buttons shown
    int focus_ = 0;     // the one Enter presses
    int clicked_ = -1;  // set by a button's listener during a frame
    int pressed_ = -1;
};

// One frame of the screen in the window: its events, a frame, the picture; false when the window
// was closed.
bool PumpScreen(Window& window, WindowScreen& screen, SdlInput& events);
// Shows the screen until one of its buttons is pressed (its index) or the window closes (-1).
int AskOnScreen(Window& window, WindowScreen& screen, SdlInput& events);

// Breaks text into lines of at most width characters at spaces (long words stay whole).
std::string WrapText(const std::string& text, size_t width);

}  // namespace th
