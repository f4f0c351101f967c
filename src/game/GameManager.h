#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/ui/FloatingJoystick.h"

namespace th {

// Runs the level from its start to one of its two ends: owns the game mode, sets the level up
// before its first frame, runs the level-failed and level-completed ends, holds the resource
// stock every gathering, building and upgrading component changes directly, and the shared
// templates other components clone.
//
// Lifecycle: Awake registers it as Instance, replacing whatever was registered (the last one
// created wins; none is destroyed). Start runs LoadLevel. Its Start is pinned ahead of every
// default-order component (StartOrder), so it runs before the loading screen's: while the
// loading screen covers the level the mode reads `loading` and nothing moves underneath.
class GameManager : public Component {
    TH_COMPONENT(GameManager)

public:
    enum class GameMode { loading = 0, game_starting = 1, play = 2, endLose = 3, endWin = 4 };

    // Start order of the manager: before the loading screen and every other default-order start.
    static constexpr int kStartOrder = -100;

    // The registered manager (the last one created).
    static Ref<GameManager> Instance;

    Ref<Entity> _levelRootGO;
    Ref<FloatingJoystick> joystick;
    Ref<Entity> HPBarTemplate;
    Ref<Entity> goldBarTemplate;
    Ref<Entity> levelTextTemplate;
    Ref<Entity> woodFlyingTemplate;
    Ref<Entity> ShadowWallTemplate;
    Ref<Entity> WallPikeTemplate;
    Ref<Entity> PlayerHPBarTemplate;
    // Tower settings: arrow templates indexed by tower level.
    std::vector<Ref<Entity>> TowerArrowTemplates;
    GameMode _mode = GameMode::loading;
    // The resource stock; nothing clamps it.
    float CurrentWood = 0.1f;
    float CurrentStone = 0.1f;
    float CurrentGold = 0.1f;

    void Visit(FieldVisitor& visitor) override;
    int StartOrder() const override { return kStartOrder; }
    bool Invoke(std::string_view operation) override;

    void Awake() override;
    void Start() override;

    // Sets the level up: hides both end screens, spawns the player, enters `play`.
    void LoadLevel();
    // Mode `play`.
    void StartLevel();
    // Raises the stored level number, enters `endWin`; the level complete screen follows 3 s later.
    void OnLevelCompleted();
    // Enters `endLose`; the level failed screen follows 1 s later.
    void OnPlayerDeath();

    // Waiting routines of the two ends, counting real seconds: 1 s to the level failed screen,
    // 3 s to the level complete screen; each then hides the in-game HUD.
    Routine LevelFailed();
    Routine LevelCompleted();

    bool IsPlaying() const { return _mode == GameMode::play; }
    bool IsLose() const { return _mode == GameMode::endLose; }
    bool IsWon() const { return _mode == GameMode::endWin; }
    bool IsLoading() const { return _mode == GameMode::loading; }
    bool IsStarting() const { return _mode == GameMode::game_starting; }

    void SetModeLoading() { _mode = GameMode::loading; }
    void SetModeStarting() { _mode = GameMode::game_starting; }
    void SetModePlay() { _mode = GameMode::play; }
    void SetModeLose() { _mode = GameMode::endLose; }
    void SetModeWon() { _mode = GameMode::endWin; }
};

}  // namespace th

TH_ENUM_NAMES(th::GameManager::GameMode, "loading", "game_starting", "play", "endLose", "endWin");
