/*
 * Drives a level through _mode, from set-up in LoadLevel to play and then to a win or a loss.
 * Awake publishes the component in Instance, through which other code finds it. A win or loss
 * changes the mode at once and leaves the sound and the end screen to a routine, so the mode runs
 * 3 s or 1 s ahead of the screen. When no UIManager is registered the screens are skipped with an
 * error, but the mode still changes.
 */
#include "game/GameAudio.h"
#include "game/GameManager.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/Player.h"
#include "hud/UIManager.h"
#include "player/PlayersGenerator.h"

namespace th {

TH_REGISTER_COMPONENT(GameManager);

Ref<GameManager> GameManager::Instance;

namespace {
void SetActive(const Ref<Entity>& entity, bool active) {
    // A reference that is not set is skipped, so a level may leave a screen unwired.
    if (entity) entity->SetActive(active);
}

// The level data must wire the HUD; without it the screens are left alone, with a message.
UIManager* RequireUI(const char* what) {
    UIManager* ui = UIManager::Instance.Get();
    if (!ui) Log::Error(std::string("GameManager: no UIManager is registered; ") + what + " is skipped");
    return ui;
}
}  // namespace

void GameManager::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(_levelRootGO);
    TH_FIELD(joystick);
    TH_FIELD(HPBarTemplate);
    TH_FIELD(goldBarTemplate);
    TH_FIELD(levelTextTemplate);
    TH_FIELD(woodFlyingTemplate);
    TH_FIELD(ShadowWallTemplate);
    TH_FIELD(WallPikeTemplate);
    TH_FIELD(PlayerHPBarTemplate);
    TH_FIELD(TowerArrowTemplates);
    TH_FIELD(_mode);
    TH_FIELD(CurrentWood);
    TH_FIELD(CurrentStone);
    TH_FIELD(CurrentGold);
}

// Returns false for a name not listed here, which lets the caller tell an unknown operation from
// one that ran.
bool GameManager::Invoke(std::string_view operation) {
    if (operation == "LoadLevel") LoadLevel();
    else if (operation == "StartLevel") StartLevel();
    else if (operation == "OnLevelCompleted") OnLevelCompleted();
    else if (operation == "OnPlayerDeath") OnPlayerDeath();
    else if (operation == "SetModeLoading") SetModeLoading();
    else if (operation == "SetModeStarting") SetModeStarting();
    else if (operation == "SetModePlay") SetModePlay();
    else if (operation == "SetModeLose") SetModeLose();
    else if (operation == "SetModeWon") SetModeWon();
    else return false;
    return true;
}

// The last manager to wake replaces any earlier one in Instance.
void GameManager::Awake() { Instance = this; }

void GameManager::Start() { LoadLevel(); }

void GameManager::LoadLevel() {
    // SpawnPlayer is called with this mode set; play follows at the end of the same call, even
    // when no generator was found.
    _mode = GameMode::game_starting;
    if (UIManager* ui = RequireUI("hiding the end screens")) {
        SetActive(ui->LevelCompleteUI, false);
        SetActive(ui->LevelFailedUI, false);
    }
    if (PlayersGenerator* generator = PlayersGenerator::Instance.Get())
        generator->SpawnPlayer();
    else
        Log::Error("GameManager: no PlayersGenerator is registered; the level has no player");
    _mode = GameMode::play;
}

void GameManager::StartLevel() { _mode = GameMode::play; }

void GameManager::OnLevelCompleted() {
    Player& player = Player::Instance();
    // The level number moves on here, before the routine's 3 s wait, so it does not depend on the
    // routine reaching its end.
    player.SetCurrentLevel(player.NextLevel());
    _mode = GameMode::endWin;
    StartRoutine(LevelCompleted());
}

void GameManager::OnPlayerDeath() {
    _mode = GameMode::endLose;
    StartRoutine(LevelFailed());
}

Routine GameManager::LevelFailed() {
    // Counted in real time, so a changed game speed does not stretch the wait.
    co_await WaitRealSeconds{1};
    PlaySfx(GetScene(), Sfx::LevelFailed);
    if (UIManager* ui = RequireUI("the level failed screen")) {
        SetActive(ui->LevelFailedUI, true);
        SetActive(ui->IngameUI, false);
    }
}

Routine GameManager::LevelCompleted() {
    co_await WaitRealSeconds{3};
    // Played before the UIManager is looked up, so the sound is heard even when the screen has to
    // be skipped.
    PlaySfx(GetScene(), Sfx::LevelComplete);
    if (UIManager* ui = RequireUI("the level complete screen")) {
        SetActive(ui->LevelCompleteUI, true);
        SetActive(ui->IngameUI, false);
    }
}

}  // namespace th
