#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "app/GameVersion.h"
#include "engine/input/Input.h"

namespace th {

// A played game as a function of its level, seed and inputs: per frame the frame length, the
// screen size and everything fed to Input before it; played back, it reaches the same state.
// The file format is described in docs/replay-format.md.
inline constexpr int kReplayVersion = 1;

struct ReplayFrame {
    float dt = 0;             // unscaled seconds given to the frame
    glm::ivec2 screenSize{0}; // pixels
    InputFeed feed;           // what the frame latched
    bool pauseGame = false;   // the window paused the game before the frame (it lost focus)

    bool operator==(const ReplayFrame&) const = default;
};

struct Replay {
    int version = kReplayVersion;
    std::string game = kGameVersion;  // the game's version that recorded it
    std::string level;        // the level file played, absolute
    std::string levelHash;    // 16 hex digits (FNV-1a of the file's bytes)
    uint64_t seed = 1;
    bool dev = false;         // the development keys were on
    std::map<std::string, int, std::less<>> store;  // the persistent store at the start
    std::vector<ReplayFrame> frames;
    std::string endHash;      // the state hash the recorded game ended with; empty when unknown
};

// The hash of a level file's bytes as kept in a replay; false with a message when unreadable.
bool LevelFileHash(const std::string& path, std::string* hash, std::string* error);

nlohmann::json ReplayToJson(const Replay& replay);
// False with a message naming the entry at fault (a frame's number, a field) for anything that
// is not a replay of this version.
bool ReplayFromJson(const nlohmann::json& json, Replay* replay, std::string* error);
// Writes atomically (a temporary file beside it, then renamed).
bool WriteReplay(const std::string& path, const Replay& replay, std::string* error);
bool ReadReplay(const std::string& path, Replay* replay, std::string* error);

// Records a started session: call BeforeFrame right before every GameSession::Frame.
class ReplayRecorder {
public:
    ReplayRecorder(GameSession& session, bool dev);
    // Goes on recording a session that replayed `sofar` (a resumed game).
    ReplayRecorder(GameSession& session, Replay sofar) : session_(session), replay_(std::move(sofar)) {}
    void BeforeFrame(float dt);
    // The window paused the game by itself (PauseGame) before the coming frame.
    void GamePaused() { paused_ = true; }
    // A pause the coming frame will record has happened.
    bool PausePending() const { return paused_; }
    const Replay& Recording() const { return replay_; }

private:
    GameSession& session_;
    bool paused_ = false;
    Replay replay_;
};

// The session that plays a replay back: its level (levelOverride when not empty), seed and
// store. False with a message when the level differs from the recorded one.
bool ReplaySessionConfig(const Replay& replay, const std::string& levelOverride, SessionConfig* config,
                         std::string* error);
// Plays one recorded frame.
void PlayReplayFrame(const ReplayFrame& frame, GameSession& session);
// Plays every recorded frame in a session started from ReplaySessionConfig.
void PlayReplay(const Replay& replay, GameSession& session);

}  // namespace th
