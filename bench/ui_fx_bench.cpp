// Costs of the screen UI and effects per frame: placing world-anchored bars, listing what to
// draw, and simulating particles.
#include <benchmark/benchmark.h>

#include "engine/core/Scene.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/graphics/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIDrawList.h"

namespace th {
namespace {

// A HUD with n HP bars (frame, filler, text), each placed at a camera projection every frame.
void BM_PlaceHpBars(benchmark::State& state) {
    Scene scene;
    Camera* camera = scene.CreateEntity("Camera")->AddComponent<Camera>();
    camera->GetEntity().SetPosition({0, 15, -12});
    camera->GetEntity().LookAt({0, 0, 0});
    Entity* hud = scene.CreateEntity("HUD");
    hud->AddComponent<Canvas>();
    std::vector<RectTransform*> bars;
    for (int i = 0; i < state.range(0); ++i) {
        Entity* bar = scene.CreateEntity("HPBar", hud);
        bars.push_back(bar->AddComponent<RectTransform>());
        bar->AddComponent<Image>();
        Entity* fill = scene.CreateEntity("Filler", bar);
        fill->AddComponent<RectTransform>()->anchorMax = {1, 1};
        fill->AddComponent<Image>()->fillMethod = FillMethod::Horizontal;
        Entity* text = scene.CreateEntity("Text", bar);
        text->AddComponent<RectTransform>();
        text->AddComponent<Label>()->text = "100";
    }
    float t = 0;
    for (auto _ : state) {
        t += 0.01f;
        for (size_t i = 0; i < bars.size(); ++i) {
            glm::vec3 world{float(i % 10) * 2 - 10 + t, 3, float(i / 10) * 2};
            glm::vec3 screen = camera->WorldToScreenPoint(world);
            bars[i]->SetScreenPosition(glm::vec2(screen));
        }
        std::vector<UIDrawItem> items = CollectScreenUI(scene);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlaceHpBars)->Arg(20)->Arg(100);

// n looping emitters of 40 particles a second each, stepped at 60 frames a second.
void BM_SimulateParticles(benchmark::State& state) {
    Scene scene;
    std::vector<ParticleSystem*> systems;
    for (int i = 0; i < state.range(0); ++i) {
        auto ps = std::make_unique<ParticleSystem>();
        ps->loop = true;
        ps->rate = 40;
        ps->lifetime = 1;
        ps->gravity = 2;
        systems.push_back(static_cast<ParticleSystem*>(scene.CreateEntity("FX")->AddComponent(std::move(ps))));
    }
    for (int i = 0; i < 120; ++i)
        for (ParticleSystem* ps : systems) ps->Simulate(1 / 60.0f);
    for (auto _ : state)
        for (ParticleSystem* ps : systems) ps->Simulate(1 / 60.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 40);
}
BENCHMARK(BM_SimulateParticles)->Arg(10)->Arg(50);

}  // namespace
}  // namespace th
