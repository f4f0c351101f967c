/*
 * Saves a recorded play session as JSON, reads it back and plays it again frame by frame. A
 * recorder notes the level, its hash, the seed and the start store once, then the input of each
 * frame before it runs. Writing stores differences between neighbouring frames and reading
 * rebuilds whole frames from them, so both sides must agree on which values carry over and which
 * last a single frame. For playback, ReplaySessionConfig checks the level against the recorded
 * hash and gives the config for a session, which PlayReplay then drives in order. Functions that
 * can fail return false with a message in *error and fill their result only on success.
 */
#include "app/Replay.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/Files.h"
#include "engine/level/StateHash.h"
#include "hud/PauseMenu.h"

namespace th {

namespace {

constexpr const char* kFormat = "timberhold-replay";
// Longer frames are clamped by the window; anything above is no recorded frame.
constexpr float kMaxFrameDt = 0.1f;  // as the window clamps, a float
constexpr int kMaxScreenSide = 8192;
constexpr uintmax_t kMaxReplayBytes = uintmax_t{256} << 20;  // days of play; bounds what is read

nlohmann::json Vec(glm::vec2 v) { return nlohmann::json::array({v.x, v.y}); }

// Keys go out by name in ascending Key order, so a file does not depend on the numbers behind the
// names. FrameReader::Keys is the reverse.
nlohmann::json KeyList(const std::bitset<kKeyCount>& keys) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < kKeyCount; ++i)
        if (keys[static_cast<size_t>(i)]) list.push_back(KeyName(static_cast<Key>(i)));
    return list;
}

// Readers of one frame's entries; each sets *error naming the entry on failure.
struct FrameReader {
    // A reference into the parsed document, so a reader must not outlive it. The readers index it
    // with [], which on a const nlohmann::json needs the key to be there; ReplayFromJson calls
    // them just for keys it is iterating over.
    const nlohmann::json& frame;
    std::string where;
    std::string* error;

    // Returns false in every case, so that a caller can report and leave in one statement.
    bool Fail(const std::string& key, const std::string& what) {
        *error = where + "." + key + ": " + what;
        return false;
    }
    // Leaves *error alone, as it does not know the entry's name; the caller reports. The range is
    // tested on the double, before the narrowing, so a value like 1e300 is refused and never
    // reaches the float cast.
    bool Number(const nlohmann::json& j, float* out) {
        if (!j.is_number()) return false;
        double v = j.get<double>();
        if (!std::isfinite(v) || std::fabs(v) > 1e7) return false;
        *out = static_cast<float>(v);
        return true;
    }
    // The limit holds for each component on its own, not for the length: with a limit of 1, [1, 1]
    // passes. *out is written only once both numbers are good.
    bool Vec2(const char* key, glm::vec2* out, float limit) {
        const nlohmann::json& j = frame[key];
        glm::vec2 v;
        // The order of the tests matters: j is indexed only after it is known to be an array of
        // two.
        if (!j.is_array() || j.size() != 2 || !Number(j[0], &v.x) || !Number(j[1], &v.y) || std::fabs(v.x) > limit ||
            std::fabs(v.y) > limit)
            return Fail(key, "expected [x, y], numbers within " + std::to_string(static_cast<int>(limit)));
        *out = v;
        return true;
    }
    bool Flag(const char* key, bool* out) {
        if (!frame[key].is_boolean()) return Fail(key, "expected true or false");
        *out = frame[key].get<bool>();
        return true;
    }
    bool Keys(const char* key, std::bitset<kKeyCount>* out) {
        const nlohmann::json& j = frame[key];
        if (!j.is_array()) return Fail(key, "expected a list of key names");
        // The list is the whole set, not an addition to the carried-over one; an empty list
        // releases every key.
        out->reset();
        for (const nlohmann::json& name : j) {
            std::optional<Key> k = name.is_string() ? KeyFromName(name.get<std::string>()) : std::nullopt;
            if (!k) return Fail(key, "unknown key " + name.dump());
            out->set(static_cast<size_t>(*k));
        }
        return true;
    }
};

}  // namespace

bool LevelFileHash(const std::string& path, std::string* hash, std::string* error) {
    // Binary mode keeps line endings as they are in the file; translated ones would give another
    // hash on another platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the level " + path;
        return false;
    }
    // Each byte is mixed in by xor, then a multiplication that wraps at 64 bits. The cast to
    // unsigned char matters: where char is signed, a byte of 0x80 or more would otherwise be
    // sign-extended and change the hash between platforms.
    uint64_t h = 1469598103934665603ull;
    char c;
    while (in.get(c)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    *hash = FormatStateHash(h);
    return true;
}

// Frames hold the frame length and only what changed since the previous frame: held keys,
// pointer, stick, scripted joystick and screen size carry over; presses are written when they
// happened.
nlohmann::json ReplayToJson(const Replay& replay) {
    nlohmann::json frames = nlohmann::json::array();
    // Starts as a default frame, as in ReplayFromJson: what the first frame shares with the
    // defaults is left out, so changing a default of ReplayFrame changes what existing files mean.
    ReplayFrame last;
    for (size_t i = 0; i < replay.frames.size(); ++i) {
        const ReplayFrame& f = replay.frames[i];
        nlohmann::json j = {{"dt", f.dt}};
        // The first frame writes its size even when it equals the default, because the reader
        // insists on it.
        if (i == 0 || f.screenSize != last.screenSize) j["size"] = {f.screenSize.x, f.screenSize.y};
        if (f.feed.held != last.feed.held) j["keys"] = KeyList(f.feed.held);
        // Presses, pointer down and up, and pause are not compared with the last frame: the same
        // key pressed in two frames running is two presses.
        if (f.feed.pressed.any()) j["pressed"] = KeyList(f.feed.pressed);
        if (f.feed.pointerHeld != last.feed.pointerHeld) j["pointerHeld"] = f.feed.pointerHeld;
        if (f.feed.pointerPressed) j["pointerDown"] = true;
        if (f.feed.pointerReleased) j["pointerUp"] = true;
        if (f.pauseGame) j["pause"] = true;
        if (f.feed.pointerPosition != last.feed.pointerPosition) j["pointer"] = Vec(f.feed.pointerPosition);
        if (f.feed.gamepad != last.feed.gamepad) j["gamepad"] = Vec(f.feed.gamepad);
        // Leaving the entry out means "unchanged", so the end of scripted input needs its own
        // mark, null. Frames with none, (0, 1), (0, 1), none write nothing, [0, 1], nothing, null.
        if (f.feed.scriptedJoystick != last.feed.scriptedJoystick)
            j["joystick"] = f.feed.scriptedJoystick ? Vec(*f.feed.scriptedJoystick) : nlohmann::json(nullptr);
        frames.push_back(std::move(j));
        last = f;
    }
    nlohmann::json json = {{"format", kFormat},          {"version", replay.version}, {"game", replay.game},
                           {"level", replay.level},        {"levelHash", replay.levelHash},
                           {"seed", replay.seed},          {"dev", replay.dev},
                           {"store", replay.store},        {"frames", std::move(frames)}};
    // Optional: the reader takes a missing end hash as an empty one.
    if (!replay.endHash.empty()) json["endHash"] = replay.endHash;
    return json;
}

bool ReplayFromJson(const nlohmann::json& json, Replay* replay, std::string* error) {
    if (!json.is_object() || json.value("format", nlohmann::json()) != kFormat) {
        *error = "not a Timberhold replay (no \"format\": \"timberhold-replay\")";
        return false;
    }
    // A missing entry reads as null and so fails the type test below with an ordinary message
    // instead of an exception. The entries further down are fetched the same way.
    const nlohmann::json& version = json.value("version", nlohmann::json());
    if (!version.is_number_integer() || version.get<int64_t>() != kReplayVersion) {
        *error = "the replay is of format version " + version.dump() + "; this game plays version " +
                 std::to_string(kReplayVersion) + " only";
        return false;
    }
    const nlohmann::json& game = json.value("game", nlohmann::json());
    if (!game.is_string() || game.get<std::string>() != kGameVersion) {
        *error = "the replay was recorded by " +
                 (game.is_string() ? "Timberhold " + game.get<std::string>() : std::string("an older Timberhold")) +
                 "; this is Timberhold " + kGameVersion + ", which would play it differently";
        return false;
    }
    // Filled here and moved to *replay at the very end, so a failure halfway leaves the caller's
    // replay as it was.
    Replay r;
    // Passes ok through, so the chain below stops at the first bad field and reports that one.
    auto field = [&](const char* key, bool ok, const char* what) {
        if (!ok) *error = std::string("replay.") + key + ": expected " + what;
        return ok;
    };
    const nlohmann::json& level = json.value("level", nlohmann::json());
    const nlohmann::json& levelHash = json.value("levelHash", nlohmann::json());
    const nlohmann::json& seed = json.value("seed", nlohmann::json());
    const nlohmann::json& dev = json.value("dev", nlohmann::json());
    const nlohmann::json& store = json.value("store", nlohmann::json());
    const nlohmann::json& frames = json.value("frames", nlohmann::json());
    const nlohmann::json& endHash = json.value("endHash", nlohmann::json(""));
    // In each condition the type test stands before get, which throws on a value of another type.
    if (!field("level", level.is_string() && !level.get<std::string>().empty(), "the level's file name") ||
        !field("levelHash", levelHash.is_string() && levelHash.get<std::string>().size() == 16, "16 hex digits") ||
        !field("seed", seed.is_number_unsigned(), "a whole number, 0 or more") ||
        !field("dev", dev.is_boolean(), "true or false") || !field("store", store.is_object(), "an object") ||
        !field("frames", frames.is_array(), "a list of frames") ||
        !field("endHash", endHash.is_string() && (endHash.get<std::string>().empty() || endHash.get<std::string>().size() == 16),
               "16 hex digits"))
        return false;
    r.endHash = endHash.get<std::string>();
    r.level = level.get<std::string>();
    r.levelHash = levelHash.get<std::string>();
    r.seed = seed.get<uint64_t>();
    r.dev = dev.get<bool>();
    for (const auto& [key, value] : store.items()) {
        // Compared in 64 bits before the narrowing to int: 3000000000 is refused, not wrapped.
        if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX) {
            *error = "replay.store." + key + ": expected a whole number";
            return false;
        }
        r.store[key] = static_cast<int>(value.get<int64_t>());
    }
    r.frames.reserve(frames.size());
    ReplayFrame last;
    for (size_t i = 0; i < frames.size(); ++i) {
        const nlohmann::json& j = frames[i];
        std::string where = "replay.frames[" + std::to_string(i) + "]";
        if (!j.is_object()) {
            *error = where + ": expected an object";
            return false;
        }
        FrameReader read{j, where, error};
        // Everything carries over from the frame before, then the one-frame events are cleared;
        // without that, a single click would repeat in each later frame.
        ReplayFrame f = last;
        f.feed.pressed.reset();
        f.feed.pointerPressed = f.feed.pointerReleased = false;
        f.pauseGame = false;
        // Compared as floats on purpose: a clamped frame of 0.1f is written as about 0.1000000015,
        // which a double limit of 0.1 would refuse. A missing dt reads as null and fails in
        // Number.
        if (!read.Number(j.value("dt", nlohmann::json()), &f.dt) || f.dt < 0 || f.dt > kMaxFrameDt)
            return read.Fail("dt", "expected the frame's seconds, 0 to 0.1");
        // The order of the entries does not matter, as each sets a field of its own. An unknown
        // one is an error, since skipping it would play the frame differently without a word.
        for (const auto& [key, value] : j.items()) {
            bool ok = true;
            if (key == "dt") continue;
            if (key == "size") {
                glm::vec2 size{0};
                ok = read.Vec2("size", &size, kMaxScreenSide);
                // Vec2 bounds the size from above only; this refuses zero, negative and fractional
                // sizes before the conversion to whole pixels.
                if (ok && (size.x < 1 || size.y < 1 || size != glm::floor(size)))
                    return read.Fail(key, "expected whole pixels, 1 or more");
                if (ok) f.screenSize = glm::ivec2(size);
            } else if (key == "keys") {
                ok = read.Keys("keys", &f.feed.held);
            } else if (key == "pressed") {
                ok = read.Keys("pressed", &f.feed.pressed);
            } else if (key == "pointerHeld") {
                ok = read.Flag("pointerHeld", &f.feed.pointerHeld);
            } else if (key == "pointerDown") {
                ok = read.Flag("pointerDown", &f.feed.pointerPressed);
            } else if (key == "pointerUp") {
                ok = read.Flag("pointerUp", &f.feed.pointerReleased);
            } else if (key == "pause") {
                ok = read.Flag("pause", &f.pauseGame);
            } else if (key == "pointer") {
                ok = read.Vec2("pointer", &f.feed.pointerPosition, 1e6f);
            } else if (key == "gamepad") {
                ok = read.Vec2("gamepad", &f.feed.gamepad, 1);
            } else if (key == "joystick") {
                glm::vec2 axes;
                // Null ends the scripted input; a frame without the entry keeps the axes of the
                // one before.
                if (value.is_null())
                    f.feed.scriptedJoystick.reset();
                else if ((ok = read.Vec2("joystick", &axes, 1)))
                    f.feed.scriptedJoystick = axes;
            } else {
                return read.Fail(key, "unknown entry");
            }
            if (!ok) return false;
        }
        // Later frames can inherit a size, but the first has only the default to inherit, which is
        // not what was recorded.
        if (i == 0 && !j.contains("size")) return read.Fail("size", "the first frame gives the screen size");
        r.frames.push_back(f);
        last = f;
    }
    *replay = std::move(r);
    return true;
}

bool WriteReplay(const std::string& path, const Replay& replay, std::string* error) {
    std::string reason;
    if (WriteFileAtomically(path, ReplayToJson(replay).dump() + "\n", &reason)) return true;
    *error = "cannot write the replay " + path + " (" + reason + ")";
    return false;
}

bool ReadReplay(const std::string& path, Replay* replay, std::string* error) {
    nlohmann::json json;
    switch (ReadJsonFile(path, kMaxReplayBytes, &json)) {
    case JsonFileRead::Unreadable: *error = "cannot read the replay " + path; return false;
    case JsonFileRead::TooLarge:
        *error = path + ": not a replay (larger than " + std::to_string(kMaxReplayBytes >> 20) + " MiB)";
        return false;
    case JsonFileRead::NotJson: *error = path + ": damaged replay (no valid JSON; truncated?)"; return false;
    case JsonFileRead::Ok: break;
    }
    // The path goes in front of the parser's message, giving for example "FILE:
    // replay.frames[3].dt: expected ...".
    if (!ReplayFromJson(json, replay, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

ReplayRecorder::ReplayRecorder(GameSession& session, bool dev) : session_(session) {
    std::error_code ec;
    // Made absolute so that the replay finds its level from another working directory; if that
    // fails, the path is kept as the session gave it.
    std::filesystem::path level = std::filesystem::absolute(session.LevelPath(), ec);
    replay_.level = ec ? session.LevelPath() : level.lexically_normal().string();
    std::string error;
    // An unreadable level does not stop the recording; the hash of 0 keeps the field in its usual
    // form.
    if (!LevelFileHash(session.LevelPath(), &replay_.levelHash, &error)) replay_.levelHash = FormatStateHash(0);
    replay_.seed = session.Config().seed;
    replay_.dev = dev;
    replay_.store = session.StartStore();
}

// To be called before the session's Frame with the same dt, once the frame's input is set: it
// copies the screen size and feed as they are now. The braces fill ReplayFrame by position, so
// they depend on its member order.
void ReplayRecorder::BeforeFrame(float dt) {
    Scene& scene = session_.GetScene();
    replay_.frames.push_back({dt, scene.ScreenSize(), scene.GetSystem<Input>().Feed(), paused_});
    // Spent on this frame, so one pause is recorded once.
    paused_ = false;
}

// An override may name any path, since only the content counts: a moved or renamed copy passes,
// while an edited level at the recorded path is refused.
bool ReplaySessionConfig(const Replay& replay, const std::string& levelOverride, SessionConfig* config,
                         std::string* error) {
    std::string level = levelOverride.empty() ? replay.level : levelOverride;
    std::string hash;
    if (!LevelFileHash(level, &hash, error)) {
        *error += levelOverride.empty() ? " (the level the replay was recorded on; give it with --level FILE)" : "";
        return false;
    }
    if (hash != replay.levelHash) {
        *error = "the replay was recorded on another level (" + replay.level + ", " + replay.levelHash + "); " +
                 level + " is " + hash;
        return false;
    }
    SessionConfig c;
    c.levelPath = level;
    c.seed = replay.seed;
    c.store = replay.store;
    // The session starts at the size of the first frame instead of being resized by it; a replay
    // without frames keeps the config's default.
    if (!replay.frames.empty()) c.screenSize = replay.frames.front().screenSize;
    *config = std::move(c);
    return true;
}

// Size, feed and pause must be in place before Frame, which runs on them; this mirrors what
// BeforeFrame captured.
void PlayReplayFrame(const ReplayFrame& frame, GameSession& session) {
    Scene& scene = session.GetScene();
    scene.SetScreenSize(frame.screenSize);
    scene.GetSystem<Input>().SetFeed(frame.feed);
    if (frame.pauseGame) PauseGame(scene);
    session.Frame(frame.dt);
}

// Expects a session newly started from ReplaySessionConfig's config; frames already played would
// shift everything after them.
void PlayReplay(const Replay& replay, GameSession& session) {
    for (const ReplayFrame& frame : replay.frames) PlayReplayFrame(frame, session);
}

}  // namespace th
