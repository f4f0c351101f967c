#pragma once
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/GameSession.h"
#include "app/Replay.h"

namespace th {

// A game put away mid-level, to be resumed at that exact moment on the next start. It holds the
// session's replay so far and the state hash at the moment of suspending: resuming re-simulates
// the replay headless and hands the session over only when it reaches the same hash, so the
// resumed game is the suspended one by construction (no half-restored physics or navigation
// state, no callbacks to serialise). Format: docs/save-format.md.
inline constexpr int kSuspendVersion = 1;

struct SuspendSave {
    Replay replay;            // the session from its start to the moment of suspending
    std::string stateHash;    // FormatStateHash(StateHash) after the last frame (and the pause below)
    bool pauseAfter = false;  // the window paused the game after the last frame, before suspending
};

// suspended-game.json beside the persistent store's file; empty without one.
std::string SuspendPathFor(const std::string& prefsPath);

nlohmann::json SuspendToJson(const SuspendSave& save);
// False with a message naming the entry at fault for anything that is not a save of this version.
bool SuspendFromJson(const nlohmann::json& json, SuspendSave* save, std::string* error);
// Writes atomically (a temporary file beside it, then renamed).
bool WriteSuspend(const std::string& path, const SuspendSave& save, std::string* error);
bool ReadSuspend(const std::string& path, SuspendSave* save, std::string* error);
// Moves a save that cannot be resumed aside as FILE.refused (.refused.2, .3... when taken, so
// nothing is overwritten); returns the new name, empty when it could not be moved (then it is
// removed so that it is not offered again).
std::string SetSuspendAside(const std::string& path);

// The save of a recorded session at this moment (call between frames).
SuspendSave SuspendNow(const ReplayRecorder& recorder, const Scene& scene);

// Called now and then while resuming with the frames re-simulated so far; false stops it.
using ResumeProgress = std::function<bool(size_t done, size_t total)>;
enum class ResumeResult { Resumed, Refused, Stopped };

// Re-simulates the save in a session started from ReplaySessionConfig(save.replay) and checks
// that it reached the saved state: Refused (with a message) when it did not, as a save written
// by another build does; the session must then be dropped.
ResumeResult ResumeSession(const SuspendSave& save, GameSession& session, const ResumeProgress& progress,
                           std::string* error);

// What a start finds at the save's path: nothing, a save to offer, or a save that was set
// aside (damaged, another format version) with the message to show.
struct SuspendFound {
    bool offer = false;
    SuspendSave save;
    std::string message;
};
SuspendFound FindSuspended(const std::string& path);

// Resumes the save at path (read by FindSuspended) in a new session: its level, seed and the
// store it started with; of `base` only the assets folder, audio and prefs file. On success the
// persistent store goes back to base.prefsPath when there is one (its file keeps everything the
// game wrote) and the session is returned. A save that does not resume (its level changed,
// another build) is set aside and null returned with the message; stopped by progress: null, no
// message, the save stays.
std::unique_ptr<GameSession> ResumeGame(const SuspendSave& save, const std::string& path,
                                        const SessionConfig& base, const ResumeProgress& progress,
                                        std::string* message);

// The suspended-game file of a session the window plays: written when the game is put away or
// the window closes mid-level, dropped once the game is no longer in progress (an end screen, a
// restart's loading cover). In progress: the game mode `play` or `game_starting`, paused or not.
class SuspendKeeper {
public:
    // saved: the file at path already holds this session's game (it was resumed from it).
    SuspendKeeper(std::string path, GameSession& session, ReplayRecorder& recorder, bool saved)
        : path_(std::move(path)), session_(session), recorder_(recorder), saved_(saved) {}

    bool GameInProgress() const;
    // Writes the save when the game is in progress (call between frames); false with a message
    // when it could not be written.
    bool Save(std::string* error);
    // The player looked away (focus lost): the game pauses, recorded for the next frame.
    void LookAway();
    // The app goes to the background: the game is saved as it is, then paused.
    bool PutAway(std::string* error);
    // After each frame: drops the file once the game is no longer in progress.
    void AfterFrame();

private:
    std::string path_;
    GameSession& session_;
    ReplayRecorder& recorder_;
    bool saved_;
};

}  // namespace th
