/*
 * Plays a bot-driven game outside the timed loop, then times writing its save to a temporary file,
 * finding it there and resuming from it. The first session, its recorder and the bot live in an
 * inner scope, so only the save outlasts them. A failed start, write or resume ends the run with
 * its message.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/AutoplayBot.h"
#include "KeptGame.h"
#include "app/Replay.h"
#include "app/Suspend.h"

namespace {

// Resuming a game suspended after N minutes of the bot's play: the save written and read back,
// then the whole session re-simulated to the saved hash (what the window does behind its
// cover). Counters: the save's size and the re-simulation speed.
void BM_ResumeAfterMinutes(benchmark::State& state) {
    th::DropKeptGame();
    const double minutes = static_cast<double>(state.range(0));
    th::SuspendSave save;
    {
        th::SessionConfig config;
        config.store = std::map<std::string, int, std::less<>>{};
        config.screenSize = {540, 960};
        th::GameSession session(config);
        std::string error;
        if (!session.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        th::ReplayRecorder recorder(session, false);
        th::AutoplayBot bot(session.GetScene());
        // 3600 frames make a minute at 60 a second, so 5 minutes are 18000 frames. The recorder is
        // called after the bot's step and before the frame, with the same time step.
        for (long i = 0; i < static_cast<long>(minutes * 3600); ++i) {
            bot.Step();
            recorder.BeforeFrame(1.0f / 60);
            session.Frame(1.0f / 60);
        }
        save = th::SuspendNow(recorder, session.GetScene());
    }
    // The process id keeps two runs at once from sharing a save.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("timberhold-bench-" + std::to_string(::getpid()) + ".json"))
                                 .string();
    double wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string error, message;
        if (!th::WriteSuspend(path, save, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        th::SuspendFound found = th::FindSuspended(path);
        auto session = found.offer ? th::ResumeGame(found.save, path, {}, nullptr, &message) : nullptr;
        if (!session) {
            // Without an offer ResumeGame is not called, so message is still empty here.
            state.SkipWithError((found.message + message).c_str());
            break;
        }
        // Read before session is destroyed at the end of the pass, so wall leaves the teardown
        // out.
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["save_kib"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
    // 5 minutes resumed in 2 s of wall time give 300 / 2 = 150; wall stays 0 when the first pass
    // fails.
    state.counters["sim_seconds_per_second"] =
        wall > 0 ? minutes * 60 * static_cast<double>(state.iterations()) / wall : 0;
    std::filesystem::remove(path);
}
// A fixed single iteration spares repeating the long play before the loop to find an iteration
// count.
BENCHMARK(BM_ResumeAfterMinutes)->Arg(5)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
