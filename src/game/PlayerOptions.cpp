/*
 * Keeps the player's options as integers in a store and pushes them into the running scene. One
 * table gives each option its key, range, step and default, and reading, writing and stepping all
 * check values against it. ApplyOptions reads through ReadOption, so bad stored values never reach
 * the scene. Writing or stepping an option changes nothing on screen until ApplyOptions runs
 * again.
 */
#include "game/PlayerOptions.h"

#include <set>
#include <string>
#include <vector>

#include "engine/audio/Mixer.h"
#include "engine/core/DisplayStats.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/RectTransform.h"
#include "game/GameAudio.h"
#include "game/Settings.h"
#include "hud/UIManager.h"

namespace th {
namespace {

// Rows are key, min, max, step and default, and are looked up by the enum's number, so their order
// must match Option exactly.
constexpr std::array<OptionRange, kOptionCount> kRanges = {{
    {kMusicVolumeKey, 0, 100, 10, kDefaultMusicVolume},
    {kEffectsVolumeKey, 0, 100, 10, kDefaultEffectsVolume},
    {"UiScale", 80, 120, 10, 100},
    {"FrameRateCap", 0, 2, 1, 1},
    {"FpsOverlay", 0, 1, 1, 0},
    {"JoystickFixed", 0, 1, 1, 0},
    {"JoystickSize", 60, 140, 10, 100},
    {"JoystickDeadZone", 0, 40, 5, 10},
    {"LeftHanded", 0, 1, 1, 0},
    {"ColourBlind", 0, 1, 1, 0},
    {"RenderScale", 0, 1, 1, 0},
}};

// The share of the screen's width the stick's area takes, from the side of the hand.
constexpr float kStickAreaShare = 0.65f;

// Steps count from min, not from zero. For JoystickSize, 95 lies within 60 to 140 but is refused,
// as 95 - 60 leaves 5 over a step of 10.
bool Valid(const OptionRange& range, int value) {
    return value >= range.min && value <= range.max && (value - range.min) % range.step == 0;
}

}  // namespace

const OptionRange& RangeOf(Option option) { return kRanges[static_cast<size_t>(option)]; }

// For an unknown key it returns false and leaves *option untouched.
bool OptionFromKey(std::string_view key, Option* option) {
    for (int i = 0; i < kOptionCount; ++i)
        if (key == kRanges[static_cast<size_t>(i)].key) {
            *option = static_cast<Option>(i);
            return true;
        }
    return false;
}

int ReadOption(const Storage& storage, Option option) {
    const OptionRange& range = RangeOf(option);
    int value = storage.GetInt(range.key, range.fallback);
    if (Valid(range, value)) return value;
    // Once per store and key, so a menu redrawn every frame does not flood the log.
    static std::set<std::pair<const Storage*, std::string>> warned;
    // The insert reports true just the first time a pair goes in. Stores are told apart by
    // address.
    if (warned.insert({&storage, range.key}).second)
        Log::Warning("stored setting " + std::string(range.key) + " = " + std::to_string(value) + " is not one of " +
                     std::to_string(range.min) + ".." + std::to_string(range.max) + " in steps of " +
                     std::to_string(range.step) + "; using " + std::to_string(range.fallback));
    return range.fallback;
}

int WriteOption(Storage& storage, Option option, int value) {
    const OptionRange& range = RangeOf(option);
    // An invalid value becomes the default, not the nearest bound: 130 for UiScale is stored and
    // returned as 100.
    if (!Valid(range, value)) value = range.fallback;
    storage.SetInt(range.key, value);
    return value;
}

int StepOption(Option option, int value, int direction) {
    const OptionRange& range = RangeOf(option);
    if (!Valid(range, value)) return range.fallback;
    // A direction of zero counts as forward.
    int next = value + (direction < 0 ? -range.step : range.step);
    // MusicVolume at 100 steps to 110, past the maximum, and wraps to 0; stepping back from 0
    // gives -10 and wraps to 100.
    if (next > range.max) return range.min;
    if (next < range.min) return range.max;
    return next;
}

std::string OptionText(Option option, int value) {
    switch (option) {
        case Option::FrameRateCap: return value == 0 ? "30 FPS" : value == 1 ? "60 FPS" : "DISPLAY";
        case Option::FpsOverlay:
        case Option::ColourBlind: return value ? "ON" : "OFF";
        case Option::JoystickFixed: return value ? "FIXED" : "FLOATING";
        case Option::LeftHanded: return value ? "LEFT" : "RIGHT";
        case Option::RenderScale: return value ? "FULL" : "AUTO";
        // Options not named above are the percentages; a new option of another kind needs its own
        // case.
        default: return std::to_string(value) + "%";
    }
}

void ToggleFpsOverlay() {
    // Flips the entity's active state alone, so the next ApplyOptions puts the stored choice back.
    if (UIManager* ui = UIManager::Instance.Get(); ui && ui->FPSCounter) ui->FPSCounter->SetActive(!ui->FPSCounter->ActiveSelf());
}

int FrameRateFor(int cap) { return cap == 0 ? 30 : cap == 1 ? 60 : 0; }

void ApplyOptions(Scene& scene, const Storage& storage) {
    // Turns whole percents into factors: a stored 60 becomes 0.6.
    auto percent = [&](Option option) { return static_cast<float>(ReadOption(storage, option)) / 100.0f; };
    scene.GetSystem<Mixer>().SetVolumes(percent(Option::MusicVolume), percent(Option::EffectsVolume));
    scene.GetTime().targetFrameRate = FrameRateFor(ReadOption(storage, Option::FrameRateCap));
    scene.GetSystem<DisplayStats>().wantedScale = ReadOption(storage, Option::RenderScale) ? 1.0f : 0.0f;

    std::vector<Canvas*> canvases;
    scene.FindComponents(canvases, true);
    for (Canvas* canvas : canvases) canvas->userScale = percent(Option::UiScale);

    if (UIManager* ui = UIManager::Instance.Get()) {
        ui->colourBlind = ReadOption(storage, Option::ColourBlind) != 0;
        // InfoDisplay overrules the player: when it is false the overlay stays hidden even if the
        // option is on. With no Settings registered, the option alone decides.
        bool info = !Settings::Instance || Settings::Instance->InfoDisplay;
        if (ui->FPSCounter) ui->FPSCounter->SetActive(info && ReadOption(storage, Option::FpsOverlay) != 0);
    }

    std::vector<FloatingJoystick*> sticks;
    scene.FindComponents(sticks, true);
    bool left = ReadOption(storage, Option::LeftHanded) != 0;
    for (FloatingJoystick* stick : sticks) {
        stick->floating = ReadOption(storage, Option::JoystickFixed) == 0;
        stick->sizeScale = percent(Option::JoystickSize);
        stick->deadZone = percent(Option::JoystickDeadZone);
        if (RectTransform* area = stick->GetEntity().GetComponent<RectTransform>()) {
            // The area keeps 0.65 of the width on either side: anchors 0 to 0.65 for the left
            // hand, 0.35 to 1 for the right. The vertical anchors are left alone.
            area->anchorMin.x = left ? 0 : 1 - kStickAreaShare;
            area->anchorMax.x = left ? kStickAreaShare : 1;
        }
        // Comes last, after the stick's mode, size, dead zone and anchors are all set, so that it
        // works from the new values.
        stick->Refresh();
    }
}

}  // namespace th
