#include <string>

#include <benchmark/benchmark.h>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/core/Scene.h"

namespace {

// A wave's worth of soldiers (each with every child its clips name) plus the lumberjack, half
// of them blending at any time: the animation phase of one busy frame.
void BM_AnimatorsOfAWave(benchmark::State& state) {
    th::Scene scene;
    const int count = static_cast<int>(state.range(0));
    std::vector<th::Animator*> animators;
    for (int i = 0; i <= count; ++i) {
        const char* controller = i == 0 ? "player" : "enemy";
        th::Entity* root = scene.CreateEntity(controller);
        for (const th::AnimatorBinding& b : th::AnimatorController::Load(controller)->bindings) {
            th::Entity* at = root;
            for (size_t pos = 0; pos < b.path.size();) {
                size_t end = std::min(b.path.find('/', pos), b.path.size());
                std::string name = b.path.substr(pos, end - pos);
                at = at->FindChild(name) ? at->FindChild(name) : scene.CreateEntity(name, at);
                pos = end + 1;
            }
        }
        auto* a = root->AddComponent<th::Animator>();
        a->controller = controller;
        animators.push_back(a);
    }
    long frame = 0;
    for (auto _ : state) {
        // Every 20 frames each one switches state, so blends keep running.
        if (frame % 20 == 0)
            for (size_t i = 0; i < animators.size(); ++i)
                animators[i]->SetTrigger(i == 0 ? (frame % 40 ? "run" : "mining") : (frame % 40 ? "Attack" : "Run"));
        scene.Frame(1.0f / 60);
        ++frame;
    }
    state.counters["animation_ms"] = scene.Profile().animation;
}
BENCHMARK(BM_AnimatorsOfAWave)->Arg(30)->Arg(100);

}  // namespace
