/*
 * Measures whole session frames of level 1 under a crowd whose size is held nearly constant. The
 * session starts, the roads are filled and one simulated second passes before timing begins. After
 * each timed frame the scene's profile is read and summed by phase, and the sums become per-frame
 * averages in the counters.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "KeptGame.h"
#include "app/PeakWave.h"
#include "enemies/EnemyManager.h"
#include "engine/core/Random.h"

namespace {

constexpr int kCrowd = 300;

// One frame of 300 enemies walking level 1's roads: their controllers, agents, animators and
// ground rays (no towers stand). Enemies that reach the king tower are replaced between frames.
void BM_Wave300(benchmark::State& state) {
    th::DropKeptGame();
    th::SessionConfig config;
    config.settings = {{"SkipLoading", true}, {"DefaultCooldown", 1e6}};
    th::GameSession session(config);
    std::string error;
    if (!session.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    th::Scene& scene = session.GetScene();
    th::Random random(5);
    th::FillRoads(scene, random, kCrowd);
    for (int i = 0; i < 60; ++i) session.Frame(1.0f / 60);

    double navigation = 0, update = 0, animation = 0, physics = 0;
    int frames = 0;
    for (auto _ : state) {
        session.Frame(1.0f / 60);
        const th::FrameProfile& p = scene.Profile();
        navigation += p.navigation;
        update += p.update;
        animation += p.animation;
        // Fixed updates are folded in, so physics_ms covers both phases.
        physics += p.physics + p.fixedUpdate;
        ++frames;
        // Refills once fewer than 290 remain. The extra frame runs while timing is paused and its
        // profile is not summed, so the newcomers' first frame stays out of both the time and the
        // averages.
        if (th::EnemyManager::instance->enemyRoot->ChildCount() < kCrowd - 10) {
            state.PauseTiming();
            th::FillRoads(scene, random, kCrowd);
            session.Frame(1.0f / 60);
            state.ResumeTiming();
        }
    }
    state.counters["enemies"] = static_cast<double>(th::EnemyManager::instance->enemyRoot->ChildCount());
    state.counters["nav_ms"] = navigation / frames;
    state.counters["update_ms"] = update / frames;
    state.counters["anim_ms"] = animation / frames;
    state.counters["physics_ms"] = physics / frames;
}
BENCHMARK(BM_Wave300)->Unit(benchmark::kMillisecond);

}  // namespace
