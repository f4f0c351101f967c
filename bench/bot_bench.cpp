#include <benchmark/benchmark.h>

#include "app/AutoplayBot.h"
#include "KeptGame.h"

namespace {

// Ten simulated minutes of the autoplay bot on the first level, headless. Besides the whole
// run's speed, the speed before the first wave and while waves run (simulated seconds per
// wall-clock second).
void BM_BotTenMinutes(benchmark::State& state) {
    th::DropKeptGame();
    double simulated = 0, wall = 0, beforeSim = 0, beforeMs = 0, wavesSim = 0, wavesMs = 0;
    for (auto _ : state) {
        th::SessionConfig config;
        config.settings = {{"SkipLoading", true}};
        th::GameSession session(config);
        std::string error;
        if (!session.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        th::BotRun run = th::PlayBot(session, 600);
        simulated += run.simulatedSeconds;
        wall += run.wallSeconds;
        beforeSim += run.simulatedBeforeWaves;
        beforeMs += run.msBeforeWaves;
        wavesSim += run.simulatedInWaves;
        wavesMs += run.msInWaves;
        state.counters["towers"] = run.towers;
    }
    state.counters["sim_seconds_per_second"] = wall > 0 ? simulated / wall : 0;
    state.counters["before_waves_sim_s_per_s"] = beforeMs > 0 ? beforeSim / (beforeMs / 1000) : 0;
    state.counters["in_waves_sim_s_per_s"] = wavesMs > 0 ? wavesSim / (wavesMs / 1000) : 0;
    state.counters["sim_s_in_waves"] = wavesSim;
}
BENCHMARK(BM_BotTenMinutes)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
