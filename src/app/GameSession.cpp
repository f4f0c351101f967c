/*
 * Keeps one Scene alive for a whole session and loads the level into it, at Start and again when
 * the game asks for scene 0. Both ways go through LoadLevelScene, so path and overrides stay the
 * same. Start sets up the store, then sound and capture, and loads last; Frame moves scene and
 * capture on together.
 */
#include "app/GameSession.h"

#include <filesystem>

#include "engine/anim/AnimatorController.h"
#include "engine/core/AssetPaths.h"
#include "engine/audio/AudioCapture.h"
#include "engine/core/EventLog.h"
#include "engine/core/Log.h"
#include "engine/level/LevelLoader.h"
#include "engine/storage/Storage.h"
#include "game/GameAudio.h"

namespace th {

std::string DefaultLevelPath() { return (std::filesystem::path(AssetsRoot()) / "levels" / "level1.json").string(); }

GameSession::GameSession(SessionConfig config)
    : config_(std::move(config)),
      levelPath_(config_.levelPath.empty() ? DefaultLevelPath() : config_.levelPath),
      scene_(std::make_unique<Scene>(config_.seed)) {
    scene_->SetScreenSize(config_.screenSize);
    GetEventLog(*scene_);
    // The callback holds this, which works because a session can be neither copied nor moved and
    // owns the scene.
    scene_->SetSceneLoader([this](Scene&, int index) {
        if (index != 0) {
            Log::Error("there is no scene " + std::to_string(index) + "; the game has one level scene, 0");
            return;
        }
        // A failed reload is logged and does not stop the run; the message stays readable through
        // LoadError().
        if (!LoadLevelScene()) Log::Error(loadError_);
    });
}

// Defined here, where AudioCapture is a complete type, as unique_ptr needs that to delete it.
GameSession::~GameSession() = default;

bool GameSession::Start(std::string* error) {
    if (config_.store) {
        // The path is cleared before the entries are set, so they do not go to the player's file.
        Storage::Default().SetPath({});
        for (const auto& [key, value] : *config_.store) Storage::Default().SetInt(key, value);
    } else if (!config_.prefsPath.empty()) {
        Storage::Default().SetPath(config_.prefsPath);
    }
    startStore_ = Storage::Default().Values();
    // The controllers' folder is process-wide: a game always takes the game's own.
    AnimatorController::SetAssetsDir(AssetsRoot());
    if (config_.audio || !config_.audioOut.empty()) EnableGameAudio(*scene_, config_.seed);
    if (!config_.audioOut.empty()) capture_ = std::make_unique<AudioCapture>(scene_->GetSystem<Mixer>());
    bool ok = LoadLevelScene();
    if (!ok && error) *error = loadError_;
    return ok;
}

bool GameSession::LoadLevelScene() {
    LoadOptions options;
    options.assetsDir = config_.assetsDir;
    if (config_.settings.is_object() && !config_.settings.empty())
        options.overrides[config_.settingsType] = config_.settings;
    loadError_.clear();
    return LoadLevel(*scene_, levelPath_, options, &loadError_);
}

void GameSession::Frame(float dt) {
    scene_->Frame(dt);
    if (capture_) capture_->Advance(dt);
}

bool GameSession::WriteAudio(std::string* error) const {
    return !capture_ || capture_->Write(config_.audioOut, error);
}

}  // namespace th
