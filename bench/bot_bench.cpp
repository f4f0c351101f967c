#include <benchmark/benchmark.h>

#include "app/AutoplayBot.h"
#include "app/GameSession.h"

namespace {

// Ten simulated minutes of the autoplay bot on the first level, headless.
void BM_BotTenMinutes(benchmark::State& state) {
    double simulated = 0, wall = 0;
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
        state.counters["towers"] = run.towers;
    }
    state.counters["sim_seconds_per_second"] = wall > 0 ? simulated / wall : 0;
}
BENCHMARK(BM_BotTenMinutes)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
