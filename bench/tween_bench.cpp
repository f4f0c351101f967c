#include <benchmark/benchmark.h>

#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"

namespace {

// 3,000 running tweens, as many as the game sizes the pool for: endless sways, pulses and
// bobs on entities, plus timers with a step callback; one frame of advancing them.
void BM_Tweens3000(benchmark::State& state) {
    th::Scene scene;
    th::Tweens& tweens = th::GetTweens(scene);
    tweens.Init(3000);
    float sink = 0;
    for (int i = 0; i < 3000; ++i) {
        th::Entity* e = scene.CreateEntity("e");
        float d = 1.0f + 0.001f * i;
        switch (i % 4) {
            case 0: tweens.RotateZ(*e, 5, d).SetEase(th::Ease::InOutSine).SetLoopPingPong(); break;
            case 1: tweens.Scale(*e, glm::vec3(1.25f), d).SetLoopPingPong(); break;
            case 2: tweens.MoveLocalY(*e, 2, d).SetEase(th::Ease::OutBack).SetLoopPingPong(); break;
            case 3:
                tweens.Value(0, 1, d).SetEase(th::Ease::InOutCirc).SetLoopPingPong().OnUpdate([&sink](float v) { sink += v; });
                break;
        }
    }
    const float dt = 1.0f / 60;
    tweens.Run(scene, dt);
    for (auto _ : state) {
        tweens.Run(scene, dt);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["tweens"] = tweens.Count();
}
BENCHMARK(BM_Tweens3000)->Unit(benchmark::kMicrosecond);

}  // namespace
