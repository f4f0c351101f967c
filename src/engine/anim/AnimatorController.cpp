/*
 * Turns a controller's JSON file into an AnimatorController that animators share, or into one
 * error message. Load builds the file path, answers from the cache if it can, and otherwise hands
 * the text to Parse. Parse checks the syntax and repeated keys, then lets ControllerReader fill a
 * new controller; the first bad value throws BadController, which Parse catches, so a half-filled
 * controller never gets out. Names in the file become indices into the clip and state vectors
 * along the way. The last step merges the track paths of all clips into one binding list.
 */
#include "engine/anim/AnimatorController.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/core/AssetPaths.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/level/JsonSource.h"

namespace th {

using nlohmann::json;

// Exact match, or -1. The reader uses it both to resolve names and to notice a state name that is
// already taken.
int AnimatorController::FindState(std::string_view stateName) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == stateName) return static_cast<int>(i);
    return -1;
}

namespace {

// Thrown inside the reader only; Parse turns it into a message.
struct BadController {
    // where is the place in the document, such as "states[2].clip"; it is empty for the document
    // itself, and Parse then leaves the prefix out.
    std::string where, what;
};

std::string Join(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }
std::string Index(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

// Being noreturn, it lets a reader such as ReadInterpolation end in a call to Fail without
// returning a value.
[[noreturn]] void Fail(const std::string& where, std::string what) { throw BadController{where, std::move(what)}; }

// Unknown keys are errors, so a misspelt "lenght" is reported instead of silently leaving a
// default in place. A new field has to be added to the caller's list as well, or files using it
// are refused.
void CheckKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Fail(where, "must be an object");
    for (auto& item : object.items()) {
        const std::string& key = item.key();
        bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; });
        if (!known) Fail(where, "unknown key '" + key + "'");
    }
}

float ReadFloat(const json& v, const std::string& where) {
    if (!v.is_number()) Fail(where, "must be a number");
    // The check comes after narrowing, because a number can be finite as a double and not as a
    // float: 1e39 becomes infinite here and is refused.
    float f = static_cast<float>(v.get<double>());
    if (!std::isfinite(f)) Fail(where, "is out of range");
    return f;
}

std::string ReadString(const json& v, const std::string& where) {
    if (!v.is_string()) Fail(where, "must be a string");
    return v.get<std::string>();
}

bool ReadBool(const json& v, const std::string& where) {
    if (!v.is_boolean()) Fail(where, "must be true or false");
    return v.get<bool>();
}

glm::vec3 ReadVec3(const json& v, const std::string& where) {
    if (!v.is_array() || v.size() != 3) Fail(where, "must be an array of three numbers");
    return {ReadFloat(v[0], Index(where, 0)), ReadFloat(v[1], Index(where, 1)), ReadFloat(v[2], Index(where, 2))};
}

Interpolation ReadInterpolation(const json& v, const std::string& where) {
    std::string s = ReadString(v, where);
    if (s == "linear") return Interpolation::Linear;
    if (s == "smooth") return Interpolation::Smooth;
    Fail(where, "must be \"linear\" or \"smooth\", not \"" + s + "\"");
}

}  // namespace

// Builds a controller from its JSON document, checking every value on the way.
class ControllerReader {
public:
    explicit ControllerReader(AnimatorController& c) : c_(c) {}

    // The order matters. States look up their clips in clipIndex_, transitions and defaultState
    // look up states, and the bindings need the tracks of every clip. Reading states before clips
    // would report each clip name as unknown.
    void Read(const json& doc) {
        CheckKeys(doc, "", {"defaultState", "parameters", "clips", "states", "transitions"});
        if (doc.contains("parameters")) ReadParameters(doc["parameters"]);
        if (!doc.contains("clips")) Fail("", "missing \"clips\"");
        ReadClips(doc["clips"]);
        if (!doc.contains("states")) Fail("", "missing \"states\"");
        ReadStates(doc["states"]);
        if (doc.contains("transitions")) ReadTransitions(doc["transitions"]);
        if (doc.contains("defaultState")) {
            std::string name = ReadString(doc["defaultState"], "defaultState");
            c_.defaultState = c_.FindState(name);
            if (c_.defaultState < 0) Fail("defaultState", "no state named \"" + name + "\"");
        }
        BuildBindings();
    }

private:
    void ReadParameters(const json& params) {
        if (!params.is_object()) Fail("parameters", "must be an object of parameter names and default numbers");
        for (auto& [key, value] : params.items()) c_.parameters[key] = ReadFloat(value, Join("parameters", key));
    }

    std::vector<Keyframe> ReadKeys(const json& keys, const std::string& where, float length) {
        if (!keys.is_array() || keys.empty()) Fail(where, "must be a non-empty array of [time, [x, y, z]] keys");
        std::vector<Keyframe> out;
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string at = Index(where, i);
            const json& k = keys[i];
            if (!k.is_array() || k.size() != 2) Fail(at, "a key must be [time, [x, y, z]]");
            Keyframe key{ReadFloat(k[0], at + "[0]"), ReadVec3(k[1], at + "[1]")};
            // The small tolerance accepts a last key that rounding put just past the end: in a
            // clip of 0.5 seconds a key at 0.50005 passes and one at 0.51 fails.
            if (key.time < 0 || key.time > length + 1e-4f)
                Fail(at, "key time " + FormatFloat(key.time) + " lies outside the clip (0 to " +
                             FormatFloat(length) + ")");
            // Sample searches the keys by bisection and so needs them in order. Equal times are
            // allowed and make the value jump: up to that time it runs towards the first of the
            // two keys, from then on it starts at the second.
            if (!out.empty() && key.time < out.back().time) Fail(at, "key times must not decrease");
            out.push_back(key);
        }
        return out;
    }

    void ReadClips(const json& clips) {
        if (!clips.is_object() || clips.empty()) Fail("clips", "must be an object of named clips");
        for (auto& [name, clipJson] : clips.items()) {
            std::string where = Join("clips", name);
            CheckKeys(clipJson, where, {"length", "loop", "interpolation", "tracks", "events"});
            AnimationClip clip;
            clip.name = name;
            if (!clipJson.contains("length")) Fail(where, "missing \"length\"");
            // Read before tracks and events, whose times are checked against it.
            clip.length = ReadFloat(clipJson["length"], Join(where, "length"));
            // Shorter clips make a loop's cycle count overflow as playback passes its events.
            if (!(clip.length >= kMinClipLength))
                Fail(Join(where, "length"), "must be at least " + FormatFloat(kMinClipLength) + " seconds");
            if (clipJson.contains("loop")) clip.loop = ReadBool(clipJson["loop"], Join(where, "loop"));
            // The clip's setting is only a default for its tracks and is not stored in the clip; a
            // track with its own "interpolation" overrides it.
            Interpolation interpolation = Interpolation::Smooth;
            if (clipJson.contains("interpolation"))
                interpolation = ReadInterpolation(clipJson["interpolation"], Join(where, "interpolation"));
            if (clipJson.contains("tracks")) {
                const json& tracks = clipJson["tracks"];
                std::string tw = Join(where, "tracks");
                if (!tracks.is_object()) Fail(tw, "must be an object of child paths");
                for (auto& [path, trackJson] : tracks.items()) {
                    // Track paths contain slashes, so they are quoted in messages. A bad time in
                    // the second rotation key of a track reads as
                    // clips.Walk.tracks."Body/ArmR".rotation[1][0].
                    std::string at = tw + ".\"" + path + "\"";
                    CheckKeys(trackJson, at, {"rotation", "position", "interpolation"});
                    AnimationTrack track;
                    track.path = path;
                    track.interpolation = interpolation;
                    if (trackJson.contains("interpolation"))
                        track.interpolation = ReadInterpolation(trackJson["interpolation"], Join(at, "interpolation"));
                    if (trackJson.contains("rotation"))
                        track.rotation = ReadKeys(trackJson["rotation"], Join(at, "rotation"), clip.length);
                    if (trackJson.contains("position"))
                        track.position = ReadKeys(trackJson["position"], Join(at, "position"), clip.length);
                    if (track.rotation.empty() && track.position.empty())
                        Fail(at, "a track needs \"rotation\" or \"position\" keys");
                    clip.tracks.push_back(std::move(track));
                }
            }
            if (clipJson.contains("events")) {
                const json& events = clipJson["events"];
                std::string ew = Join(where, "events");
                if (!events.is_array()) Fail(ew, "must be an array of {\"time\", \"name\"}");
                for (size_t i = 0; i < events.size(); ++i) {
                    std::string at = Index(ew, i);
                    CheckKeys(events[i], at, {"time", "name"});
                    if (!events[i].contains("time") || !events[i].contains("name"))
                        Fail(at, "an event needs \"time\" and \"name\"");
                    AnimationEvent e{ReadFloat(events[i]["time"], Join(at, "time")),
                                     ReadString(events[i]["name"], Join(at, "name"))};
                    if (e.time < 0 || e.time > clip.length + 1e-4f) Fail(Join(at, "time"), "lies outside the clip");
                    if (e.name.empty()) Fail(Join(at, "name"), "must not be empty");
                    // An event let through by the tolerance is pulled back onto the end. Left
                    // beyond it, the event could be missed, because a state may take its exit as
                    // soon as play time reaches the length.
                    e.time = std::min(e.time, clip.length);
                    clip.events.push_back(std::move(e));
                }
                // Playback fires events in vector order, so they must be sorted by time. The
                // stable sort keeps events of equal time in the order of the file.
                std::stable_sort(clip.events.begin(), clip.events.end(),
                                 [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
            }
            // The size before push_back is the index the clip is about to get.
            clipIndex_[name] = static_cast<int>(c_.clips.size());
            c_.clips.push_back(std::move(clip));
        }
    }

    int StateIndex(const json& v, const std::string& where) {
        std::string name = ReadString(v, where);
        int index = c_.FindState(name);
        if (index < 0) Fail(where, "no state named \"" + name + "\"");
        return index;
    }

    void ReadStates(const json& states) {
        if (!states.is_array() || states.empty()) Fail("states", "must be a non-empty array of states");
        for (size_t i = 0; i < states.size(); ++i) {
            std::string where = Index("states", i);
            CheckKeys(states[i], where, {"name", "clip", "speed", "speedParameter", "exit", "exitBlend", "holdTime"});
            AnimatorState s;
            if (!states[i].contains("name")) Fail(where, "missing \"name\"");
            s.name = ReadString(states[i]["name"], Join(where, "name"));
            if (s.name.empty()) Fail(Join(where, "name"), "must not be empty");
            // The new state is not in the list yet, so a hit here is an earlier state. Names have
            // to be unique because exits, transitions and defaultState find states by name alone.
            if (c_.FindState(s.name) >= 0) Fail(Join(where, "name"), "a second state named \"" + s.name + "\"");
            if (!states[i].contains("clip")) Fail(where, "missing \"clip\"");
            std::string clip = ReadString(states[i]["clip"], Join(where, "clip"));
            auto it = clipIndex_.find(clip);
            if (it == clipIndex_.end()) Fail(Join(where, "clip"), "no clip named \"" + clip + "\"");
            s.clip = it->second;
            if (states[i].contains("speed")) {
                s.speed = ReadFloat(states[i]["speed"], Join(where, "speed"));
                if (s.speed < 0) Fail(Join(where, "speed"), "must not be negative");
            }
            if (states[i].contains("speedParameter")) {
                s.speedParameter = ReadString(states[i]["speedParameter"], Join(where, "speedParameter"));
                // Gives the parameter a neutral multiplier of 1 unless "parameters" already set a
                // default. GetFloat then returns the same value StateSpeed multiplies by, instead
                // of 0 for an unknown name.
                c_.parameters.try_emplace(s.speedParameter, 1.0f);
            }
            if (states[i].contains("exitBlend")) {
                s.exitBlend = ReadFloat(states[i]["exitBlend"], Join(where, "exitBlend"));
                if (s.exitBlend < 0) Fail(Join(where, "exitBlend"), "must not be negative");
            }
            if (states[i].contains("holdTime")) {
                s.holdTime = ReadFloat(states[i]["holdTime"], Join(where, "holdTime"));
                if (s.holdTime < 0) Fail(Join(where, "holdTime"), "must not be negative");
            }
            c_.states.push_back(std::move(s));
        }
        // Exits name states, so they are resolved once every state is known.
        for (size_t i = 0; i < states.size(); ++i) {
            if (!states[i].contains("exit")) continue;
            std::string where = Join(Index("states", i), "exit");
            // Index i fits both lists, since the first loop added exactly one state per array
            // element or threw.
            AnimatorState& s = c_.states[i];
            s.exitState = StateIndex(states[i]["exit"], where);
            if (c_.clips[static_cast<size_t>(s.clip)].loop)
                Fail(where, "a state playing a looping clip never ends, so it cannot have an exit");
        }
    }

    void ReadTransitions(const json& transitions) {
        if (!transitions.is_array()) Fail("transitions", "must be an array of transitions");
        for (size_t i = 0; i < transitions.size(); ++i) {
            std::string where = Index("transitions", i);
            const json& t = transitions[i];
            CheckKeys(t, where, {"trigger", "from", "to", "blend", "self"});
            AnimatorTransition tr;
            if (!t.contains("trigger")) Fail(where, "missing \"trigger\"");
            tr.trigger = ReadString(t["trigger"], Join(where, "trigger"));
            if (tr.trigger.empty()) Fail(Join(where, "trigger"), "must not be empty");
            if (!t.contains("to")) Fail(where, "missing \"to\"");
            tr.to = StateIndex(t["to"], Join(where, "to"));
            if (t.contains("from")) {
                const json& from = t["from"];
                std::string fw = Join(where, "from");
                // "*" has its special meaning only as a plain string. Inside an array it is looked
                // up as a state name like any other, and an empty array ends in the error below.
                if (from.is_string() && from.get<std::string>() == "*") {
                    tr.fromAny = true;
                } else if (from.is_string()) {
                    tr.fromAny = false;
                    tr.from.push_back(StateIndex(from, fw));
                } else if (from.is_array() && !from.empty()) {
                    tr.fromAny = false;
                    for (size_t k = 0; k < from.size(); ++k) tr.from.push_back(StateIndex(from[k], Index(fw, k)));
                } else {
                    Fail(fw, "must be \"*\" (any state), a state name or an array of state names");
                }
            }
            if (t.contains("blend")) {
                tr.blend = ReadFloat(t["blend"], Join(where, "blend"));
                if (tr.blend < 0) Fail(Join(where, "blend"), "must not be negative");
            }
            // Settles what happens when the target is already the current state. A written value
            // wins; without one, a transition from ["Idle", "Attack"] to "Attack" restarts,
            // because the target is among its named sources.
            if (t.contains("self")) {
                std::string self = ReadString(t["self"], Join(where, "self"));
                if (self == "none")
                    tr.self = SelfTransition::None;
                else if (self == "restart")
                    tr.self = SelfTransition::Restart;
                else if (self == "consume")
                    tr.self = SelfTransition::Consume;
                else
                    Fail(Join(where, "self"), "must be \"none\", \"restart\" or \"consume\", not \"" + self + "\"");
            } else if (!tr.fromAny && std::find(tr.from.begin(), tr.from.end(), tr.to) != tr.from.end()) {
                tr.self = SelfTransition::Restart;  // a state named as its own source means a restart
            }
            c_.transitions.push_back(std::move(tr));
        }
    }

    // Gives every distinct track path one binding, so an animator looks up each child once however
    // many clips move it. With clip A keying ArmR and Body, and clip B keying ArmR and Head, the
    // bindings are ArmR 0, Body 1 and Head 2.
    void BuildBindings() {
        std::unordered_map<std::string, int> byPath;
        for (AnimationClip& clip : c_.clips)
            for (AnimationTrack& track : clip.tracks) {
                // try_emplace changes nothing for a known path, so a later clip gets the index
                // that the first clip with this path created.
                auto [it, added] = byPath.try_emplace(track.path, static_cast<int>(c_.bindings.size()));
                if (added) c_.bindings.push_back({track.path});
                // Taken after the push_back above, which may move the vector's elements.
                AnimatorBinding& b = c_.bindings[static_cast<size_t>(it->second)];
                // The flags gather over all clips: one clip keying the rotation is enough to have
                // it written in every state. Animator::ApplyPose uses them to leave other channels
                // alone.
                b.rotation |= !track.rotation.empty();
                b.position |= !track.position.empty();
                track.binding = it->second;
            }
        // One row per clip and one column per binding, holding the track's index or -1 where the
        // clip has no such track. In the example above A gets 0, 1, -1 and B gets 0, -1, 1. The
        // rows are sized here because the number of bindings is known only now.
        c_.clipTracks_.assign(c_.clips.size(), std::vector<int>(c_.bindings.size(), -1));
        for (size_t ci = 0; ci < c_.clips.size(); ++ci)
            for (size_t ti = 0; ti < c_.clips[ci].tracks.size(); ++ti)
                c_.clipTracks_[ci][static_cast<size_t>(c_.clips[ci].tracks[ti].binding)] = static_cast<int>(ti);
    }

    AnimatorController& c_;
    // Clip name to index in c_.clips, needed only while reading; states keep the index.
    std::unordered_map<std::string, int> clipIndex_;
};

// Returns null on failure and writes one message to error, which may itself be null. It sets
// source but not name, which Load fills in, and it does not touch the cache.
std::shared_ptr<AnimatorController> AnimatorController::Parse(std::string_view text, const std::string& source,
                                                              std::string* error) {
    json doc;
    try {
        // The last two arguments make syntax errors throw and let the file contain comments.
        doc = json::parse(text.begin(), text.end(), nullptr, true, true);
    } catch (const json::exception& e) {
        if (error) *error = source + ": not valid JSON: " + e.what();
        return nullptr;
    }
    std::string key;
    int line = 0;
    // The JSON library keeps just one value for a repeated key, so doc no longer shows the
    // repetition and the text itself has to be searched.
    if (FindDuplicateKey(text, &key, &line)) {
        if (error) *error = source + ":" + std::to_string(line) + ": the key \"" + key + "\" appears twice in one object";
        return nullptr;
    }
    auto controller = std::make_shared<AnimatorController>();
    controller->source = source;
    try {
        // Only BadController is caught here. The readers therefore test a value's type before get
        // and a key's presence before indexing, rather than count on the library's own exceptions.
        ControllerReader(*controller).Read(doc);
    } catch (const BadController& bad) {
        if (error) *error = source + ": " + (bad.where.empty() ? "" : bad.where + ": ") + bad.what;
        return nullptr;
    }
    return controller;
}

namespace {
struct Cache {
    std::string assetsDir = AssetsRoot();
    // Keyed by file path; a null entry remembers a file that failed, so it is reported once.
    std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> byPath;
};
// Built on first call, so AssetsRoot runs when the cache is first needed and not during static
// initialisation.
Cache& GetCache() {
    static Cache cache;
    return cache;
}
}  // namespace

// Entries from the previous directory stay, but cannot be mistaken for new ones because the keys
// are full paths.
void AnimatorController::SetAssetsDir(std::string dir) { GetCache().assetsDir = std::move(dir); }
const std::string& AnimatorController::AssetsDir() { return GetCache().assetsDir; }
// Drops the cache's own references, remembered failures included, so the next Load reads the file
// again. Animators already holding a controller keep it, since they reload only when their
// controller name changes.
void AnimatorController::ClearCache() { GetCache().byPath.clear(); }

std::shared_ptr<const AnimatorController> AnimatorController::Load(std::string_view controllerName) {
    Cache& cache = GetCache();
    std::string path = cache.assetsDir + "/animators/" + std::string(controllerName) + ".json";
    // May return null: a file that failed before is neither opened nor logged again.
    if (auto it = cache.byPath.find(path); it != cache.byPath.end()) return it->second;

    std::shared_ptr<AnimatorController> controller;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log::Error("animator controller \"" + std::string(controllerName) + "\": cannot open " + path);
    } else {
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        controller = Parse(text.str(), path, &error);
        if (controller)
            controller->name = std::string(controllerName);
        else
            Log::Error("animator controller \"" + std::string(controllerName) + "\" is bad: " + error);
    }
    // Stored whether or not it worked. A file corrected on disk is therefore picked up only after
    // ClearCache.
    cache.byPath.emplace(path, controller);
    return controller;
}

}  // namespace th
