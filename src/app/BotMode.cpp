/*
 * Plays a session with the autoplay bot in fixed steps of 1/60 s, then prints what the run cost
 * and how it went. RunBot starts the session, checks the output paths and hands PlayBot two
 * callbacks: one prints progress lines, the other lets the balance report look at the scene after
 * a frame. PlayBot gives back sums in a BotRun, which RunBot turns into averages. The report, hash
 * and sound come last because they describe the finished run.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AutoplayBot.h"
#include "app/BalanceReport.h"
#include "app/Modes.h"
#include "app/ReportPlot.h"
#include "enemies/EnemyManager.h"
#include "engine/level/StateHash.h"

namespace th {

BotRun PlayBot(GameSession& session, double seconds, const std::function<void(const std::string&)>& progress,
               const std::function<void()>& afterFrame, BotStyle style) {
    constexpr float kFrame = 1.0f / 60;
    AutoplayBot bot(session.GetScene(), style);
    BotRun run;
    auto wallStart = std::chrono::steady_clock::now();
    double nextReport = 0;
    bool wavesBegun = false;
    // Rounds to the nearest frame, since the float step is slightly above 1/60: 60 seconds divide
    // to about 3599.9998, which a bare cast would cut to 3599 instead of 3600.
    const long frames = static_cast<long>(seconds / kFrame + 0.5);
    for (long frame = 0; frame < frames; ++frame) {
        double now = session.GetScene().GetTime().unscaledTime;
        // The small allowance lets a clock that has summed up to just under 60 still count as 60.
        // nextReport moves by whole minutes, so lateness does not pile up.
        if (progress && now + 1e-9 >= nextReport) {
            progress(bot.ProgressLine());
            nextReport += 60;
        }
        // Times the bot's step and the frame alone. The callbacks stay outside this figure but
        // count in wallSeconds.
        const auto frameStart = std::chrono::steady_clock::now();
        bot.Step();
        session.Frame(kFrame);
        const double frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
        const FrameProfile& p = session.GetScene().Profile();
        run.phases.fixedUpdate += p.fixedUpdate;
        run.phases.physics += p.physics;
        run.phases.navigation += p.navigation;
        run.phases.update += p.update;
        run.phases.tweens += p.tweens;
        run.phases.animation += p.animation;
        run.phases.lateUpdate += p.lateUpdate;
        run.phases.total += p.total;
        ++run.frames;
        // Fetched anew after the frame, because the frame may have reloaded the level. Without a
        // manager the frame counts as outside a wave.
        const EnemyManager* waves = EnemyManager::instance.Get();
        const bool inWave = waves && waves->IsWaveActive();
        // Stays true once set, so pauses between waves go into neither sum: 10 s before the first
        // wave, a 30 s wave and a 5 s pause give 10 and 30.
        wavesBegun = wavesBegun || inWave;
        if (!wavesBegun) {
            run.simulatedBeforeWaves += kFrame;
            run.msBeforeWaves += frameMs;
        } else if (inWave) {
            run.simulatedInWaves += kFrame;
            run.msInWaves += frameMs;
        }
        if (afterFrame) afterFrame();
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.simulatedSeconds = session.GetScene().GetTime().unscaledTime;
    run.towers = bot.TowersStanding();
    run.summary = bot.ProgressLine();
    return run;
}

int RunBot(const Options& options) {
    // For measuring what one part of the game is worth: the bot leaves it out (see the README).
    BotStyle style;
    std::string error;
    if (const char* text = std::getenv("TIMBERHOLD_BOT_STYLE"); text && !BotStyle::Parse(text, &style, &error)) {
        std::fprintf(stderr, "timberhold: TIMBERHOLD_BOT_STYLE: %s\n", error.c_str());
        return kExitBadInput;
    }
    GameSession session(SessionConfigFor(options));
    if (!session.Start(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    const bool reporting = !options.report.empty() || !options.plot.empty();
    // Tested before the play, so that a bad path does not cost a whole run.
    if ((!options.report.empty() && !CheckWritable(options.report, "report", &error)) ||
        (!options.plot.empty() && !CheckWritable(options.plot, "plot", &error))) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    BalanceReport report(session.GetScene());
    BotRun run = PlayBot(
        session, options.minutes * 60,
        [](const std::string& line) {
            std::printf("bot: %s\n", line.c_str());
            std::fflush(stdout);
        },
        [&] {
            if (reporting) report.Observe();
        },
        style);
    // A very short run can round to no frames: 0.0001 minutes is 0.006 s, or 0.36 of a frame. The
    // averages then print as 0 instead of dividing by zero.
    const double perFrame = run.frames ? 1.0 / run.frames : 0;
    std::printf("bot: summary %s\n", run.summary.c_str());
    std::printf("bot: %.0f simulated seconds in %.2f s (%.0f simulated seconds per second)\n", run.simulatedSeconds,
                run.wallSeconds, run.wallSeconds > 0 ? run.simulatedSeconds / run.wallSeconds : 0.0);
    std::printf(
        "bot: ms per frame: total %.3f, fixed update %.3f, physics %.3f, navigation %.3f, update %.3f, tweens %.3f, "
        "animation %.3f, late update %.3f\n",
        run.phases.total * perFrame, run.phases.fixedUpdate * perFrame, run.phases.physics * perFrame,
        run.phases.navigation * perFrame, run.phases.update * perFrame, run.phases.tweens * perFrame,
        run.phases.animation * perFrame, run.phases.lateUpdate * perFrame);
    if (reporting) {
        report.Finish();
        std::printf("bot: waves survived %d of %zu, ", report.WavesSurvived(), report.Waves().size());
        if (report.KingFell())
            std::printf("king tower fell at %.0f s in wave %d\n", report.KingFellAt(), report.KingFellInWave());
        else
            std::printf("king tower survived\n");
        const char* leftOut = std::getenv("TIMBERHOLD_BOT_STYLE");
        const nlohmann::json about = {{"level", session.LevelPath()},
                                      {"seed", session.Config().seed},
                                      {"minutes", options.minutes},
                                      {"simulatedSeconds", run.simulatedSeconds},
                                      {"botStyle", leftOut ? leftOut : ""}};
        // The game has been played by now, so a failed write gives exit code 1, not 2, and the
        // plot, hash and sound after it are skipped.
        if (!options.report.empty() && !report.Write(options.report, about, &error)) {
            std::fprintf(stderr, "timberhold: %s\n", error.c_str());
            return kExitFailure;
        }
        if (!options.plot.empty() && !DrawReportPlot(report, about, options.plot, &error)) {
            std::fprintf(stderr, "timberhold: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    if (options.hash) std::printf("state hash: %s\n", FormatStateHash(StateHash(session.GetScene())).c_str());
    if (!session.WriteAudio(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace th
