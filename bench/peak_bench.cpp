// The peak wave (see app/PeakWave.h): one simulated frame of it, everything but drawing. Its
// drawing is BM_DrawPeakWave in render_bench.cpp.
#include "KeptGame.h"

#include <benchmark/benchmark.h>

#include "engine/nav/NavMesh.h"

namespace th {
namespace {

constexpr float kDt = 1.0f / 60;

// One simulated frame of the peak wave; the phase counters are the scene's own profile.
void BM_PeakWave(benchmark::State& state) {
    DropKeptGame();
    std::string error;
    std::unique_ptr<PeakWave> wave = PeakWave::Create(&error);
    if (!wave) {
        state.SkipWithError(error.c_str());
        return;
    }
    Scene& scene = wave->GetScene();
    FrameProfile sum;
    PeakWave::Counts seen;
    int frames = 0, samples = 0;
    NavMesh& nav = scene.GetSystem<NavMesh>();
    const int searchesBefore = nav.Stats().searches;
    for (auto _ : state) {
        wave->Session().Frame(kDt);
        const FrameProfile& p = scene.Profile();
        sum.navigation += p.navigation;
        sum.update += p.update;
        sum.animation += p.animation;
        sum.physics += p.physics + p.fixedUpdate;
        sum.tweens += p.tweens;
        sum.lateUpdate += p.lateUpdate;
        if (++frames % 30 == 0) {
            state.PauseTiming();
            PeakWave::Counts c = wave->Count();
            seen.enemies += c.enemies, seen.towers += c.towers, seen.walls += c.walls;
            seen.arrows += c.arrows, seen.coins += c.coins, seen.ragdolls += c.ragdolls, seen.firing += c.firing;
            seen.waiting += c.waiting, seen.striking += c.striking;
            ++samples;
            wave->TopUp();
            state.ResumeTiming();
        }
    }
    if (samples == 0) {
        PeakWave::Counts c = wave->Count();
        seen = c;
        samples = 1;
    }
    const double n = samples;
    state.counters["enemies"] = seen.enemies / n;
    state.counters["towers"] = seen.towers / n;
    state.counters["firing"] = seen.firing / n;
    state.counters["walls"] = seen.walls / n;
    state.counters["arrows"] = seen.arrows / n;
    state.counters["coins"] = seen.coins / n;
    state.counters["ragdolls"] = seen.ragdolls / n;
    state.counters["waiting"] = seen.waiting / n;    // at the ring's walls
    state.counters["striking"] = seen.striking / n;  // at a tower, a wall or the player
    state.counters["nav_ms"] = sum.navigation / frames;
    state.counters["update_ms"] = sum.update / frames;
    state.counters["anim_ms"] = sum.animation / frames;
    state.counters["physics_ms"] = sum.physics / frames;
    state.counters["tweens_ms"] = sum.tweens / frames;
    state.counters["late_ms"] = sum.lateUpdate / frames;
    // Path searches a frame, those of the paused top-ups' new enemies included.
    state.counters["searches"] = static_cast<double>(nav.Stats().searches - searchesBefore) / frames;
}
BENCHMARK(BM_PeakWave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace th
