#include <benchmark/benchmark.h>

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
}  // namespace
