#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "engine/level/JsonSource.h"

namespace th {

struct Options;

// A scripted headless run, read from a scenario file: a level, a seed, the frame length, tuning
// overrides, field writes and steps at given times, state dumps, an end time.
struct Scenario {
    enum class Action { Set, Joystick, Key, Press, Teleport, Dump };
    struct Step {
        double at = 0;          // seconds of unscaled time since the level's first frame
        Action action = Action::Dump;
        nlohmann::json data;    // the step's own object ({"entity", "component", ...} for Set)
        std::string where;      // "scenario.json:12: steps[3]", the head of its messages
    };

    std::shared_ptr<const JsonSource> source;
    std::string level;                 // as written, empty when not given
    std::optional<uint64_t> seed;
    double frameDt = 1.0 / 60.0;
    nlohmann::json settings = nlohmann::json::object();
    std::vector<Step> timeline;        // sets and steps, by time (file order within one time)
    double until = 0;
};

// Reads and checks a scenario file (component types and field names included); false with a
// message naming the file, line and entry.
bool ParseScenario(const std::string& path, Scenario* scenario, std::string* error);
bool ParseScenarioText(std::string name, std::string text, Scenario* scenario, std::string* error);

// The session a scenario runs in: its level (resolved next to the scenario or the source tree
// when not found as given), seed and settings, with --level and --seed winning when given.
SessionConfig ScenarioSessionConfig(const Scenario& scenario, const Options& options);

// Plays a scenario in a started session: frames of frameDt until `until`, the due entries
// applied between two frames; every dump step appends one dump to *dumps (a JSON array).
// False with a message when a step names what is not there (entity, component, field).
bool PlayScenario(const Scenario& scenario, GameSession& session, nlohmann::json* dumps, std::string* error);

// One dump: {"label", "t", "frame", "mode", "stock", "entities", "events"}; events since the
// last dump are taken from the event log from number *eventCursor on, which moves past them (and
// the log lets them go).
nlohmann::json MakeDump(GameSession& session, const nlohmann::json& request, double t, long frame, size_t* eventCursor);

}  // namespace th
