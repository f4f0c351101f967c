/*
 * Freezes and unfreezes the scene's time and drives the panels shown meanwhile. Pause saves the
 * time scale and opens MenuRoot; Resume, Restart and OnDestroy put the saved scale back. Panels
 * are switched in ShowPanel, which also rebuilds the button list that Update's keyboard focus
 * walks, so the list, the focus index and the visible panel change together. Buttons reach the
 * same methods by name through Invoke.
 */
#include "hud/PauseMenu.h"

#include <glm/vec3.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Button.h"
#include "engine/ui/FloatingJoystick.h"
#include "game/PlayerOptions.h"
#include "game/ReloadScene.h"

namespace th {

TH_REGISTER_COMPONENT(PauseMenu);

namespace {
constexpr float kFocusScale = 1.12f;  // the keyboard-focused button's size
}

void PauseMenu::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(PauseButton);
    TH_FIELD(MenuRoot);
    TH_FIELD(SettingsRoot);
    TH_FIELD(IngameUI);
    TH_FIELD(Cover);
}

bool PauseMenu::Invoke(std::string_view operation) {
    if (operation == "Pause") Pause();
    else if (operation == "Resume") Resume();
    else if (operation == "Restart") Restart();
    else if (operation == "OpenSettings") OpenSettings();
    else if (operation == "CloseSettings") CloseSettings();
    else return false;
    return true;
}

void PauseMenu::Start() {
    ApplyOptions(GetScene(), Storage::Default());
    // Closes panels left active in the level, unless a Pause before Start has already opened the
    // menu.
    if (!state_->paused) ShowPanel(nullptr);
}

void PauseMenu::Update() {
    Input& input = GetScene().GetSystem<Input>();
    if (input.GetKeyDown(Key::Escape)) {
        if (!state_->paused) Pause();
        else if (SettingsRoot && SettingsRoot->ActiveSelf()) CloseSettings();
        else Resume();
        // One Escape does one step; returning here keeps other keys of the same frame from acting
        // on the panel just opened.
        return;
    }
    if (!state_->paused || state_->buttons.empty()) return;
    int count = static_cast<int>(state_->buttons.size());
    // Both directions wrap: with 3 buttons, down from 2 gives (2 + 1) % 3 = 0 and up from 0 gives
    // (0 + 3 - 1) % 3 = 2. Adding count keeps the left side of % from going negative.
    if (input.GetKeyDown(Key::Down) || input.GetKeyDown(Key::Right)) SetFocus((state_->focus + 1) % count);
    if (input.GetKeyDown(Key::Up) || input.GetKeyDown(Key::Left)) SetFocus((state_->focus + count - 1) % count);
    if (input.GetKeyDown(Key::Space) || input.GetKeyDown(Key::Enter))
        if (Button* button = state_->buttons[static_cast<size_t>(state_->focus)].Get()) button->Press();
}

void PauseMenu::OnDestroy() {
    // A restart or a cleared scene must not leave the next level frozen.
    if (state_->paused) {
        GetScene().GetTime().timeScale = state_->savedScale;
        GetScene().GetTime().paused = false;
    }
    state_->paused = false;
}

void PauseMenu::Pause() {
    if (state_->paused || (IngameUI && !IngameUI->ActiveInHierarchy()) || (Cover && Cover->ActiveInHierarchy())) return;
    Scene& scene = GetScene();
    state_->paused = true;
    // Must be read before the scale is zeroed; the paused check above keeps a second Pause from
    // saving 0.
    state_->savedScale = scene.GetTime().timeScale;
    scene.GetTime().timeScale = 0;
    scene.GetTime().paused = true;
    // A stick held when the game stops lets go, so it does not steer on after resuming.
    std::vector<FloatingJoystick*> sticks;
    scene.FindComponents(sticks);
    for (FloatingJoystick* stick : sticks) stick->EndDrag();
    if (PauseButton) PauseButton->SetActive(false);
    ShowPanel(MenuRoot.Get());
}

void PauseMenu::Resume() {
    if (!state_->paused) return;
    state_->paused = false;
    GetScene().GetTime().timeScale = state_->savedScale;
    GetScene().GetTime().paused = false;
    if (PauseButton) PauseButton->SetActive(true);
    ShowPanel(nullptr);
}

void PauseMenu::Restart() {
    // Puts the time scale back first, so neither path below starts with time stopped; does nothing
    // when not paused.
    Resume();
    if (ReloadScene* reload = GetScene().FindComponent<ReloadScene>()) {
        reload->RestartGame();
        return;
    }
    GetTweens(GetScene()).CancelAll();
    GetScene().LoadScene(0);
}

void PauseMenu::OpenSettings() {
    if (state_->paused) ShowPanel(SettingsRoot.Get());
}

void PauseMenu::CloseSettings() {
    if (state_->paused) ShowPanel(MenuRoot.Get());
}

void PauseMenu::ShowPanel(Entity* panel) {
    // Runs while the old list still stands: index -1 matches no button, so the enlarged one
    // returns to scale 1 before the list is cleared.
    SetFocus(-1);
    if (MenuRoot) MenuRoot->SetActive(panel == MenuRoot.Get() && panel);
    if (SettingsRoot) SettingsRoot->SetActive(panel == SettingsRoot.Get() && panel);
    state_->buttons.clear();
    if (!panel) return;
    std::vector<Button*> buttons;
    panel->GetComponentsInChildren(buttons);
    for (Button* button : buttons) state_->buttons.emplace_back(button);
    SetFocus(buttons.empty() ? -1 : 0);
}

void PauseMenu::SetFocus(int index) {
    for (size_t i = 0; i < state_->buttons.size(); ++i)
        if (Button* button = state_->buttons[i].Get()) {
            float scale = static_cast<int>(i) == index ? kFocusScale : 1.0f;
            button->GetEntity().SetLocalScale(glm::vec3(scale, scale, 1));
        }
    // A negative index only removes the enlargement; the stored focus stays at 0 or above because
    // Update uses it as an index.
    state_->focus = index < 0 ? 0 : index;
}

void PauseGame(Scene& scene) {
    if (PauseMenu* menu = scene.FindComponent<PauseMenu>()) menu->Pause();
}

}  // namespace th
