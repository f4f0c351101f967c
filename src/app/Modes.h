#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "app/GameSession.h"

namespace th {

// What the command line asks for (see Usage()).
struct Options {
    enum class Mode { Window, Scenario, Bot, Replay, Screenshot, Help };
    Mode mode = Mode::Window;
    std::string scenario;             // --scenario FILE
    std::string out;                  // --out FILE (scenario dumps)
    double minutes = 1;               // --minutes N (bot), simulated minutes
    std::string screenshot;           // --screenshot FILE (PNG)
    double at = 0;                    // --at SECONDS (screenshot), simulated seconds
    std::optional<glm::ivec2> size;   // --size WxH (window or screenshot pixels)
    std::optional<uint64_t> seed;     // --seed N
    std::string prefs;                // --prefs FILE
    std::string level;                // --level FILE
    std::string assets;               // --assets DIR
    bool verbose = false;             // --verbose: debug log lines reach stderr
    bool dev = false;                 // --dev: development keys in the window
    bool navDebug = false;            // --nav-debug: draw the navigation mesh and agents' paths
    bool peak = false;                // --peak: the peak wave (app/PeakWave.h) instead of the level as it starts
    int renderScale = 0;              // --render-scale: percent of the window's size the world is drawn at; 0: auto
    std::string audioOut;             // --audio-out FILE (headless runs: the mix as WAV)
    bool hash = false;                // --hash: print the final state hash (headless runs)
    bool windowBot = false;           // --bot without --headless: the bot plays in the window
    std::string replay;               // --replay FILE (headless): play a recorded game back
    std::string record;               // --record FILE (window): record the game played
    std::string report;               // --report FILE (bot): the balance report as JSON
    std::string plot;                 // --plot FILE (bot): the balance report's time series as a PNG
};

// Process exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the run itself failed (a file could not be written...)
inline constexpr int kExitBadInput = 2;  // bad command line, scenario or level file; mode unavailable

// Reads the command line (argv[0] is the program); false with a message naming the option.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);
// The help text: every option with its meaning.
std::string Usage();
// Runs the mode the options choose; returns the exit code.
int Run(const Options& options);

// The session the options describe: level, seed, persistent store.
SessionConfig SessionConfigFor(const Options& options);
// --prefs, else "prefs.json" in SDL's folder for Timberhold's preferences; empty when SDL has none.
std::string PrefsPathFor(const Options& options);

// The modes. Each returns the process exit code.
int RunWindow(const Options& options);      // the game in a window (WindowMode.cpp)
int RunScreenshot(const Options& options);  // one off-screen PNG (ScreenshotMode.cpp)
int RunScenario(const Options& options);    // a scripted headless run (ScenarioRunner.cpp)
int RunBot(const Options& options);         // the autoplay bot, headless (BotMode.cpp)
int RunReplay(const Options& options);      // a recorded game played back, headless (ReplayMode.cpp)
int RunWindowReplay(const Options& options);  // a recorded game played back in the window (WindowReplay.cpp)

}  // namespace th
