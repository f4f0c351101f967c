#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

namespace th {

// The pause menu: the HUD's pause button, Escape (the gamepad's start button feeds Escape) and the
// window losing focus stop the simulation (scaled time to 0: physics, navigation, tweens and
// everything timed on scaled time stand still) and show MenuRoot with resume, restart and
// settings. Resuming puts the time scale back, so the game goes on exactly where it stopped.
//
// While a panel is shown, Up/Down (also Left/Right) move the keyboard focus over its buttons
// (the focused one drawn larger) and Space or Enter presses it; Escape goes back one panel. The level's
// stored player options are applied in Start.
class PauseMenu : public Component {
    TH_COMPONENT(PauseMenu)

public:
    Ref<Entity> PauseButton;   // the HUD button that pauses, hidden while paused
    Ref<Entity> MenuRoot;      // resume, restart, settings
    Ref<Entity> SettingsRoot;  // the settings screen
    Ref<Entity> IngameUI;      // pausing needs the in-game HUD shown (not the end screens)...
    Ref<Entity> Cover;         // ...and the loading cover gone

    void Visit(FieldVisitor& visitor) override;
    bool Invoke(std::string_view operation) override;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    bool IsPaused() const { return state_->paused; }
    // Stops the simulation and shows the menu; nothing while paused, while loading and once an
    // end screen has replaced the in-game HUD.
    void Pause();
    void Resume();
    // Resumes and loads the level anew.
    void Restart();
    void OpenSettings();
    void CloseSettings();

private:
    struct State {
        bool paused = false;
        float savedScale = 1;
        int focus = 0;
        std::vector<Ref<Button>> buttons;  // of the shown panel, in scene order
    };
    void ShowPanel(Entity* panel);
    void SetFocus(int index);
    Runtime<State> state_;
};

// Pauses the scene's game if it can be paused (the window calls it when it loses focus or goes
// to the background).
void PauseGame(Scene& scene);

}  // namespace th
