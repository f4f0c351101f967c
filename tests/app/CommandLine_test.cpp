/*
 * Checks the command line at two levels: ParseOptions is called directly for modes, values and
 * refusals, and the built executable is run for exit codes, output and files. RunTimberhold joins
 * the quoted arguments into one shell command, sends both output streams to files in a folder of
 * its own and reads them back into a Result. The runs that are meant to get as far as a game or a
 * scenario are given a Prefs() path, so they share a store only within one test and process.
 * Expected messages are compared as text, so a change of wording in the program has to be made
 * here too.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/Modes.h"

namespace th {
namespace {

// What one run of the executable left behind. A code of -1 means that it did not exit normally,
// for instance because a signal ended it.
struct Result {
    int code = -1;
    std::string out, err;
};

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, so the
// failure shows up in the caller's comparison.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wraps the text in single quotes, in which the shell leaves everything but the quote itself
// alone. A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty argument becomes '' and so still reaches the program as an argument.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the real executable with these arguments.
Result RunTimberhold(const std::vector<std::string>& args) {
    // Tests of this binary may run side by side: each run gets its own files.
    static int runs = 0;
    // The folder name is made of the running test's name, the process id and a counter, so neither
    // parallel processes nor repeated runs within one test meet in the same folder.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                ("th_cli_" + std::string(test->name()) + "_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(++runs));
    std::filesystem::create_directories(dir);
    std::string command = ShellQuote(TH_TIMBERHOLD_EXE);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    // std::system hands back a status and no output, so both streams go to files. They are kept
    // apart because some tests parse standard output as JSON and others look for messages in the
    // error stream.
    command += " > " + ShellQuote((dir / "out").string()) + " 2> " + ShellQuote((dir / "err").string());
    int status = std::system(command.c_str());
    Result r;
    // The status is in the encoded form of wait; the exit code may be taken out of it only after a
    // normal exit.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out");
    r.err = Slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return r;
}

std::string Data(const std::string& relative) { return std::string(TH_TEST_DATA_DIR) + "/" + relative; }
// The path is the same for each call within one test, so its runs use one store, and it differs
// between tests and processes.
std::string Prefs() {
    return (std::filesystem::path(testing::TempDir()) /
            ("th_cli_prefs_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(::getpid()) + ".json"))
        .string();
}

// One refused command line: the arguments without the program's name, and the complete error text
// expected for them.
struct BadCommandLine {
    std::vector<std::string> args;
    const char* message;
};

TEST(CommandLine, BadCommandLinesPrintTheProblemAndTheUsageAndExitWithTwo) {
    // The rows cover unknown options, missing or malformed values, options that exclude each other
    // and options given without the mode they belong to. Limits are probed from just outside: 63
    // and 8193 pixels are refused here, while the next test accepts 64x8192. A new rule in the
    // parser needs its row here with the exact message.
    const BadCommandLine cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--seed"}, "--seed needs a value: N"},
        {{"--seed", "--verbose"}, "--seed needs a value: N"},
        {{"--seed", "-3"}, "--seed: \"-3\" is not a whole number, 0 or more"},
        {{"--seed=abc"}, "--seed: \"abc\" is not a whole number, 0 or more"},
        {{"--headless"}, "--headless needs --scenario FILE, --bot or --replay FILE"},
        {{"--replay", "r.json", "--bot"}, "--replay plays a recorded game back; it does not combine with --bot or --scenario"},
        {{"--replay", "r.json", "--record", "s.json"}, "--replay plays the recorded game as it was: no --record, --peak or --dev with it"},
        {{"--headless", "--replay", "r.json", "--seed", "4"}, "--seed does not go with --replay: the replay carries its own seed"},
        {{"--headless", "--bot", "--record", "r.json"}, "--record goes with the window (no --headless or --screenshot)"},
        {{"--headless", "--scenario"}, "--scenario needs a value: FILE"},
        {{"--headless", "--bot", "--scenario", "s.json"}, "--bot and --scenario are two different headless runs; give one of them"},
        {{"--headless", "--bot", "--minutes", "0"}, "--minutes: \"0\" is not a positive number of minutes"},
        {{"--screenshot", "a.png", "--at", "soon"}, "--at: \"soon\" is not a number of seconds, 0 or more"},
        {{"--screenshot", "a.png", "--size", "100x"}, "--size: \"100x\" is not a size WxH such as 1080x1920, 64 to 8192 pixels a side"},
        {{"--size", "10x10"}, "--size: \"10x10\" is not a size WxH such as 1080x1920, 64 to 8192 pixels a side"},
        {{"--size", "63x960"}, "--size: \"63x960\" is not a size WxH such as 1080x1920, 64 to 8192 pixels a side"},
        {{"--screenshot", "a.png", "--size", "1080x8193"}, "--size: \"1080x8193\" is not a size WxH such as 1080x1920, 64 to 8192 pixels a side"},
        {{"--dev=1"}, "--dev takes no value"},
        {{"--screenshot", "a.png", "--hash"}, "--hash goes with the window or a headless run (--scenario FILE, --bot, --replay FILE)"},
        {{"--audio-out", "a.wav"}, "--audio-out goes with --headless --scenario FILE, --headless --bot or --headless --replay FILE"},
        {{"--screenshot", "a.png", "--headless"}, "--screenshot renders off-screen by itself; it does not combine with --headless, --bot or --scenario"},
        {{"--at", "3"}, "--at goes with --screenshot FILE"},
        {{"--out", "dumps.json"}, "--out goes with --scenario FILE"},
        {{"--minutes", "3"}, "--minutes goes with --bot"},
        {{"--headless", "--scenario", "s.json", "--report", "r.json"}, "--report goes with --headless --bot"},
        {{"--plot", "p.png"}, "--plot goes with --headless --bot"},
        {{"--headless", "--bot", "--peak"}, "--peak goes with the window or --screenshot FILE"},
        {{"--peak", "--record", "r.json"}, "--peak is not recorded: a replay cannot build the peak wave again"},
        {{"--render-scale", "40"}, "--render-scale: \"40\" is not auto or a percentage from 50 to 100"},
        {{"--render-scale=half"}, "--render-scale: \"half\" is not auto or a percentage from 50 to 100"},
        {{"--screenshot", "a.png", "--render-scale", "50"}, "--render-scale goes with the game in the window (no --replay, --headless or --screenshot)"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        // Numbers are plain decimals: strtod alone would take hexadecimal and leading spaces.
        {{"--headless", "--bot", "--minutes", "0x10"}, "--minutes: \"0x10\" is not a positive number of minutes"},
        {{"--headless", "--bot", "--minutes", " 1"}, "--minutes: \" 1\" is not a positive number of minutes"},
        {{"--headless", "--bot", "--minutes=inf"}, "--minutes: \"inf\" is not a positive number of minutes"},
        {{"--screenshot", "a.png", "--at", "1\n"}, "--at: \"1\n\" is not a number of seconds, 0 or more"},
        // An empty file name would mean the default level or the real user store.
        {{"--level="}, "--level needs a value: FILE, not an empty one"},
        {{"--prefs="}, "--prefs needs a value: FILE, not an empty one"},
        {{"--headless", "--scenario", ""}, "--scenario needs a value: FILE, not an empty one"},
    };
    for (const BadCommandLine& c : cases) {
        // The first entry stands for the program's name, as in a real argv. The other pointers
        // borrow from the strings of the case, which outlive the call.
        std::vector<const char*> argv{"timberhold"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        // Fresh for each case, so nothing left by an earlier refusal can influence the next.
        Options options;
        std::string error;
        EXPECT_FALSE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
    // The executable itself, for one of them: message, usage, exit code 2.
    Result r = RunTimberhold({"--headless", "--seed", "x"});
    EXPECT_EQ(r.code, kExitBadInput);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the message, a blank line and the usage. The rest of the usage text
    // is left open.
    EXPECT_EQ(r.err.rfind("timberhold: --seed: \"x\" is not a whole number, 0 or more\n\nUsage: timberhold", 0), 0u) << r.err;
}

TEST(CommandLine, OptionsChooseTheModeAndItsValues) {
    const char* argv[] = {"timberhold", "--headless", "--scenario", "s.json", "--out=d.json", "--seed", "42",
                          "--prefs", "p.json", "--level", "l.json", "--verbose"};
    Options o;
    std::string error;
    // The count has to match the array above: twelve entries, the program's name included. The
    // line mixes both spellings of a value, --out=d.json in one word and --seed 42 in two.
    ASSERT_TRUE(ParseOptions(12, argv, &o, &error)) << error;
    EXPECT_EQ(o.mode, Options::Mode::Scenario);
    EXPECT_EQ(o.scenario, "s.json");
    EXPECT_EQ(o.out, "d.json");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(SessionConfigFor(o).prefsPath, "p.json");
    EXPECT_EQ(SessionConfigFor(o).levelPath, "l.json");
    EXPECT_TRUE(o.verbose);

    const char* none[] = {"timberhold"};
    // The same Options object still holds the scenario run from above, so finding the window mode
    // here also shows that a parse starts again from the defaults and keeps nothing of the
    // previous one.
    ASSERT_TRUE(ParseOptions(1, none, &o, &error));
    EXPECT_EQ(o.mode, Options::Mode::Window);
    EXPECT_FALSE(o.dev);
    EXPECT_FALSE(o.navDebug);
    // Zero is the automatic scale; the percentages that can be asked for begin at 50, so the two
    // cannot be confused.
    EXPECT_EQ(o.renderScale, 0) << "the world's scale follows the frame time unless asked";
    const char* dev[] = {"timberhold", "--dev", "--nav-debug", "--size", "64x8192", "--render-scale", "75"};
    ASSERT_TRUE(ParseOptions(7, dev, &o, &error)) << error;
    EXPECT_EQ(o.renderScale, 75);
    EXPECT_TRUE(o.dev);
    EXPECT_TRUE(o.navDebug);
    // Both ends of the allowed range in one size, 64 being the smallest side and 8192 the largest.
    EXPECT_EQ(*o.size, glm::ivec2(64, 8192));
    const char* shot[] = {"timberhold", "--screenshot", "a.png", "--at", "2.5", "--size", "540x960", "--peak"};
    ASSERT_TRUE(ParseOptions(8, shot, &o, &error)) << error;
    EXPECT_EQ(o.mode, Options::Mode::Screenshot);
    EXPECT_TRUE(o.peak);
    EXPECT_EQ(o.at, 2.5);
    EXPECT_EQ(*o.size, glm::ivec2(540, 960));
    const char* watch[] = {"timberhold", "--replay", "r.json", "--hash"};
    ASSERT_TRUE(ParseOptions(4, watch, &o, &error)) << error;
    EXPECT_EQ(o.mode, Options::Mode::Window) << "without --headless a replay plays in the window";
    EXPECT_EQ(o.replay, "r.json");
    const char* bot[] = {"timberhold", "--headless", "--bot", "--minutes", "3"};
    ASSERT_TRUE(ParseOptions(5, bot, &o, &error)) << error;
    EXPECT_EQ(o.mode, Options::Mode::Bot);
    EXPECT_EQ(o.minutes, 3);
    // The flag marks the bot in the window only; a headless bot is told by its mode, as the next
    // command line shows from the other side.
    EXPECT_FALSE(o.windowBot);
    const char* watchBot[] = {"timberhold", "--bot"};
    ASSERT_TRUE(ParseOptions(2, watchBot, &o, &error)) << error;
    EXPECT_EQ(o.mode, Options::Mode::Window) << "without --headless the bot plays in the window";
    EXPECT_TRUE(o.windowBot);
}

// The same level, seed and inputs end in the same state on every run; another seed does not.
TEST(CommandLine, TheBotsStateHashIsTheSameOnEveryRunWithTheSameSeed) {
    auto hashOf = [](const char* seed) {
        // 0.75 minutes is 45 seconds of play for each of the three runs.
        Result r = RunTimberhold({"--headless", "--bot", "--minutes", "0.75", "--seed", seed, "--hash", "--prefs", Prefs()});
        EXPECT_EQ(r.code, kExitOk) << r.err;
        size_t at = r.out.find("state hash: ");
        EXPECT_NE(at, std::string::npos) << r.out;
        // The label "state hash: " is 12 characters long, so the hash starts 12 past the match,
        // and its 16 characters are cut out. A missing label gives an empty string.
        return at == std::string::npos ? std::string() : r.out.substr(at + 12, 16);
    };
    std::string first = hashOf("5");
    // Guards the comparison below: two runs that both failed to print a hash would return equal
    // empty strings.
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(hashOf("5"), first);
    EXPECT_NE(hashOf("6"), first);
}

// The report only watches: the game ends in the same state with it as without it.
TEST(CommandLine, TheBotWritesItsReportAndPlotWithoutChangingTheGame) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("th_cli_report" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string report = (dir / "r.json").string(), plot = (dir / "p.png").string();
    // Neither run names a seed, so the comparison relies on both starting from the same default.
    Result plain = RunTimberhold({"--headless", "--bot", "--minutes", "0.75", "--hash", "--prefs", Prefs()});
    Result measured = RunTimberhold(
        {"--headless", "--bot", "--minutes", "0.75", "--hash", "--prefs", Prefs(), "--report", report, "--plot", plot});
    ASSERT_EQ(measured.code, kExitOk) << measured.err;
    // Keeps everything from the label to the end of the output, so whatever is printed after the
    // hash has to agree as well. Without the label, substr throws and the test fails.
    auto hash = [](const std::string& out) { return out.substr(out.find("state hash: ")); };
    EXPECT_EQ(hash(measured.out), hash(plain.out));
    std::ifstream in(report);
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["run"]["minutes"], 0.75);
    EXPECT_EQ(json["summary"]["kingTower"], "survived");
    // A rough lower bound that tells a drawn picture from an empty or broken-off file; the size
    // and format of the plot are tested with the report itself.
    EXPECT_GT(std::filesystem::file_size(plot), 1000u);

    // A path that cannot be written is refused before the game is played.
    Result bad = RunTimberhold({"--headless", "--bot", "--prefs", Prefs(), "--report", (dir / "no" / "r.json").string()});
    EXPECT_EQ(bad.code, kExitBadInput);
    EXPECT_NE(bad.err.find("cannot write the report"), std::string::npos) << bad.err;
    // The missing summary line is the evidence that no game was played before the refusal.
    EXPECT_EQ(bad.out.find("bot: summary"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, HelpPrintsTheUsageAndSucceeds) {
    Result r = RunTimberhold({"--help"});
    EXPECT_EQ(r.code, kExitOk);
    // Compares the whole of standard output, so the help may print nothing there besides the
    // usage.
    EXPECT_EQ(r.out, Usage());
}

TEST(CommandLine, AScenarioRunWritesItsDumpsToTheOutFile) {
    std::filesystem::path out = std::filesystem::path(testing::TempDir()) / ("th_cli_dumps" + std::to_string(::getpid()) + ".json");
    // An old file must not be mistaken for the output of this run.
    std::filesystem::remove(out);
    Result r = RunTimberhold({"--headless", "--scenario", Data("levels/plain/scenarios/move_crate.json"), "--out",
                              out.string(), "--prefs", Prefs()});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    nlohmann::json dumps = nlohmann::json::parse(Slurp(out));
    // An assertion and not an expectation, because the lines below index into both dumps.
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0]["label"], "start");
    EXPECT_EQ(dumps[0]["frame"], 0);
    ASSERT_EQ(dumps[0]["entities"].size(), 2u);
    // The JSON library compares whole and fractional numbers by value, so 2 here matches a 2.0 in
    // the dump.
    EXPECT_EQ(dumps[0]["entities"][0]["position"], nlohmann::json::parse("[2, 0.5, 0]"));
    // The comparison is exact, with no tolerance, so the number written to the dump has to read
    // back as this very value.
    EXPECT_EQ(dumps[0]["entities"][1]["components"]["MeshRenderer"]["color"][0], 0.627451);
    EXPECT_EQ(dumps[1]["label"], "moved");
    EXPECT_EQ(dumps[1]["frame"], 60);
    ASSERT_EQ(dumps[1]["entities"].size(), 2u);
    EXPECT_EQ(dumps[1]["entities"][0]["path"], "/Level/Crate1");
    EXPECT_EQ(dumps[1]["entities"][0]["position"], nlohmann::json::parse("[4, 0.5, 4]"));
    EXPECT_EQ(dumps[1]["entities"][1]["components"]["Camera"]["fieldOfView"], 50);

    // Without --out the dumps go to standard output, the same ones.
    Result printed = RunTimberhold({"--headless", "--scenario", Data("levels/plain/scenarios/move_crate.json"), "--prefs", Prefs()});
    ASSERT_EQ(printed.code, kExitOk) << printed.err;
    // Parsing the complete standard output also shows that nothing but the dumps is printed there;
    // a stray line would make the parse throw.
    EXPECT_EQ(nlohmann::json::parse(printed.out), dumps);
}

TEST(CommandLine, BadScenarioAndLevelFilesExitWithTwoAndSayWhatIsWrong) {
    // Per process: the test binaries of several builds may run at once on one machine.
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("th_cli_bad" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Returns the path of the file it wrote, which lets the table below create its files in place
    // and nest one call in another, as for a scenario that names a broken level. The temporary
    // stream closes at the end of its statement, so the text is on disk before the path is used.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream((dir / name).string()) << text;
        return (dir / name).string();
    };
    std::string plain = Data("levels/plain/levels/plain.json");
    struct Case {
        std::string scenario;
        std::string message;  // the start of what is printed after "timberhold: "
    };
    const Case cases[] = {
        {(dir / "missing.json").string(), (dir / "missing.json").string() + ": cannot open the file"},
        {write("malformed.json", "{\"steps\": ["), (dir / "malformed.json").string() + ":1:12: malformed JSON"},
        {write("unknown_entity.json", "{\"level\": \"" + plain + "\", \"steps\": [{\"at\": 0.1, \"press\": \"Nobody\"}]}"),
         (dir / "unknown_entity.json").string() + ":1: steps[0]: no entity \"Nobody\" in the scene"},
        {write("unknown_field.json", "{\"level\": \"" + plain +
                                         "\", \"set\": [{\"entity\": \"Ground\", \"component\": \"MeshRenderer\", \"field\": \"colour\", \"value\": 1}]}"),
         (dir / "unknown_field.json").string() + ":1: set[0]: MeshRenderer: unknown field \"colour\" (did you mean \"color\"?)"},
        {write("bad_level.json", "{\"level\": \"" + write("bad_level_data.json", "{\"entities\": [{\"name\": 3}]}") + "\"}"),
         (dir / "bad_level.json").string() + ": the level does not load: " + (dir / "bad_level_data.json").string() +
             ":1: name: expected a string, got 3"},
        // Resource nodes, sites and walls read the tuning record at their first frame.
        {write("untuned.json", "{\"level\": \"" + write("untuned_data.json", "{\"entities\": [\n{\"name\": \"Tree\", \"components\": [{\"type\": \"Resource\"}]}]}") + "\"}"),
         (dir / "untuned.json").string() + ": the level does not load: " + (dir / "untuned_data.json").string() +
             ":2: /Tree: Resource: the level has no Settings component, which Resource needs; add one to the level's entities"},
        {write("tiny_frames.json", "{\"level\": \"" + plain + "\", \"frame_dt\": 1e-46, \"until\": 1}"),
         (dir / "tiny_frames.json").string() + ":1: frame_dt: expected seconds per frame, from 0.0001 to 1, got 1e-46"},
        {write("twice.json", "{\"level\": \"" + plain + "\",\n \"steps\": [{\"at\": 0, \"dump\": true}],\n \"steps\": []}"),
         (dir / "twice.json").string() + ":3: the key \"steps\" appears twice in one object; only one may stay"},
    };
    for (const Case& c : cases) {
        Result r = RunTimberhold({"--headless", "--scenario", c.scenario, "--prefs", Prefs()});
        EXPECT_EQ(r.code, kExitBadInput) << c.scenario;
        // Only the beginning is compared, as in the usage test above, so further text after the
        // message does not matter.
        EXPECT_EQ(r.err.rfind("timberhold: " + c.message, 0), 0u) << r.err;
    }
    // The scenario is a good one and names a level of its own; the error about broken.json shows
    // that the file given with --level is the one loaded. Layer 99 lies beyond the highest, 31.
    Result level = RunTimberhold({"--headless", "--scenario", Data("levels/plain/scenarios/move_crate.json"), "--level",
                                  write("broken.json", "{\"entities\": [{\"name\": \"A\", \"layer\": 99}]}"), "--prefs", Prefs()});
    EXPECT_EQ(level.code, kExitBadInput);
    // Searched for anywhere in the output, because the program's name and the folder come before
    // the file name.
    EXPECT_NE(level.err.find("broken.json:1: /A: layer: a layer is a whole number from 0 to 31, got 99"), std::string::npos) << level.err;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace th
