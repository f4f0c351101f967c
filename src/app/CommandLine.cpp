/*
 * Turns the argument list into an Options and starts the mode it describes. ParseOptions works in
 * two stages: a loop checks and stores the arguments one by one, then the mode is chosen from what
 * was given and the remaining options are tested against that mode, so their order on the command
 * line does not matter. Run applies the process-wide settings and passes the same Options to the
 * chosen mode. SessionConfigFor translates it into what a GameSession needs, the preferences path
 * included.
 */
#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "app/Modes.h"
#include "engine/core/AssetPaths.h"
#include "engine/core/Log.h"

namespace th {

namespace {

// Accepts digits alone, without sign or spaces, and writes the value only on success. The largest
// 64-bit number has 20 digits, so longer text is refused at once, even if it is padded with zeros.
bool ParseUnsigned(std::string_view text, uint64_t* value) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
        // Unsigned overflow wraps, and dividing back then no longer gives v. For
        // 18446744073709551616 the last step has v = 1844674407370955161 and wraps to 0; 0 / 10
        // differs from v, so the text is refused.
        if (next / 10 != v) return false;
        v = next;
    }
    *value = v;
    return true;
}

// A plain decimal number such as 2, 0.5 or 1e3: no spaces, no hexadecimal, no "inf".
bool ParseNumber(const std::string& text, double* value) {
    // The characters are filtered first because strtod itself would skip leading spaces and accept
    // "0x10", "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number fail.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "1e3" gives 1000, while "1.2.3" stops after 1.2 and
    // is refused. "1e400" is out of range and fails too.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Pictures and windows smaller than this show nothing useful; larger ones exhaust memory.
constexpr uint64_t kMinSize = 64, kMaxSize = 8192;

bool ParseSize(const std::string& text, glm::ivec2* size) {
    size_t x = text.find('x');
    uint64_t w = 0, h = 0;
    // The missing "x" is tested first, as x + 1 would otherwise wrap round to 0. "1080x1920"
    // splits at 4 into 1080 and 1920; in "64x64x64" the second half is "64x64", which is not a
    // number.
    if (x == std::string::npos || !ParseUnsigned(std::string_view(text).substr(0, x), &w) ||
        !ParseUnsigned(std::string_view(text).substr(x + 1), &h))
        return false;
    // Both limits are allowed values. The check comes before the casts, so the 64-bit numbers are
    // known to fit an int.
    if (w < kMinSize || h < kMinSize || w > kMaxSize || h > kMaxSize) return false;
    *size = {static_cast<int>(w), static_cast<int>(h)};
    return true;
}

}  // namespace

// The limits and defaults in this text are typed by hand. A change to a range in ParseOptions or
// to kMinSize and kMaxSize has to be repeated here and in the error messages.
std::string Usage() {
    return "Usage: timberhold [options]\n"
           "  (no options)                play the game in a window\n"
           "  --headless --scenario FILE  run a scripted scenario without a window\n"
           "      --out FILE              write its dumps there as a JSON array (default: standard output)\n"
           "  --headless --bot            let the autoplay bot play without a window\n"
           "  --bot                       let it play in the window, to watch\n"
           "      --minutes N             for N simulated minutes (default 1)\n"
           "      --report FILE.json      write a balance report there: one row per wave, a summary\n"
           "                              and a time series (see docs/report-format.md)\n"
           "      --plot FILE.png         draw the king tower's hit points, the stock and the enemies\n"
           "                              alive over time there\n"
           "  --headless --replay FILE    play back a game recorded with --record (its level, seed and input)\n"
           "  --replay FILE               the same in the window, at its recorded pace (close it to stop)\n"
           "  --audio-out FILE.wav        (headless runs) write the game's mixed sound there\n"
           "  --hash                      (headless runs, window) print a hash of the whole simulated state at the end\n"
           "  --screenshot FILE           render off-screen and save one frame as a PNG\n"
           "      --at SECONDS            after SECONDS of simulated time (default 0)\n"
           "      --size WxH              picture size in pixels, 64 to 8192 a side (default 1080x1920)\n"
           "Window options:\n"
           "  --size WxH                  window size in pixels (default 540x960, resizable)\n"
           "  --dev                       development keys: W completes the level, L fails it, S shakes\n"
           "                              the camera, C raises every waiting site, M starts the next wave,\n"
           "                              keypad plus heals and keypad minus hurts, F3 shows the frame-rate\n"
           "                              overlay (without --dev the keyboard only moves: W A S D or the arrows)\n"
           "  --record FILE               record the game played to FILE as a replay (default: the last\n"
           "                              game, last-game.replay.json beside the preferences file)\n"
           "  --nav-debug                 (window, screenshot) draw the navigation mesh and the agents' paths\n"
           "  --peak                      (window, screenshot) the busiest moment of the level, built for\n"
           "                              measuring: fifty upgraded towers, 300 enemies, coins and ragdolls\n"
           "  --render-scale auto|PERCENT (window) the share of the window's size the world is drawn at,\n"
           "                              50 to 100 (default auto: lower while frames miss their time)\n"
           "Common options:\n"
           "  --level FILE                the level (default levels/level1.json in the assets)\n"
           "  --assets DIR                the game's data folder (default: assets beside the\n"
           "                              executable, or share/timberhold/assets of its install)\n"
           "  --seed N                    seed of the random generator (default 1, or the scenario's)\n"
           "  --prefs FILE                file of the persistent store (default: Timberhold's\n"
           "                              preferences folder, prefs.json)\n"
           "  --verbose                   print debug log lines\n"
           "  --help                      show this help\n"
           "Exit codes: 0 done, 1 the run failed, 2 bad command line, scenario or level file.\n";
}

// Works on a local copy and assigns *options only at the end, so a failed parse leaves the
// caller's options untouched; *error is written only on failure. When an option is repeated, the
// last value wins. --help does not end the loop, so a malformed argument beside it is still an
// error.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    Options o;
    bool headless = false, bot = false, help = false;
    // These record that an option was given, which its value cannot show: "--at 0" and
    // "--render-scale auto" store the same values as the defaults, yet must be refused in the
    // wrong mode.
    bool hasMinutes = false, hasAt = false, hasRenderScale = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first "=" only, so "--level=a=b.json" keeps "a=b.json" as its value.
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        auto flag = [&]() {
            if (!inlineValue) return true;
            *error = arg + " takes no value";
            return false;
        };
        // The value of an option: the rest after '=' or the next argument.
        auto take = [&](const char* what) {
            if (!inlineValue) {
                // A following argument that starts with "--" counts as a forgotten value, so
                // "--out --hash" fails instead of writing to a file named "--hash". Such a name
                // can still be given as "--out=--hash". A single dash passes: "--at -5" takes
                // "-5", and the range check refuses it.
                if (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0) {
                    *error = arg + " needs a value: " + what;
                    return false;
                }
                // Moves the loop's own index, so the value is not read again as an argument.
                value = argv[++i];
            }
            // An empty file name would silently mean the default (the real store, the real level).
            if (value.empty()) {
                *error = arg + " needs a value: " + what + ", not an empty one";
                return false;
            }
            return true;
        };
        auto bad = [&](const char* what) {
            *error = arg + ": \"" + value + "\" is not " + what;
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            if (!flag()) return false;
            help = true;
        } else if (arg == "--headless") {
            if (!flag()) return false;
            headless = true;
        } else if (arg == "--bot") {
            if (!flag()) return false;
            bot = true;
        } else if (arg == "--hash") {
            if (!flag()) return false;
            o.hash = true;
        } else if (arg == "--dev") {
            if (!flag()) return false;
            o.dev = true;
        } else if (arg == "--nav-debug") {
            if (!flag()) return false;
            o.navDebug = true;
        } else if (arg == "--peak") {
            if (!flag()) return false;
            o.peak = true;
        } else if (arg == "--verbose") {
            if (!flag()) return false;
            o.verbose = true;
        } else if (arg == "--scenario") {
            if (!take("FILE")) return false;
            o.scenario = value;
        } else if (arg == "--replay") {
            if (!take("FILE")) return false;
            o.replay = value;
        } else if (arg == "--record") {
            if (!take("FILE")) return false;
            o.record = value;
        } else if (arg == "--report") {
            if (!take("FILE.json")) return false;
            o.report = value;
        } else if (arg == "--plot") {
            if (!take("FILE.png")) return false;
            o.plot = value;
        } else if (arg == "--out") {
            if (!take("FILE")) return false;
            o.out = value;
        } else if (arg == "--audio-out") {
            if (!take("FILE.wav")) return false;
            o.audioOut = value;
        } else if (arg == "--screenshot") {
            if (!take("FILE")) return false;
            o.screenshot = value;
        } else if (arg == "--prefs") {
            if (!take("FILE")) return false;
            o.prefs = value;
        } else if (arg == "--level") {
            if (!take("FILE")) return false;
            o.level = value;
        } else if (arg == "--assets") {
            if (!take("DIR")) return false;
            if (!std::filesystem::is_directory(value)) return bad("a folder");
            o.assets = value;
        } else if (arg == "--minutes") {
            if (!take("N")) return false;
            // The upper limit also bounds PlayBot's frame count: 100000 minutes are 6,000,000 s,
            // or 360,000,000 frames, which fits even a 32-bit long.
            if (!ParseNumber(value, &o.minutes) || o.minutes <= 0 || o.minutes > 100000) return bad("a positive number of minutes");
            hasMinutes = true;
        } else if (arg == "--at") {
            if (!take("SECONDS")) return false;
            if (!ParseNumber(value, &o.at) || o.at < 0 || o.at > 1e6) return bad("a number of seconds, 0 or more");
            hasAt = true;
        } else if (arg == "--size") {
            if (!take("WxH")) return false;
            glm::ivec2 size;
            if (!ParseSize(value, &size)) return bad("a size WxH such as 1080x1920, 64 to 8192 pixels a side");
            o.size = size;
        } else if (arg == "--render-scale") {
            if (!take("auto|PERCENT")) return false;
            // Zero means auto in the stored value, and the lower limit of 50 keeps a percentage
            // from ever being mistaken for it. Fractions are cut off: 75.9 becomes 75.
            double percent = 0;
            if (value == "auto")
                o.renderScale = 0;
            else if (ParseNumber(value, &percent) && percent >= 50 && percent <= 100)
                o.renderScale = static_cast<int>(percent);
            else
                return bad("auto or a percentage from 50 to 100");
            hasRenderScale = true;
        } else if (arg == "--seed") {
            if (!take("N")) return false;
            // Stored in an optional, so an explicit seed of 0 still counts as given, both for the
            // --replay check and in SessionConfigFor.
            uint64_t seed = 0;
            if (!ParseUnsigned(value, &seed)) return bad("a whole number, 0 or more");
            o.seed = seed;
        } else if (arg.rfind("-", 0) == 0) {
            *error = "unknown option " + arg;
            return false;
        } else {
            *error = "unexpected argument \"" + arg + "\"";
            return false;
        }
    }

    // The first match decides: help wins over any combination, then screenshot, replay, bot and
    // scenario. Each branch refuses the options it cannot work with. With none of them, the mode
    // keeps its default, Window, unless --headless was given alone.
    if (help) {
        o.mode = Options::Mode::Help;
    } else if (!o.screenshot.empty()) {
        if (headless || bot || !o.scenario.empty()) {
            *error = "--screenshot renders off-screen by itself; it does not combine with --headless, --bot or --scenario";
            return false;
        }
        o.mode = Options::Mode::Screenshot;
    } else if (!o.replay.empty()) {
        if (bot || !o.scenario.empty()) {
            *error = "--replay plays a recorded game back; it does not combine with --bot or --scenario";
            return false;
        }
        if (o.seed) {
            *error = "--seed does not go with --replay: the replay carries its own seed";
            return false;
        }
        if (!o.record.empty() || o.peak || o.dev) {
            *error = "--replay plays the recorded game as it was: no --record, --peak or --dev with it";
            return false;
        }
        // Without --headless it plays back in the window.
        if (headless) o.mode = Options::Mode::Replay;
    } else if (bot && !o.scenario.empty()) {
        *error = "--bot and --scenario are two different headless runs; give one of them";
        return false;
    } else if (bot) {
        // Without --headless the bot plays in the window, for a person to watch.
        o.mode = headless ? Options::Mode::Bot : Options::Mode::Window;
        // The mode alone cannot tell a watched bot from a person playing, as both are Window.
        o.windowBot = !headless;
    } else if (!o.scenario.empty()) {
        o.mode = Options::Mode::Scenario;
    } else if (headless) {
        *error = "--headless needs --scenario FILE, --bot or --replay FILE";
        return false;
    }
    if (!help) {
        if (!o.out.empty() && o.mode != Options::Mode::Scenario) {
            *error = "--out goes with --scenario FILE";
            return false;
        }
        if (!o.record.empty() && o.mode != Options::Mode::Window) {
            *error = "--record goes with the window (no --headless or --screenshot)";
            return false;
        }
        if ((!o.report.empty() || !o.plot.empty()) && o.mode != Options::Mode::Bot) {
            *error = std::string(o.report.empty() ? "--plot" : "--report") + " goes with --headless --bot";
            return false;
        }
        if (o.peak && o.mode != Options::Mode::Window && o.mode != Options::Mode::Screenshot) {
            *error = "--peak goes with the window or --screenshot FILE";
            return false;
        }
        if (o.peak && !o.record.empty()) {
            *error = "--peak is not recorded: a replay cannot build the peak wave again";
            return false;
        }
        if (hasMinutes && o.mode != Options::Mode::Bot) {
            *error = "--minutes goes with --bot";
            return false;
        }
        // A replay without --headless has mode Window, so it does not count as a headless run
        // here.
        const bool headlessRun =
            o.mode == Options::Mode::Scenario || o.mode == Options::Mode::Bot || o.mode == Options::Mode::Replay;
        if (o.hash && !headlessRun && o.mode != Options::Mode::Window) {
            *error = "--hash goes with the window or a headless run (--scenario FILE, --bot, --replay FILE)";
            return false;
        }
        if (!o.audioOut.empty() && !headlessRun) {
            *error = "--audio-out goes with --headless --scenario FILE, --headless --bot or --headless --replay FILE";
            return false;
        }
        // The mode is Window for a replay shown on screen as well, so that case has to be excluded
        // by its file name.
        if (hasRenderScale && (o.mode != Options::Mode::Window || !o.replay.empty())) {
            *error = "--render-scale goes with the game in the window (no --replay, --headless or --screenshot)";
            return false;
        }
        if (hasAt && o.mode != Options::Mode::Screenshot) {
            *error = "--at goes with --screenshot FILE";
            return false;
        }
    }
    *options = o;
    return true;
}

// An empty result is valid: GameSession::Start then leaves the store's path as it is.
// SDL_GetPrefPath creates the folder if needed and returns a string that the caller must release
// with SDL_free.
std::string PrefsPathFor(const Options& options) {
    if (!options.prefs.empty()) return options.prefs;
    char* folder = SDL_GetPrefPath("Timberhold", "Timberhold");
    if (!folder) {
        Log::Warning(std::string("no folder for preferences (") + SDL_GetError() + "); the stored settings last for this run only");
        return {};
    }
    // SDL's path already ends in a separator. It is copied here before the buffer is freed.
    std::string path = std::string(folder) + "prefs.json";
    SDL_free(folder);
    return path;
}

// Seed and screen size are set only when given, so otherwise SessionConfig's own defaults hold:
// seed 1 and 1080x1920. An empty level path is passed on and becomes DefaultLevelPath() in
// GameSession. The audio flag stays false; a mode that wants audible sound has to set it itself.
SessionConfig SessionConfigFor(const Options& options) {
    SessionConfig config;
    config.levelPath = options.level;
    if (options.seed) config.seed = *options.seed;
    config.prefsPath = PrefsPathFor(options);
    if (options.size) config.screenSize = *options.size;
    config.audioOut = options.audioOut;
    return config;
}

int Run(const Options& options) {
    Log::SetVerbose(options.verbose);
    // Must come before the mode starts, because a GameSession works out its default level path
    // from the assets root when it is constructed.
    if (!options.assets.empty()) SetAssetsRoot(options.assets);
    switch (options.mode) {
        case Options::Mode::Help: std::fputs(Usage().c_str(), stdout); return kExitOk;
        // Also gets the watched bot and the replay without --headless, marked by windowBot and
        // replay.
        case Options::Mode::Window: return RunWindow(options);
        case Options::Mode::Scenario: return RunScenario(options);
        case Options::Mode::Bot: return RunBot(options);
        case Options::Mode::Replay: return RunReplay(options);
        case Options::Mode::Screenshot: return RunScreenshot(options);
    }
    // Reached only if mode holds a value that has no case above.
    return kExitFailure;
}

}  // namespace th
