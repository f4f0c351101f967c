#include <chrono>
#include <cstdio>
#include <string>

#include "app/AutoplayBot.h"
#include "app/Modes.h"
#include "engine/level/StateHash.h"

namespace th {

BotRun PlayBot(GameSession& session, double seconds, const std::function<void(const std::string&)>& progress) {
    constexpr float kFrame = 1.0f / 60;
    AutoplayBot bot(session.GetScene());
    BotRun run;
    auto wallStart = std::chrono::steady_clock::now();
    double nextReport = 0;
    const long frames = static_cast<long>(seconds / kFrame + 0.5);
    for (long frame = 0; frame < frames; ++frame) {
        double now = session.GetScene().GetTime().unscaledTime;
        if (progress && now + 1e-9 >= nextReport) {
            progress(bot.ProgressLine());
            nextReport += 60;
        }
        bot.Step();
        session.Frame(kFrame);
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
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.simulatedSeconds = session.GetScene().GetTime().unscaledTime;
    run.towers = bot.TowersStanding();
    run.summary = bot.ProgressLine();
    return run;
}

int RunBot(const Options& options) {
    GameSession session(SessionConfigFor(options));
    std::string error;
    if (!session.Start(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    BotRun run = PlayBot(session, options.minutes * 60, [](const std::string& line) {
        std::printf("bot: %s\n", line.c_str());
        std::fflush(stdout);
    });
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
    if (options.hash) std::printf("state hash: %s\n", FormatStateHash(StateHash(session.GetScene())).c_str());
    if (!session.WriteAudio(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace th
