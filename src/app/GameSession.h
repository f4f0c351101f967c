#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/Scene.h"

namespace th {

// How a session starts: the level, the seed, the tuning overrides and the persistent store.
struct SessionConfig {
    std::string levelPath;  // scene index 0; empty: DefaultLevelPath()
    std::string assetsDir;  // folder holding templates/; empty: the folder above the level's
    uint64_t seed = 1;
    std::string prefsPath;  // file of the persistent store; empty: leave Storage::Default() as it is
    // Fields written over the tuning record's before the level's components are created.
    nlohmann::json settings = nlohmann::json::object();
    std::string settingsType = "Settings";  // the component type that receives settings
    glm::ivec2 screenSize{1080, 1920};      // pixels; the window sets its own size every frame
    bool audio = false;                     // the game's sounds and music (the window); headless runs are silent
    std::string audioOut;                   // --audio-out: the run's mix is captured and written there as WAV
    // When set, the persistent store lives in memory with exactly these entries (a replay
    // starts from the store its game started with and never writes the player's file).
    std::optional<std::map<std::string, int, std::less<>>> store;
};

// One run of the game, the same in every mode (window, scenario, bot, screenshot): owns the
// Scene, loads the level as scene index 0 at Start and again whenever the game asks for
// LoadScene(0) (a restart), with the settings applied each time. The scene's clocks, random
// generator and systems (input, tweens, event log...) last for the whole session.
class AudioCapture;

class GameSession {
public:
    explicit GameSession(SessionConfig config);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Points the persistent store at its file and loads the level; false with the loader's
    // message (file, line, entity, component, field).
    bool Start(std::string* error);
    // Runs one frame of dt unscaled seconds [Usual: 1/60].
    void Frame(float dt);
    // Writes the captured mix to SessionConfig::audioOut; true when there is nothing to write.
    bool WriteAudio(std::string* error) const;

    Scene& GetScene() { return *scene_; }
    const SessionConfig& Config() const { return config_; }
    const std::string& LevelPath() const { return levelPath_; }
    // The store's entries as the level first found them (taken at Start, before loading).
    const std::map<std::string, int, std::less<>>& StartStore() const { return startStore_; }
    // The message of the last failed load, a reload requested by the game included; empty if none.
    const std::string& LoadError() const { return loadError_; }

private:
    bool LoadLevelScene();

    SessionConfig config_;
    std::string levelPath_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<AudioCapture> capture_;
    std::string loadError_;
    std::map<std::string, int, std::less<>> startStore_;
};

// assets/levels/level1.json under the working folder, else under the source tree.
std::string DefaultLevelPath();

}  // namespace th
