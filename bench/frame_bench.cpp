#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Scene.h"

namespace {
class Spinner final : public th::Component {
    TH_COMPONENT(Spinner)
public:
    void Update() override { angle += GetTime().deltaTime; }
    float angle = 0;
};

void BM_Frame2000(benchmark::State& state) {
    th::Scene scene;
    for (int i = 0; i < 2000; ++i) scene.CreateEntity("e")->AddComponent<Spinner>();
    scene.Frame(1.0f / 60);
    for (auto _ : state) scene.Frame(1.0f / 60);
}
BENCHMARK(BM_Frame2000);

// What a system or the bot pays for looking its components up every frame in a scene of 2000
// entities, 50 of them with the component asked for.
void BM_FindComponents2000(benchmark::State& state) {
    th::Scene scene;
    for (int i = 0; i < 2000; ++i) {
        th::Entity* e = scene.CreateEntity("e");
        if (i % 40 == 0) e->AddComponent<Spinner>();
    }
    std::vector<Spinner*> found;
    for (auto _ : state) {
        found.clear();
        scene.FindComponents(found);
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_FindComponents2000);
}  // namespace
