#pragma once
#include <array>
#include <string_view>

#include "engine/core/Scene.h"

namespace th {

class Storage;

// The player's own choices, kept in the persistent store under these integer keys. Each has a
// range, a step the settings screen moves it by, and a default used when nothing (or a value
// outside the range) is stored.
enum class Option {
    MusicVolume,       // percent
    EffectsVolume,     // percent
    UiScale,           // percent of the screen-fitted UI size
    FrameRateCap,      // 0: 30, 1: 60, 2: the display's rate
    FpsOverlay,        // 0 hides the frame-rate overlay
    JoystickFixed,     // 1: the stick stays where it rests; 0: it floats to the press point
    JoystickSize,      // percent of the level's stick size
    JoystickDeadZone,  // percent of the stick's radius that reads as rest
    LeftHanded,        // 1: the stick takes touches on the left side of the screen
    ColourBlind,       // 1: bars and markers add shapes and patterns to their colours
    RenderScale,       // 0: the window scales the world's drawing to keep its frame rate; 1: full size
    Count
};
inline constexpr int kOptionCount = static_cast<int>(Option::Count);

struct OptionRange {
    const char* key;
    int min, max, step, fallback;
};

const OptionRange& RangeOf(Option option);
// The option whose key this is.
bool OptionFromKey(std::string_view key, Option* option);

// The stored value, or the default when none is stored; a stored value outside the range or off
// the step is reported as a warning (once per key and store) and reads as the default.
int ReadOption(const Storage& storage, Option option);
// Stores the value (clamped to the range) and returns what was stored.
int WriteOption(Storage& storage, Option option, int value);
// The next or previous value, wrapping around at the ends (a choice of a few steps cycles).
int StepOption(Option option, int value, int direction);

// The text shown on the settings screen: "60%", "ON", "30 FPS", "FIXED"...
std::string OptionText(Option option, int value);

// Frames per second the window paces itself to for a cap value (0: the display's).
int FrameRateFor(int cap);

// Applies every stored option to the scene at once: the mixer's volumes, the canvases' scale,
// the frame-rate cap and overlay, the joysticks' mode, size, dead zone and side, the HUD's
// colour-blind cues and the world's drawing scale (for the window, DisplayStats).
void ApplyOptions(Scene& scene, const Storage& storage);
// Shows the frame-rate overlay when hidden and hides it when shown, for this run (the F3
// development key); the stored option is left as it is.
void ToggleFpsOverlay();

}  // namespace th
