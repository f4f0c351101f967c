/*
 * Parses scenario text and plays it in-process, checking the JSON dumps of a run and the exact
 * messages of what goes wrong. A test fills a Scenario through ParseScenario or ParseScenarioText;
 * Play turns it into a session config, starts a session and returns the dumps, or null with the
 * message in the error string. Faults in the text itself must fail the parse, while those that
 * depend on the level's entities must parse and fail only in Play.
 */
#include "app/ScenarioRunner.h"

#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/Modes.h"
#include "engine/level/FixtureComponents.h"

namespace th {
namespace {

std::string FixtureScenario() { return std::string(TH_TEST_DATA_DIR) + "/levels/fixture/scenarios/walk.json"; }

// The process id keeps test processes running side by side on separate files; within one process
// the path is the same at each call.
std::string TempPrefs() { return (std::filesystem::path(testing::TempDir()) / ("th_scenario_prefs" + std::to_string(::getpid()) + ".json")).string(); }

// Plays a scenario in-process, with the settings going to the fixture's walker.
nlohmann::json Play(const Scenario& scenario, std::string* error) {
    Options options;
    options.prefs = TempPrefs();
    SessionConfig config = ScenarioSessionConfig(scenario, options);
    config.settingsType = "FixtureMover";
    GameSession session(config);
    nlohmann::json dumps;
    // A session that failed to start is not played: the || stops at the first failure, and the
    // message left in error goes back to the test with a null result.
    if (!session.Start(error) || !PlayScenario(scenario, session, &dumps, error)) return nullptr;
    return dumps;
}

nlohmann::json Entity(const nlohmann::json& dump, const std::string& path) {
    for (auto& e : dump["entities"])
        if (e["path"] == path) return e;
    // A missing path fails the test without ending it; looking up a key in the empty object
    // returned gives null, which then differs from the expected value.
    ADD_FAILURE() << "no " << path << " in the dump " << dump["label"];
    return nlohmann::json::object();
}

TEST(ScenarioRunner, TheFixtureScenarioDumpsWhatItsStepsDid) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario(FixtureScenario(), &scenario, &error)) << error;
    nlohmann::json dumps = Play(scenario, &error);
    ASSERT_TRUE(dumps.is_array()) << error;
    ASSERT_EQ(dumps.size(), 2u);

    const nlohmann::json& walked = dumps[0];
    EXPECT_EQ(walked["label"], "walked");
    // Frame 50 at t = 1.0 makes a frame 0.02 s long, so the 1.52 of the events below is 76 frames
    // in.
    EXPECT_EQ(walked["frame"], 50);
    EXPECT_DOUBLE_EQ(walked["t"].get<double>(), 1.0);
    EXPECT_TRUE(walked["mode"].is_null()) << "the fixture has no game manager";
    // One second at the settings' speed 3 along +x, the joystick held from before the first frame.
    nlohmann::json walker = Entity(walked, "/Level/Walker");
    // Each frame adds 3 * 0.02 = 0.06, and 50 of them make 3; the tolerance takes up the rounding
    // of the summed steps.
    EXPECT_NEAR(walker["position"][0].get<double>(), 3.0, 1e-4);
    EXPECT_EQ(walker["components"]["FixtureMover"]["speed"], 3);
    EXPECT_EQ(Entity(walked, "/Level/Sites/Site1")["components"]["FixtureTarget"]["hp"], 290);
    EXPECT_EQ(Entity(walked, "/Level/Trees/OldTree")["components"]["FixtureTarget"]["hp"], 1) << "\"*Tree\" names OldTree";
    EXPECT_EQ(Entity(walked, "/Level/Trees/Tree1")["components"].size(), 1u) << "only the types asked for";
    EXPECT_EQ(walked["entities"].size(), 6u);
    EXPECT_EQ(walked["events"], nlohmann::json::array());

    const nlohmann::json& after = dumps[1];
    EXPECT_EQ(after["entities"].size(), 2u);
    // The whole numbers here can match dumped floating-point ones, because nlohmann::json compares
    // numbers by value across its number types.
    EXPECT_EQ(Entity(after, "/Level/Walker")["position"], nlohmann::json::parse("[0, 0, 5]"));
    EXPECT_EQ(Entity(after, "/Level/Trees/Tree1")["components"]["FixtureProbe"]["value"], 2) << "the press bumped it";
    // Array order counts in the comparison, so the banner must come before the log entry, though
    // both carry the same time.
    EXPECT_EQ(after["events"], nlohmann::json::parse(R"([{"t": 1.52, "kind": "banner", "text": "INCOMING!"},
                                                          {"t": 1.52, "kind": "log", "text": "wave 1 called"}])"));
}

TEST(ScenarioRunner, TheSameScenarioGivesTheSameDumps) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario(FixtureScenario(), &scenario, &error)) << error;
    nlohmann::json first = Play(scenario, &error);
    // The parsed scenario is reused but the session is new, so state the first run left behind in
    // the process could show up here as a difference.
    EXPECT_EQ(Play(scenario, &error), first);
}

TEST(ScenarioRunner, CommandLineLevelAndSeedWinOverTheScenarios) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenarioText("s.json", R"({"level": "levels/a.json", "seed": 7})", &scenario, &error)) << error;
    Options options;
    options.prefs = TempPrefs();
    // With no seed in the options the scenario's own 7 comes through; the same options then get a
    // seed and a level, and the same scenario must give way to both.
    EXPECT_EQ(ScenarioSessionConfig(scenario, options).seed, 7u);
    options.seed = 9;
    options.level = "levels/b.json";
    SessionConfig config = ScenarioSessionConfig(scenario, options);
    EXPECT_EQ(config.seed, 9u);
    EXPECT_EQ(config.levelPath, "levels/b.json");
}

// The teleport and the first dump share the time 0.5, so the dump must run after the teleport, in
// the listed order, and before a frame moves the ball: its position is compared exactly with [10,
// 20, 10].
TEST(ScenarioRunner, ATeleportMovesADynamicBodyWithItsEntity) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenarioText("s.json", R"({"steps": [
        {"at": 0.5, "teleport": {"entity": "Ball", "position": [10, 20, 10]}},
        {"at": 0.5, "dump": {"entities": ["Ball"]}},
        {"at": 1, "dump": {"entities": ["Ball"]}}]})",
                                  &scenario, &error))
        << error;
    scenario.level = std::string(TH_TEST_DATA_DIR) + "/levels/plain/levels/plain.json";
    nlohmann::json dumps = Play(scenario, &error);
    ASSERT_TRUE(dumps.is_array()) << error;
    EXPECT_EQ(dumps[0]["entities"][0]["position"], nlohmann::json::parse("[10, 20, 10]"));
    nlohmann::json later = dumps[1]["entities"][0]["position"];
    // The fall is straight down, so x and z stay at 10. The height check below also tells whether
    // the speed was kept: starting from rest, the ball would drop only 1.23 in the half second, to
    // 18.77, far outside 16.3 give or take 0.2.
    EXPECT_NEAR(later[0].get<double>(), 10, 1e-3);
    EXPECT_NEAR(later[2].get<double>(), 10, 1e-3);
    // It falls on from where it was put, keeping the 4.9 m/s it had gathered: 20 - 2.45 - 1.23.
    EXPECT_NEAR(later[1].get<double>(), 16.3, 0.2);
}

// The label in what identifies the row when a check fails; message is the whole error expected,
// not a part of it.
struct BadScenario {
    const char* what;
    const char* text;
    const char* message;
};

const BadScenario kBadScenarios[] = {
    {"malformed", "{\"steps\": [\n{\"at\": 1,, }]}", "s.json:2:10: malformed JSON: syntax error while parsing object key - unexpected ','; expected string literal"},
    {"unknown key", "{\n\"step\": []}", "s.json:2: unknown key \"step\" in a scenario (did you mean \"steps\"?)"},
    {"frame length zero", "{\"frame_dt\": 0}", "s.json:1: frame_dt: expected seconds per frame, from 0.0001 to 1, got 0"},
    // Above 0 as a double, 0 as the float the scene counts with: the run would never end.
    {"frame length below a float", "{\"frame_dt\": 1e-46}", "s.json:1: frame_dt: expected seconds per frame, from 0.0001 to 1, got 1e-46"},
    {"frame length too short", "{\"frame_dt\": 0.00001}", "s.json:1: frame_dt: expected seconds per frame, from 0.0001 to 1, got 1e-05"},
    {"repeated list", "{\"steps\": [{\"at\": 1, \"key\": \"M\"}],\n\"steps\": []}", "s.json:2: the key \"steps\" appears twice in one object; only one may stay"},
    {"repeated key in an entry", "{\"set\": [\n{\"entity\": \"A\", \"component\": \"FixtureTarget\",\n \"field\": \"hp\", \"value\": 1, \"value\": 2}]}",
     "s.json:3: the key \"value\" appears twice in one object; only one may stay"},
    {"repeated key spelled with an escape", "{\"until\": 1, \"\\u0075ntil\": 2}", "s.json:1: the key \"until\" appears twice in one object; only one may stay"},
    {"step without time", "{\"steps\": [\n{\"key\": \"M\"}]}", "s.json:2: steps[0]: a step needs \"at\", its time in seconds"},
    {"step doing two things", "{\"steps\": [{\"at\": 1, \"key\": \"M\", \"press\": \"B\"}]}",
     "s.json:1: steps[0]: a step does one thing; this one has \"key\" and \"press\""},
    {"step doing nothing", "{\"steps\": [{\"at\": 1}]}",
     "s.json:1: steps[0]: a step needs one of \"joystick\", \"key\", \"press\", \"teleport\", \"dump\""},
    {"unknown step key", "{\"steps\": [{\"at\": 1, \"kye\": \"M\"}]}", "s.json:1: steps[0]: unknown key \"kye\" in a step (did you mean \"key\"?)"},
    {"unknown key name", "{\"steps\": [{\"at\": 1, \"key\": \"Hyper\"}]}",
     "s.json:1: steps[0]: key: expected a key name such as W, L, S, C, M, KP_PLUS, KP_MINUS, Up, Space, F1 (A to Z, "
     "Num0 to Num9, F1 to F12, Keypad0 to Keypad9), got \"Hyper\""},
    {"short joystick", "{\"steps\": [{\"at\": 1, \"joystick\": [1]}]}",
     "s.json:1: steps[0]: joystick: expected 2 numbers, got an array of 1 (or null to let go)"},
    {"teleport without position", "{\"steps\": [{\"at\": 1, \"teleport\": {\"entity\": \"A\"}}]}",
     "s.json:1: steps[0]: teleport needs \"position\""},
    {"dump of an unknown type", "{\"steps\": [{\"at\": 1, \"dump\": {\"components\": [\"FixtureTargt\"]}}]}",
     "s.json:1: steps[0]: dump.components: unknown component type \"FixtureTargt\" (did you mean \"FixtureTarget\"?)"},
    {"step after the end", "{\"steps\": [{\"at\": 5, \"key\": \"M\"}], \"until\": 2}", "s.json:1: steps[0]: at 5 comes after until 2"},
    {"set of an unknown type", "{\"set\": [\n{\"entity\": \"A\", \"component\": \"FixtureTargt\", \"field\": \"hp\", \"value\": 1}]}",
     "s.json:2: set[0]: unknown component type \"FixtureTargt\" (did you mean \"FixtureTarget\"?)"},
    {"set of an unknown field", "{\"set\": [{\"entity\": \"A\", \"component\": \"FixtureTarget\", \"field\": \"hq\", \"value\": 1}]}",
     "s.json:1: set[0]: FixtureTarget: unknown field \"hq\" (did you mean \"hp\"?)"},
    {"set of a wrong value", "{\"set\": [{\"entity\": \"A\", \"component\": \"FixtureTarget\", \"field\": \"hp\", \"value\": \"many\"}]}",
     "s.json:1: set[0]: FixtureTarget.hp: expected a whole number, got \"many\""},
    {"set without value", "{\"set\": [{\"entity\": \"A\", \"component\": \"FixtureTarget\", \"field\": \"hp\"}]}",
     "s.json:1: set[0]: needs \"value\""},
};

TEST(ScenarioRunner, EveryFaultOfAScenarioFileGivesItsMessage) {
    for (const BadScenario& c : kBadScenarios) {
        // Fresh for each row, so no step or message carries over; the checks are EXPECTs, so one
        // wrong row does not hide the others.
        Scenario scenario;
        std::string error;
        EXPECT_FALSE(ParseScenarioText("s.json", c.text, &scenario, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

// Steps that name what the running level does not hold stop the run with a message.
TEST(ScenarioRunner, AStepNamingWhatIsNotThereStopsTheRun) {
    const std::string level = std::string(TH_TEST_DATA_DIR) + "/levels/fixture/levels/fixture.json";
    // The last two rows pin the order of the checks: Site1 lacks the component and /Level/Nope
    // does not exist either, yet the message is about the component; Tuning has the component, so
    // there the missing entity is reported. A bare name such as Walker is reported by its full
    // path, /Level/Walker.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"steps": [{"at": 0.5, "press": "Nobody"}]})", "s.json:1: steps[0]: no entity \"Nobody\" in the scene at 0.5 s"},
        {R"({"steps": [{"at": 0, "press": "/Level/Walker"}]})", "s.json:1: steps[0]: the entity \"/Level/Walker\" has no Button to press"},
        {R"({"set": [{"entity": "Walker", "component": "FixtureTarget", "field": "hp", "value": 1}]})",
         "s.json:1: set[0]: the entity \"/Level/Walker\" has no FixtureTarget component"},
        {R"({"set": [{"entity": "Site1", "component": "FixtureAllFields", "field": "other", "value": "/Level/Nope", "at": 0}]})",
         "s.json:1: set[0]: the entity \"/Level/Sites/Site1\" has no FixtureAllFields component"},
        {R"({"set": [{"entity": "Tuning", "component": "FixtureAllFields", "field": "other", "value": "/Level/Nope", "at": 0}]})",
         "s.json:1: set[0]: /Level/Tuning: FixtureAllFields.other: no entity \"Nope\" under \"/Level\""},
    };
    for (auto [text, message] : cases) {
        Scenario scenario;
        std::string error;
        ASSERT_TRUE(ParseScenarioText("s.json", text, &scenario, &error)) << error;
        scenario.level = level;
        EXPECT_TRUE(Play(scenario, &error).is_null());
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace th
