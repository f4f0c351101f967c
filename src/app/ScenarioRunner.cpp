/*
 * Reads a scenario from JSON, plays its timed steps in a game session and collects the dumps it
 * asks for. ScenarioReader checks the entries and turns field writes and steps into one timeline
 * sorted by time; PlayScenario then runs frames and hands the steps that are due to ApplyStep,
 * which calls MakeDump for a dump. The two halves share a contract: ApplyStep reads step.data
 * without checking its form again, so the reader has to have done so. The event log and a cursor
 * into it link the dumps, each holding the events since the one before.
 */
#include "app/ScenarioRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/Modes.h"
#include "engine/core/AssetPaths.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/EventLog.h"
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/level/EntityQuery.h"
#include "engine/level/JsonValues.h"
#include "engine/level/LevelLoader.h"
#include "engine/level/StateDump.h"
#include "engine/level/StateHash.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Button.h"

namespace th {

namespace {

// These lists decide which keys KnownKeys accepts and which names DidYouMean is given, so a key
// read below has to be listed here too, or a scenario using it is refused.
const std::vector<std::string> kScenarioKeys = {"level", "seed", "frame_dt", "settings", "set", "steps", "until"};
const std::vector<std::string> kSetKeys = {"entity", "component", "field", "value", "at"};
// ReadSteps also walks this list to find a step's one action. A new action needs its own branch
// there, before the last else, which takes whatever is left as a dump.
const std::vector<std::string> kActions = {"joystick", "key", "press", "teleport", "dump"};
const std::vector<std::string> kDumpKeys = {"label", "components", "entities"};
constexpr float kMinFrameDt = 1e-4f;  // 10,000 frames a second
const char* const kKeyNames =
    "a key name such as W, L, S, C, M, KP_PLUS, KP_MINUS, Up, Space, F1 (A to Z, Num0 to Num9, F1 to F12, Keypad0 to Keypad9)";

std::string Quote(std::string_view s) {
    std::string quoted(1, '"');
    quoted += s;
    quoted += '"';
    return quoted;
}
std::string FormatNumber(double v) { return FloatJson(static_cast<float>(v)).dump(); }

// Reads a scenario's parts; every message starts with the file, line and entry.
class ScenarioReader {
public:
    ScenarioReader(std::shared_ptr<const JsonSource> source, Scenario* out, std::string* error)
        : source_(std::move(source)), out_(out), error_(error) {}

    bool Read() {
        const nlohmann::json& doc = source_->doc;
        out_->source = source_;
        if (!doc.is_object()) return Fail("", "a scenario is an object {\"level\", \"steps\", ...}, " + DescribeJson(doc));
        if (!KnownKeys(doc, kScenarioKeys, "", "a scenario")) return false;
        if (auto it = doc.find("level"); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().empty())
                return Fail("/level", "level: expected the path of a level file, " + DescribeJson(*it));
            out_->level = it->get<std::string>();
        }
        if (auto it = doc.find("seed"); it != doc.end()) {
            // Accepts only whole numbers written without a sign or a fraction, so -1 and 5.0 are
            // both refused.
            if (!it->is_number_unsigned()) return Fail("/seed", "seed: expected a whole number, 0 or more, " + DescribeJson(*it));
            out_->seed = it->get<uint64_t>();
        }
        if (auto it = doc.find("frame_dt"); it != doc.end()) {
            // Checked as the float the scene counts with: a tiny double becomes 0 there, and a
            // run of 0-second frames never ends.
            float dt = it->is_number() ? static_cast<float>(it->get<double>()) : 0.0f;
            if (!(dt >= kMinFrameDt && dt <= 1))
                return Fail("/frame_dt", "frame_dt: expected seconds per frame, from " + FormatNumber(kMinFrameDt) +
                                             " to 1, " + DescribeJson(*it));
            out_->frameDt = it->get<double>();
        }
        if (auto it = doc.find("settings"); it != doc.end()) {
            if (!it->is_object())
                return Fail("/settings", "settings: expected an object of tuning fields, " + DescribeJson(*it));
            out_->settings = *it;
        }
        // Field writes join the timeline before the steps, and the stable sort below keeps that
        // order, so a write at 2 s takes effect before a step at 2 s.
        if (auto it = doc.find("set"); it != doc.end() && !ReadSets(*it)) return false;
        if (auto it = doc.find("steps"); it != doc.end() && !ReadSteps(*it)) return false;

        double last = 0;
        for (const Scenario::Step& s : out_->timeline) last = std::max(last, s.at);
        // Without "until" the run ends at the last step; with no steps either it is 0 and no frame
        // is played.
        out_->until = last;
        if (auto it = doc.find("until"); it != doc.end()) {
            if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1e6)
                return Fail("/until", "until: expected seconds, 0 or more, " + DescribeJson(*it));
            out_->until = it->get<double>();
            for (const Scenario::Step& s : out_->timeline)
                if (s.at > out_->until + 1e-9) {
                    *error_ = s.where + ": at " + FormatNumber(s.at) + " comes after until " + FormatNumber(out_->until);
                    return false;
                }
        }
        // PlayScenario walks the timeline once and stops at the first step not yet due, so the
        // steps have to be in time order.
        std::stable_sort(out_->timeline.begin(), out_->timeline.end(),
                         [](const Scenario::Step& a, const Scenario::Step& b) { return a.at < b.at; });
        return true;
    }

private:

    // Fail finds the place from a JSON pointer, while FailAt takes one already worked out. Both
    // return false, so a caller can report and leave in one statement. Inside an entry, callers of
    // Fail put label_ in front of the problem; the `where` given to FailAt already names the
    // entry.
    bool Fail(const std::string& pointer, const std::string& problem) {
        *error_ = source_->Where(pointer) + ": " + problem;
        return false;
    }
    bool FailAt(const std::string& where, const std::string& problem) {
        *error_ = where + ": " + problem;
        return false;
    }

    // Stops at the first key that is not in keys. The key is appended to the pointer, so the
    // message points at the key itself and not at the object around it.
    bool KnownKeys(const nlohmann::json& j, const std::vector<std::string>& keys, const std::string& pointer,
                   const std::string& what) {
        for (auto it = j.begin(); it != j.end(); ++it)
            if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) {
                std::string p = pointer;
                AppendPointer(p, it.key());
                return Fail(p, label_ + "unknown key " + Quote(it.key()) + " in " + what + DidYouMean(it.key(), keys));
            }
        return true;
    }

    // Times run from 0 to 1,000,000 seconds. A missing "at" is an error for a step, but for a
    // field write it means 0, before the first frame.
    bool ReadAt(const nlohmann::json& j, const std::string& pointer, const std::string& where, bool required, double* at) {
        auto it = j.find("at");
        if (it == j.end()) {
            if (required) return FailAt(where, "a step needs \"at\", its time in seconds");
            *at = 0;
            return true;
        }
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1e6)
            return Fail(pointer + "/at", label_ + "at: expected seconds, 0 or more, " + DescribeJson(*it));
        *at = it->get<double>();
        return true;
    }

    // After this returns true, the value can be read as a string without a throw, which the
    // callers and ApplyStep count on.
    bool RequireString(const nlohmann::json& j, const char* key, const std::string& pointer, const std::string& where) {
        auto it = j.find(key);
        if (it == j.end()) return FailAt(where, std::string("needs \"") + key + "\"");
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            return Fail(pointer + "/" + key, label_ + key + ": expected a non-empty string, " + DescribeJson(*it));
        return true;
    }

    // Turns each entry into a Set step holding the whole JSON object. label_ carries the index for
    // messages made deeper down and is cleared at the end. A failure leaves the earlier steps in
    // the scenario, so a caller must not use it after false.
    bool ReadSets(const nlohmann::json& sets) {
        if (!sets.is_array()) return Fail("/set", "set: expected an array of field writes, " + DescribeJson(sets));
        for (size_t i = 0; i < sets.size(); ++i) {
            const nlohmann::json& s = sets[i];
            std::string pointer = "/set/" + std::to_string(i);
            std::string where = source_->Where(pointer) + ": set[" + std::to_string(i) + "]";
            label_ = "set[" + std::to_string(i) + "]: ";
            if (!s.is_object()) return FailAt(where, "expected {\"entity\", \"component\", \"field\", \"value\", \"at\"}, " + DescribeJson(s));
            if (!KnownKeys(s, kSetKeys, pointer, "a field write")) return false;
            if (!RequireString(s, "entity", pointer, where) || !RequireString(s, "component", pointer, where) ||
                !RequireString(s, "field", pointer, where))
                return false;
            if (!s.contains("value")) return FailAt(where, "needs \"value\"");
            Scenario::Step step;
            step.action = Scenario::Action::Set;
            step.data = s;
            step.where = where;
            if (!ReadAt(s, pointer, where, false, &step.at)) return false;
            std::string problem;
            const std::string& type = s["component"].get_ref<const std::string&>();
            // Type, field and value are checked before a session exists, so a misspelt field fails
            // at once and not in the middle of a run. The entity can only be looked up when the
            // step is played.
            if (!CheckFields(type, {{s["field"].get<std::string>(), s["value"]}}, &problem)) return FailAt(where, problem);
            out_->timeline.push_back(std::move(step));
        }
        label_.clear();
        return true;
    }

    bool ReadSteps(const nlohmann::json& steps) {
        if (!steps.is_array()) return Fail("/steps", "steps: expected an array of steps, " + DescribeJson(steps));
        for (size_t i = 0; i < steps.size(); ++i) {
            const nlohmann::json& s = steps[i];
            std::string pointer = "/steps/" + std::to_string(i);
            std::string where = source_->Where(pointer) + ": steps[" + std::to_string(i) + "]";
            label_ = "steps[" + std::to_string(i) + "]: ";
            if (!s.is_object()) return FailAt(where, "expected a step {\"at\": seconds, \"key\": \"M\"...}, " + DescribeJson(s));
            std::vector<std::string> keys = kActions;
            keys.push_back("at");
            if (!KnownKeys(s, keys, pointer, "a step")) return false;
            Scenario::Step step;
            step.where = where;
            step.data = s;
            if (!ReadAt(s, pointer, where, true, &step.at)) return false;
            std::vector<std::string> actions;
            for (const std::string& a : kActions)
                if (s.contains(a)) actions.push_back(a);
            // Exactly one action is allowed, as its key selects the branch below. A step with both
            // "key" and "dump" is refused, and the message names the two.
            if (actions.size() != 1)
                return FailAt(where, actions.empty() ? "a step needs one of \"joystick\", \"key\", \"press\", \"teleport\", \"dump\""
                                                     : "a step does one thing; this one has \"" + actions[0] + "\" and \"" + actions[1] + "\"");
            const std::string& action = actions[0];
            const nlohmann::json& v = s[action];
            std::string vp = pointer + "/" + action;
            if (action == "joystick") {
                step.action = Scenario::Action::Joystick;
                // The axes read here are thrown away: only the message matters, and ApplyStep
                // reads them again. null skips the check, as it stands for letting go.
                glm::vec2 axes;
                std::string problem = v.is_null() ? std::string() : ReadJson(v, axes);
                if (!problem.empty()) return Fail(vp, label_ + "joystick: " + problem + " (or null to let go)");
            } else if (action == "key") {
                step.action = Scenario::Action::Key;
                // ApplyStep dereferences the result of KeyFromName without a test, which this
                // check makes valid.
                if (!v.is_string() || !KeyFromName(v.get<std::string>()))
                    return Fail(vp, label_ + "key: expected " + std::string(kKeyNames) + ", " + DescribeJson(v));
            } else if (action == "press") {
                step.action = Scenario::Action::Press;
                if (!v.is_string() || v.get_ref<const std::string&>().empty())
                    return Fail(vp, label_ + "press: expected the entity of a button (path or name pattern), " + DescribeJson(v));
            } else if (action == "teleport") {
                step.action = Scenario::Action::Teleport;
                if (!v.is_object()) return Fail(vp, label_ + "teleport: expected {\"entity\", \"position\"}, " + DescribeJson(v));
                if (!KnownKeys(v, {"entity", "position"}, vp, "a teleport")) return false;
                if (!RequireString(v, "entity", vp, where)) return false;
                glm::vec3 position;
                if (!v.contains("position")) return FailAt(where, "teleport needs \"position\"");
                std::string problem = ReadJson(v["position"], position);
                if (!problem.empty()) return Fail(vp + "/position", label_ + "teleport.position: " + problem);
            } else {
                step.action = Scenario::Action::Dump;
                if (!ReadDump(v, vp)) return false;
            }
            out_->timeline.push_back(std::move(step));
        }
        label_.clear();
        return true;
    }

    bool ReadDump(const nlohmann::json& v, const std::string& pointer) {
        // true asks for a dump with an empty request; false is not an object and gets the error
        // below.
        if (v.is_boolean() && v.get<bool>()) return true;
        if (!v.is_object()) return Fail(pointer, label_ + "dump: expected {\"label\", \"components\", \"entities\"}, " + DescribeJson(v));
        if (!KnownKeys(v, kDumpKeys, pointer, "a dump")) return false;
        if (auto it = v.find("label"); it != v.end() && !it->is_string())
            return Fail(pointer + "/label", label_ + "dump.label: expected a string, " + DescribeJson(*it));
        // Both lists are optional. Strings later reads their items without a check, so each item
        // has to be proved a string here.
        for (const char* list : {"components", "entities"}) {
            auto it = v.find(list);
            if (it == v.end()) continue;
            std::string lp = pointer + "/" + list;
            if (!it->is_array()) return Fail(lp, label_ + std::string("dump.") + list + ": expected an array of names, " + DescribeJson(*it));
            for (size_t k = 0; k < it->size(); ++k) {
                const nlohmann::json& name = (*it)[k];
                std::string np = lp + "/" + std::to_string(k);
                if (!name.is_string() || name.get_ref<const std::string&>().empty())
                    return Fail(np, label_ + std::string("dump.") + list + ": expected a name, " + DescribeJson(name));
                const std::string& text = name.get_ref<const std::string&>();
                if (std::string_view(list) == "components" && !ComponentRegistry::Get().Contains(text))
                    return Fail(np, label_ + "dump.components: unknown component type " + Quote(text) +
                                        DidYouMean(text, ComponentRegistry::Get().Names()));
            }
        }
        return true;
    }

    std::shared_ptr<const JsonSource> source_;
    std::string label_;  // "steps[3]: " while reading an entry
    Scenario* out_;
    std::string* error_;
};

// Gives an empty list for a missing key. The items must already be strings, since get<std::string>
// throws on anything else.
std::vector<std::string> Strings(const nlohmann::json& request, const char* key) {
    std::vector<std::string> out;
    if (!request.is_object()) return out;
    if (auto it = request.find(key); it != request.end())
        for (auto& s : *it) out.push_back(s.get<std::string>());
    return out;
}

Component* FindComponentOfType(Entity& entity, std::string_view type) {
    for (size_t i = 0; i < entity.ComponentCount(); ++i)
        if (entity.GetComponentAt(i)->TypeName() == type) return entity.GetComponentAt(i);
    return nullptr;
}

// Routes log lines into the scene's event log while a scenario plays.
class LogCapture {
public:
    // The sink holds a plain pointer to the scene's event log, so this object has to be destroyed
    // before the scene; its destructor removes the sink. A copy would remove the same id twice,
    // hence no copying.
    explicit LogCapture(Scene& scene) {
        EventLog* log = &GetEventLog(scene);
        id_ = Log::AddSink([log](LogLevel level, std::string_view text) {
            const char* kind = level == LogLevel::Warning ? "warning" : level == LogLevel::Error ? "error" : "log";
            log->Record(kind, std::string(text));
        });
    }
    ~LogCapture() { Log::RemoveSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    int id_;
};

// False, with the step's place in the message, ends the scenario. t and frame serve the messages
// and dumps, and cursor is passed on to MakeDump alone.
bool ApplyStep(const Scenario::Step& step, GameSession& session, double t, long frame, size_t* cursor,
               nlohmann::json* dumps, std::string* error) {
    Scene& scene = session.GetScene();
    Input& input = scene.GetSystem<Input>();
    // operator[] on a const json requires the key to exist; ReadSets and ReadSteps have made sure
    // of that for each action.
    const nlohmann::json& d = step.data;
    auto findEntity = [&](const std::string& name) {
        Entity* e = FindEntity(scene, name);
        if (!e) *error = step.where + ": no entity " + Quote(name) + " in the scene at " + FormatNumber(t) + " s";
        return e;
    };
    switch (step.action) {
        case Scenario::Action::Set: {
            Entity* e = findEntity(d["entity"]);
            if (!e) return false;
            const std::string& type = d["component"].get_ref<const std::string&>();
            Component* c = FindComponentOfType(*e, type);
            if (!c) {
                *error = step.where + ": the entity " + Quote(e->Path()) + " has no " + type + " component";
                return false;
            }
            std::string problem;
            if (!SetFields(*c, {{d["field"].get<std::string>(), d["value"]}}, &problem)) {
                *error = step.where + ": " + problem;
                return false;
            }
            return true;
        }
        case Scenario::Action::Joystick: {
            const nlohmann::json& v = d["joystick"];
            if (v.is_null()) {
                input.SetScriptedJoystick(std::nullopt);
            } else {
                glm::vec2 axes;
                ReadJson(v, axes);
                input.SetScriptedJoystick(axes);
            }
            return true;
        }
        case Scenario::Action::Key: {
            Key key = *KeyFromName(d["key"].get<std::string>());
            // Both edges are fed with no frame between them, so a key step is a tap and cannot
            // hold a key down.
            input.FeedKeyDown(key);
            input.FeedKeyUp(key);
            return true;
        }
        case Scenario::Action::Press: {
            Entity* e = findEntity(d["press"]);
            if (!e) return false;
            // A missing Button is an error that ends the run, but a button that is inactive or not
            // interactable only gives a warning. LogCapture records that warning, so it can show
            // up among the next dump's events.
            Button* button = e->GetComponent<Button>();
            if (!button) {
                *error = step.where + ": the entity " + Quote(e->Path()) + " has no Button to press";
                return false;
            }
            // A person can only click a button that is shown and interactable.
            if (!button->IsActiveAndEnabled() || !button->interactable)
                Log::Warning("press: the button " + e->Path() + " is not clickable now; nothing happens");
            else
                button->Press();
            return true;
        }
        case Scenario::Action::Teleport: {
            const nlohmann::json& v = d["teleport"];
            Entity* e = findEntity(v["entity"]);
            if (!e) return false;
            glm::vec3 position;
            ReadJson(v["position"], position);
            // The body moves with its entity at once, so that a dump right after sees both there.
            if (Rigidbody* body = e->GetComponent<Rigidbody>())
                body->SetPosition(position);
            else
                e->SetPosition(position);
            return true;
        }
        case Scenario::Action::Dump: {
            // A copy, because a label may be added. The number counts the dumps made so far,
            // labelled ones too: after two labelled dumps the next one gets "dump 3".
            nlohmann::json request = d["dump"];
            if (!request.is_object()) request = nlohmann::json::object();
            if (!request.contains("label")) request["label"] = "dump " + std::to_string(dumps->size() + 1);
            dumps->push_back(MakeDump(session, request, t, frame, cursor));
            return true;
        }
    }
    return true;
}

// Tries the path as given, then beside the scenario file, then from the folder that holds the
// assets, then inside the assets. With assets in /game/assets, "assets/levels/a.json" is found
// through /game. When nothing exists the name comes back unchanged, and the failure is left to the
// session's start.
std::string ResolveLevelPath(const std::string& level, const std::string& scenarioPath) {
    namespace fs = std::filesystem;
    if (level.empty() || fs::path(level).is_absolute() || fs::exists(level)) return level;
    fs::path besideScenario = fs::path(scenarioPath).parent_path() / level;
    if (fs::exists(besideScenario)) return besideScenario.string();
    // "assets/levels/..." as written in the repository, or a path inside the assets folder.
    fs::path assets(AssetsRoot());
    for (const fs::path& candidate : {assets.parent_path() / level, assets / level})
        if (!assets.empty() && fs::exists(candidate)) return candidate.string();
    return level;
}

}  // namespace

// When the text does not parse, *scenario stays untouched. Otherwise it is reset to defaults
// first, so nothing from an earlier use shows through for keys the text leaves out.
bool ParseScenarioText(std::string name, std::string text, Scenario* scenario, std::string* error) {
    std::shared_ptr<const JsonSource> source = ParseJsonSource(std::move(name), std::move(text), error);
    if (!source) return false;
    *scenario = Scenario{};
    return ScenarioReader(source, scenario, error).Read();
}

bool ParseScenario(const std::string& path, Scenario* scenario, std::string* error) {
    std::shared_ptr<const JsonSource> source = ReadJsonSource(path, error);
    if (!source) return false;
    *scenario = Scenario{};
    return ScenarioReader(source, scenario, error).Read();
}

// The options win over the scenario: its level and seed count only where the options give none,
// while its settings replace those in the config. A scenario without a source has no folder to
// look in, hence the empty path.
SessionConfig ScenarioSessionConfig(const Scenario& scenario, const Options& options) {
    SessionConfig config = SessionConfigFor(options);
    if (options.level.empty()) config.levelPath = ResolveLevelPath(scenario.level, scenario.source ? scenario.source->path : "");
    if (!options.seed && scenario.seed) config.seed = *scenario.seed;
    config.settings = scenario.settings;
    return config;
}

// Collects the scene's state and the events since the last dump. It also changes the log: the
// cursor moves to its end and the entries before that are dropped, so the same events cannot be
// dumped twice.
nlohmann::json MakeDump(GameSession& session, const nlohmann::json& request, double t, long frame, size_t* eventCursor) {
    Scene& scene = session.GetScene();
    nlohmann::json dump = {{"label", request.value("label", "")}, {"t", std::round(t * 1e6) / 1e6}, {"frame", frame}};
    // The game's mode and stock, read through reflection: the runner knows no game type.
    nlohmann::json mode = nullptr, stock = nullptr;
    std::vector<Entity*> all;
    AllEntities(scene, all);
    for (Entity* e : all)
        if (Component* gm = FindComponentOfType(*e, "GameManager")) {
            // The fields are found by name, so renaming one in the game gives null here and no
            // error. Only the first GameManager counts; without one, mode and stock stay null.
            nlohmann::json fields = DumpComponent(*gm);
            mode = fields.value("_mode", nlohmann::json());
            stock = {{"wood", fields.value("CurrentWood", nlohmann::json())},
                     {"stone", fields.value("CurrentStone", nlohmann::json())},
                     {"gold", fields.value("CurrentGold", nlohmann::json())}};
            break;
        }
    dump["mode"] = mode;
    dump["stock"] = stock;
    dump["entities"] = DumpScene(scene, DumpFilter{Strings(request, "components"), Strings(request, "entities")});
    nlohmann::json events = nlohmann::json::array();
    EventLog& log = GetEventLog(scene);
    // Indices count over the log's whole life, while its oldest entries may be gone. A cursor at
    // 10 with the first kept index at 25 means 15 events were lost, and an entry says so.
    if (*eventCursor < log.FirstIndex())
        events.push_back({{"t", std::round(t * 1e6) / 1e6},
                          {"kind", "dropped"},
                          {"text", std::to_string(log.FirstIndex() - *eventCursor) + " earlier events were not kept"}});
    const std::deque<EventLog::Entry>& entries = log.Entries();
    // Turns the cursor into a position in entries: cursor 30 with first index 25 starts at 5. The
    // test avoids a subtraction below zero, which would wrap round in an unsigned type.
    for (size_t i = *eventCursor > log.FirstIndex() ? *eventCursor - log.FirstIndex() : 0; i < entries.size(); ++i)
        events.push_back({{"t", std::round(entries[i].time * 1e6) / 1e6}, {"kind", entries[i].kind}, {"text", entries[i].text}});
    // Nobody reads these again: the log keeps only what the next dump will ask for.
    *eventCursor = log.EndIndex();
    log.DropBefore(*eventCursor);
    dump["events"] = std::move(events);
    return dump;
}

bool PlayScenario(const Scenario& scenario, GameSession& session, nlohmann::json* dumps, std::string* error) {
    *dumps = nlohmann::json::array();
    // Lines logged before this point, such as those of the session's start, do not pass through
    // the capture.
    LogCapture capture(session.GetScene());
    size_t cursor = 0;
    size_t next = 0;
    long frame = 0;
    // The scene adds up the float frame length, so the schedule counts with that same value; a
    // step is due once the time is within a thousandth of a frame of it.
    const float frameDt = static_cast<float>(scenario.frameDt);
    const double dt = frameDt;
    // 0.02 as a float is about 0.01999999955, so frame 50 is at 0.99999998 s, just short of a step
    // at 1 s. The slack of 0.00002 s makes the step due there and not one frame later.
    const double slack = dt * 1e-3;
    auto applyDue = [&](double now) {
        while (next < scenario.timeline.size() && scenario.timeline[next].at <= now + slack) {
            if (!ApplyStep(scenario.timeline[next], session, now, frame, &cursor, dumps, error)) return false;
            ++next;
        }
        return true;
    };
    // Steps at 0 act before the first frame, even when until is 0 and no frame follows.
    if (!applyDue(0)) return false;
    // The time is frame times dt and not a running sum, so rounding does not build up. An until of
    // 1 at 0.02 gives 50 frames, and a step timed at until is applied after the last one.
    while (static_cast<double>(frame) * dt < scenario.until - slack) {
        session.Frame(frameDt);
        ++frame;
        if (!applyDue(static_cast<double>(frame) * dt)) return false;
    }
    return true;
}

// An unreadable scenario, a level that does not load and a failing step count as bad input;
// failing output gives kExitFailure. The dumps are written only at the end, so a failing step
// leaves none.
int RunScenario(const Options& options) {
    Scenario scenario;
    std::string error;
    if (!ParseScenario(options.scenario, &scenario, &error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    GameSession session(ScenarioSessionConfig(scenario, options));
    if (!session.Start(&error)) {
        std::fprintf(stderr, "timberhold: %s: the level does not load: %s\n", options.scenario.c_str(), error.c_str());
        return kExitBadInput;
    }
    nlohmann::json dumps;
    if (!PlayScenario(scenario, session, &dumps, &error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    // The dumps may be on standard output; the hash line then goes to the error stream.
    if (options.hash)
        std::fprintf(options.out.empty() ? stderr : stdout, "state hash: %s\n", FormatStateHash(StateHash(session.GetScene())).c_str());
    if (!session.WriteAudio(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitFailure;
    }
    // Texts and names may hold bytes that are not valid UTF-8. dump would throw on them by
    // default; replace writes U+FFFD instead.
    std::string text = dumps.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (options.out.empty()) {
        std::fputs(text.c_str(), stdout);
        return kExitOk;
    }
    std::ofstream out(options.out, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test below also catches a write that fails late, such as
    // on a full disk, along with a file that did not open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "timberhold: cannot write the dumps to %s\n", options.out.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace th
