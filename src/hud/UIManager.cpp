/*
 * Offers the shared HUD entities to other components through Instance and copies GameManager's
 * three stocks into their labels each frame. Awake settles which copy holds Instance; Start relies
 * on that to remove a duplicate's entity.
 */
#include "hud/UIManager.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "game/GameManager.h"
#include "game/NumberText.h"
#include "game/Registration.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(UIManager);

Ref<UIManager> UIManager::Instance;

void UIManager::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(HUDRoot);
    TH_FIELD(FakeUI);
    TH_FIELD(LevelFailedUI);
    TH_FIELD(LevelCompleteUI);
    TH_FIELD(IngameUI);
    TH_FIELD(FPSCounter);
    TH_FIELD(FloatingTextPF);
    TH_FIELD(WoodCount);
    TH_FIELD(StoneCount);
    TH_FIELD(GoldCount);
    TH_FIELD(colourBlind);
}

void UIManager::Awake() {
    if (IsRegistered(Instance)) return;
    Instance = this;
    // Reached only by the copy that registers, so a duplicate does not switch the loading screen
    // on again.
    if (FakeUI) FakeUI->SetActive(true);
}

void UIManager::Start() {
    if (Instance != this) GetScene().Destroy(&GetEntity());
    Settings* settings = Settings::Instance.Get();
    if (settings && !settings->InfoDisplay && FPSCounter) FPSCounter->SetActive(false);
}

void UIManager::Update() {
    GameManager* manager = GameManager::Instance.Get();
    // Without a GameManager the counters keep their last text.
    if (!manager) return;
    if (WoodCount) WoodCount->text = FormatFloor(manager->CurrentWood);
    if (StoneCount) StoneCount->text = FormatFloor(manager->CurrentStone);
    if (GoldCount) GoldCount->text = FormatFloor(manager->CurrentGold);
}

}  // namespace th
