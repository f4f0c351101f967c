/*
 * Keeps an unfinished game on disk as the input recorded so far plus a hash of the state it led
 * to, not as the state itself. Resuming plays that input through a fresh session and compares
 * hashes, so it takes longer the longer the game lasted. Reading, checking and playback failures
 * pass up as text, and the file behind them is moved out of the way. The keeper at the end writes
 * the save while a game is in progress and deletes it once that game is over.
 */
#include "app/Suspend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/core/Files.h"
#include "engine/level/StateHash.h"
#include "engine/storage/Storage.h"
#include "game/DevKeys.h"
#include "game/GameManager.h"
#include "hud/PauseMenu.h"

namespace th {

namespace {

constexpr const char* kFormat = "timberhold-suspend";
constexpr size_t kProgressEvery = 300;  // frames between two progress calls while resuming
// About 115 KiB a minute of play are written: this is days of play, and bounds what is read.
constexpr uintmax_t kMaxSaveBytes = uintmax_t{256} << 20;

}  // namespace

std::string SuspendPathFor(const std::string& prefsPath) {
    // An empty path stays empty, and FindSuspended and SuspendKeeper::Save both take that as
    // nothing to do. Otherwise the save sits beside the preferences: "a/prefs.json" gives
    // "a/suspended-game.json".
    if (prefsPath.empty()) return {};
    return (std::filesystem::path(prefsPath).parent_path() / "suspended-game.json").string();
}

// The frame count repeats what the replay holds, so that SuspendFromJson can compare the two.
nlohmann::json SuspendToJson(const SuspendSave& save) {
    return {{"format", kFormat},
            {"version", kSuspendVersion},
            {"frames", save.replay.frames.size()},
            {"stateHash", save.stateHash},
            {"pauseAfter", save.pauseAfter},
            {"replay", ReplayToJson(save.replay)}};
}

bool SuspendFromJson(const nlohmann::json& json, SuspendSave* save, std::string* error) {
    // The object test must come first, since value() throws on any other JSON type. A missing key
    // reads as null throughout this function and fails the type check of its field.
    if (!json.is_object() || json.value("format", nlohmann::json()) != kFormat) {
        *error = "not a suspended Timberhold game (no \"format\": \"timberhold-suspend\")";
        return false;
    }
    const nlohmann::json& version = json.value("version", nlohmann::json());
    if (!version.is_number_integer() || version.get<int64_t>() != kSuspendVersion) {
        *error = "the game was suspended by a version writing format " + version.dump() +
                 "; this one reads " + std::to_string(kSuspendVersion) + " only";
        return false;
    }
    const nlohmann::json& frames = json.value("frames", nlohmann::json());
    const nlohmann::json& hash = json.value("stateHash", nlohmann::json());
    const nlohmann::json& pauseAfter = json.value("pauseAfter", nlohmann::json());
    // The parser marks only integers without a minus sign as unsigned, so -1 and 3.0 are both
    // refused here and the get<uint64_t> below cannot throw.
    if (!frames.is_number_unsigned()) {
        *error = "suspend.frames: expected the number of frames played";
        return false;
    }
    // Lower case only, because ResumeSession compares the hashes as plain text.
    if (!hash.is_string() || hash.get<std::string>().size() != 16 ||
        hash.get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos) {
        *error = "suspend.stateHash: expected 16 hex digits";
        return false;
    }
    if (!pauseAfter.is_boolean()) {
        *error = "suspend.pauseAfter: expected true or false";
        return false;
    }
    // Filled locally and moved out at the end, so *save is unchanged whenever this returns false.
    SuspendSave s;
    if (!ReplayFromJson(json.value("replay", nlohmann::json()), &s.replay, error)) {
        *error = "suspend." + *error;
        return false;
    }
    if (s.replay.frames.size() != frames.get<uint64_t>()) {
        *error = "suspend.replay.frames: " + std::to_string(s.replay.frames.size()) +
                 " frames, the save counts " + frames.dump();
        return false;
    }
    s.stateHash = hash.get<std::string>();
    s.pauseAfter = pauseAfter.get<bool>();
    *save = std::move(s);
    return true;
}

bool WriteSuspend(const std::string& path, const SuspendSave& save, std::string* error) {
    std::filesystem::path target(path);
    std::error_code ec;
    // The error code is dropped on purpose of the call's form: it keeps this from throwing, and
    // the result rests on the write below.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string reason;
    if (WriteFileAtomically(path, SuspendToJson(save).dump() + "\n", &reason)) return true;
    *error = "cannot write the suspended game " + path + " (" + reason + ")";
    return false;
}

bool ReadSuspend(const std::string& path, SuspendSave* save, std::string* error) {
    nlohmann::json json;
    switch (ReadJsonFile(path, kMaxSaveBytes, &json)) {
    case JsonFileRead::Unreadable: *error = "cannot read the suspended game " + path; return false;
    case JsonFileRead::TooLarge:
        *error = path + ": not a save (larger than " + std::to_string(kMaxSaveBytes >> 20) + " MiB)";
        return false;
    case JsonFileRead::NotJson: *error = path + ": damaged save (no valid JSON; truncated?)"; return false;
    case JsonFileRead::Ok: break;
    }
    if (!SuspendFromJson(json, save, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Tries path.refused, then path.refused.2 and so on up to .1000, and returns the name used. When
// no name is free or the rename fails, the file is unlinked instead and the result is empty.
std::string SetSuspendAside(const std::string& path) {
    for (int n = 1; n <= 1000; ++n) {
        std::string aside = path + ".refused" + (n == 1 ? std::string() : "." + std::to_string(n));
        struct stat st;
        // rename() would silently replace an earlier refused save, hence the look first. lstat
        // also counts a dangling symbolic link as a taken name.
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        break;
    }
    ::unlink(path.c_str());
    return {};
}

SuspendSave SuspendNow(const ReplayRecorder& recorder, const Scene& scene) {
    return {recorder.Recording(), FormatStateHash(StateHash(scene)), recorder.PausePending()};
}

ResumeResult ResumeSession(const SuspendSave& save, GameSession& session, const ResumeProgress& progress,
                           std::string* error) {
    Scene& scene = session.GetScene();
    const size_t total = save.replay.frames.size();
    for (size_t i = 0; i < total; ++i) {
        // With 700 frames the calls come at 0, 300 and 600, then once more below with 700 of 700.
        // Returning false stops the playback, except from that last call, whose result is ignored.
        if (progress && i % kProgressEvery == 0 && !progress(i, total)) return ResumeResult::Stopped;
        PlayReplayFrame(save.replay.frames[i], session);
    }
    // Must come before the hash: LookAway pauses the scene at once but leaves the pause to be
    // recorded with the next frame, so a save made in between hashed a scene already paused.
    if (save.pauseAfter) PauseGame(scene);
    if (progress) progress(total, total);
    std::string reached = FormatStateHash(StateHash(scene));
    if (reached != save.stateHash) {
        *error = "the suspended game does not play back to where it stopped (state " + reached + ", saved " +
                 save.stateHash + "): it was saved by another build of the game";
        return ResumeResult::Refused;
    }
    return ResumeResult::Resumed;
}

namespace {

// Has a side effect besides the text: the file at path is moved or removed.
std::string AsideMessage(const std::string& path, const std::string& why) {
    std::string aside = SetSuspendAside(path);
    return "The suspended game cannot be resumed: " + why +
           (aside.empty() ? std::string(" (it was removed)") : " (kept as " + aside + ")");
}

}  // namespace

SuspendFound FindSuspended(const std::string& path) {
    SuspendFound found;
    std::error_code ec;
    // With an error code, exists() answers false instead of throwing, so a path that cannot be
    // examined counts as no save.
    if (path.empty() || !std::filesystem::exists(path, ec)) return found;
    std::string error;
    if (ReadSuspend(path, &found.save, &error))
        found.offer = true;
    else
        found.message = AsideMessage(path, error);
    return found;
}

// A null result with a message means the save was refused and set aside. A null result with an
// empty message means the player's progress callback stopped it, and the file stays where it was.
// Success leaves the file in place too.
std::unique_ptr<GameSession> ResumeGame(const SuspendSave& save, const std::string& path,
                                        const SessionConfig& base, const ResumeProgress& progress,
                                        std::string* message) {
    message->clear();
    SessionConfig config;
    std::string error;
    if (!ReplaySessionConfig(save.replay, "", &config, &error)) {
        *message = AsideMessage(path, error);
        return nullptr;
    }
    // The replay decides the rest of the configuration; these three come from the current run.
    config.assetsDir = base.assetsDir;
    config.audio = base.audio;
    config.prefsPath = base.prefsPath;
    // The development keys were part of the input: the resumed session keeps the saved choice.
    SetDevKeysEnabled(save.replay.dev);
    auto session = std::make_unique<GameSession>(config);
    if (!session->Start(&error)) {
        *message = AsideMessage(path, error);
        return nullptr;
    }
    switch (ResumeSession(save, *session, progress, &error)) {
        case ResumeResult::Resumed:
            // Without a file the store stays in memory as the re-simulation left it.
            if (!base.prefsPath.empty()) Storage::Default().SetPath(base.prefsPath);
            return session;
        case ResumeResult::Refused:
            *message = AsideMessage(path, error);
            return nullptr;
        case ResumeResult::Stopped:
            return nullptr;
    }
    return nullptr;
}

// A level that failed to load or a missing game manager counts as no game.
bool SuspendKeeper::GameInProgress() const {
    const GameManager* game = GameManager::Instance.Get();
    return session_.LoadError().empty() && game && (game->IsPlaying() || game->IsStarting());
}

// True also when there was nothing to save; false only when the write failed.
bool SuspendKeeper::Save(std::string* error) {
    if (path_.empty() || !GameInProgress()) return true;
    if (!WriteSuspend(path_, SuspendNow(recorder_, session_.GetScene()), error)) return false;
    saved_ = true;
    return true;
}

void SuspendKeeper::LookAway() {
    PauseGame(session_.GetScene());
    recorder_.GamePaused();
}

bool SuspendKeeper::PutAway(std::string* error) {
    // Saved first: a pause of the same event batch (focus lost) is already pending and goes
    // into the save as pauseAfter; this one is recorded for the next frame like any other.
    bool ok = Save(error);
    // Runs even after a failed save, so the game is paused either way.
    LookAway();
    return ok;
}

// Acts only after a save has been marked in saved_. The flag is cleared whatever remove() reports,
// so the deletion is tried once per save.
void SuspendKeeper::AfterFrame() {
    if (!saved_ || GameInProgress()) return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    saved_ = false;
}

}  // namespace th
