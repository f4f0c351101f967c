/*
 * Runs the loading cover as a chain: ShowLoading raises it and starts HideLoading, which lowers it
 * and starts Pull for the banner. Start and the named operation both enter through ShowLoading.
 * The mode belongs to GameManager and is written through SetMode, which does nothing when no
 * manager is registered.
 */
#include "game/FakeLoading.h"

#include "engine/core/ComponentRegistry.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "hud/MessageAnimator.h"

namespace th {

TH_REGISTER_COMPONENT(FakeLoading);
TH_REQUIRE_IN_LEVEL(FakeLoading, GameManager);

namespace {
void SetMode(GameManager::GameMode mode) {
    if (GameManager* manager = GameManager::Instance.Get()) manager->_mode = mode;
}
}  // namespace

void FakeLoading::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(_imageHide);
    TH_FIELD(_goHide);
}

bool FakeLoading::Invoke(std::string_view operation) {
    if (operation != "ShowLoading") return false;
    ShowLoading();
    return true;
}

void FakeLoading::Start() { ShowLoading(); }

void FakeLoading::ShowLoading() {
    if (_imageHide) _imageHide->SetEnabled(true);
    if (_goHide) _goHide->SetActive(true);
    SetMode(GameManager::GameMode::loading);
    StartRoutine(HideLoading());
}

Routine FakeLoading::HideLoading() {
    Settings* settings = Settings::Instance.Get();
    // SkipLoading drops only this wait, so "BATTLE!" then comes 2 s after the start instead of 5.
    // With no Settings registered the wait is kept.
    if (!(settings && settings->SkipLoading)) co_await WaitRealSeconds{kCoverSeconds};
    SetMode(GameManager::GameMode::play);
    if (_imageHide) _imageHide->SetEnabled(false);
    if (_goHide) _goHide->SetActive(false);
    StartRoutine(Pull());
}

Routine FakeLoading::Pull() {
    co_await WaitRealSeconds{kBannerSeconds};
    MessageAnimator::Show("BATTLE!");
}

}  // namespace th
