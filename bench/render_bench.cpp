// Drawing cost of one frame of a full level, off-screen on this machine's GL (Mesa's software
// renderer where there is no GPU): the first level as the game plays it five seconds in, and a
// generated level of about a thousand mesh renderers. Goals: under 16 ms at 1080 x 1920 and
// under 8 ms at 540 x 960, well under 150 draw calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "AllocCount.h"
#include "KeptGame.h"
#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Light.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/RenderScale.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/WorldLabel.h"

namespace th {
namespace {

MeshRenderer* Mesh(Scene& scene, Entity* parent, MeshShape shape, glm::vec3 position, glm::vec3 size, Color colour,
                   int seed = 0) {
    Entity* e = scene.CreateEntity("Mesh", parent);
    e->SetLocalPosition(position);
    auto* mesh = e->AddComponent<MeshRenderer>();
    mesh->shape = shape;
    mesh->size = size;
    mesh->color = colour;
    mesh->seed = seed;
    return mesh;
}

Entity* Group(Scene& scene, const char* name, glm::vec3 position) {
    Entity* e = scene.CreateEntity(name);
    e->SetPosition(position);
    return e;
}

// A level of the first level's size and make-up: ground and roads, 40 trees, 30 stones, 8
// towers with walls between them, the king tower, fences, grass, the player, a wave of
// enemies and the HUD.
void BuildLevel(Scene& scene) {
    Random random(7);
    Entity* camera = Group(scene, "Camera", {0, 16, -14});
    camera->LookAt({0, 0, 2});
    camera->AddComponent<Camera>();
    Entity* light = Group(scene, "Light", {0, 10, 0});
    light->LookAt(light->Position() + glm::vec3(-0.5f, -1.0f, 0.45f));
    light->AddComponent<Light>();

    Entity* ground = Group(scene, "Ground", {0, 0, 0});
    Mesh(scene, ground, MeshShape::Plane, {0, 0, 0}, {90, 1, 140}, {0.46f, 0.68f, 0.33f, 1});
    for (int i = 0; i < 60; ++i)
        Mesh(scene, ground, MeshShape::Box, {std::sin(i * 0.25f) * 4, 0.01f, -40 + i * 1.4f}, {3, 0.04f, 1.5f},
             {0.78f, 0.66f, 0.45f, 1});
    for (int i = 0; i < 40; ++i) {
        glm::vec3 at(random.Range(-30.0f, 30.0f), 0, random.Range(-45.0f, 45.0f));
        Entity* tree = Group(scene, "Tree", at);
        Mesh(scene, tree, MeshShape::Cylinder, {0, 0.6f, 0}, {0.45f, 1.2f, 0.45f}, {0.5f, 0.33f, 0.2f, 1});
        Mesh(scene, tree, MeshShape::Cone, {0, 1.8f, 0}, {2.2f, 1.8f, 2.2f}, {0.18f, 0.52f, 0.26f, 1});
        Mesh(scene, tree, MeshShape::Cone, {0, 2.7f, 0}, {1.6f, 1.5f, 1.6f}, {0.22f, 0.6f, 0.3f, 1});
    }
    for (int i = 0; i < 30; ++i) {
        glm::vec3 at(random.Range(-30.0f, 30.0f), 0, random.Range(-45.0f, 45.0f));
        Entity* stone = Group(scene, "Stone", at);
        Mesh(scene, stone, MeshShape::Rock, {0, 0.5f, 0}, {1.6f, 1.1f, 1.4f}, {0.6f, 0.62f, 0.66f, 1}, i);
        Mesh(scene, stone, MeshShape::Rock, {0.8f, 0.25f, 0.4f}, {0.6f, 0.5f, 0.6f}, {0.55f, 0.57f, 0.6f, 1}, i + 100);
    }
    for (int i = 0; i < 8; ++i) {
        float angle = i * 0.785f;
        glm::vec3 at(std::cos(angle) * 12, 0, std::sin(angle) * 12 + 10);
        Entity* tower = Group(scene, "Tower", at);
        Mesh(scene, tower, MeshShape::Cylinder, {0, 0.4f, 0}, {3, 0.8f, 3}, {0.55f, 0.55f, 0.58f, 1});
        Mesh(scene, tower, MeshShape::Cylinder, {0, 2.4f, 0}, {2.2f, 3.2f, 2.2f}, {0.62f, 0.45f, 0.3f, 1});
        Mesh(scene, tower, MeshShape::Cylinder, {0, 4.2f, 0}, {2.8f, 0.4f, 2.8f}, {0.5f, 0.35f, 0.22f, 1});
        for (int k = 0; k < 8; ++k) {
            float a = k * 0.785f;
            Mesh(scene, tower, MeshShape::Box, {std::cos(a) * 1.2f, 4.7f, std::sin(a) * 1.2f}, {0.4f, 0.6f, 0.4f},
                 {0.5f, 0.35f, 0.22f, 1});
        }
        Mesh(scene, tower, MeshShape::Cone, {0, 5.8f, 0}, {3, 1.6f, 3}, {0.75f, 0.25f, 0.2f, 1});
        // A wall with pikes to the next tower.
        float next = (i + 1) * 0.785f;
        glm::vec3 to(std::cos(next) * 12, 0, std::sin(next) * 12 + 10);
        for (int k = 1; k < 8; ++k) {
            glm::vec3 p = glm::mix(at, to, k / 8.0f);
            Entity* post = Group(scene, "Wall", p);
            Mesh(scene, post, MeshShape::Cylinder, {0, 0.7f, 0}, {0.35f, 1.4f, 0.35f}, {0.58f, 0.4f, 0.24f, 1});
            Mesh(scene, post, MeshShape::Cone, {0, 1.6f, 0}, {0.35f, 0.4f, 0.35f}, {0.58f, 0.4f, 0.24f, 1});
        }
        Entity* label = Group(scene, "TowerLevel", at + glm::vec3(0, 7.2f, 0));
        label->AddComponent<WorldLabel>()->text = "2";
    }
    Entity* king = Group(scene, "KingTower", {0, 0, 10});
    Mesh(scene, king, MeshShape::Cylinder, {0, 3, 0}, {4, 6, 4}, {0.7f, 0.7f, 0.74f, 1});
    Mesh(scene, king, MeshShape::Cone, {0, 7, 0}, {4.6f, 2, 4.6f}, {0.25f, 0.35f, 0.75f, 1});
    for (int i = 0; i < 100; ++i) {
        glm::vec3 at(-36 + (i % 50) * 1.45f, 0, i < 50 ? -48.0f : 48.0f);
        Mesh(scene, nullptr, MeshShape::Box, at + glm::vec3(0, 0.5f, 0), {0.2f, 1, 0.2f}, {0.6f, 0.45f, 0.3f, 1});
        Mesh(scene, nullptr, MeshShape::Box, at + glm::vec3(0.7f, 0.7f, 0), {1.45f, 0.12f, 0.08f}, {0.6f, 0.45f, 0.3f, 1});
    }
    for (int i = 0; i < 300; ++i) {
        glm::vec3 at(random.Range(-40.0f, 40.0f), 0.15f, random.Range(-60.0f, 60.0f));
        Mesh(scene, nullptr, MeshShape::Cone, at, {0.3f, 0.3f, 0.3f}, {0.35f, 0.62f, 0.28f, 1})->castShadows = false;
    }
    Entity* player = Group(scene, "Player", {0, 0, 0});
    Mesh(scene, player, MeshShape::Capsule, {0, 0.9f, 0}, {0.7f, 1.8f, 0.7f}, {0.2f, 0.45f, 0.85f, 1});
    Mesh(scene, player, MeshShape::Box, {0.5f, 1.0f, 0.3f}, {0.1f, 0.9f, 0.1f}, {0.5f, 0.35f, 0.2f, 1});
    for (int i = 0; i < 25; ++i) {
        Entity* enemy = Group(scene, "Enemy", {-8.0f + (i % 5) * 1.5f, 0, -25.0f + (i / 5) * 1.5f});
        Mesh(scene, enemy, MeshShape::Capsule, {0, 0.8f, 0}, {0.6f, 1.6f, 0.6f}, {0.8f, 0.25f, 0.2f, 1});
        Mesh(scene, enemy, MeshShape::Sphere, {0, 1.75f, 0}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.75f, 0.6f, 1});
        Mesh(scene, enemy, MeshShape::Box, {0.4f, 1, 0.2f}, {0.1f, 0.8f, 0.1f}, {0.4f, 0.4f, 0.45f, 1});
    }

    Entity* canvas = Group(scene, "HUD", {0, 0, 0});
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    const char* icons[] = {"wood", "stone", "gold"};
    for (int i = 0; i < 3; ++i) {
        Entity* panel = scene.CreateEntity("Counter", canvas);
        auto* rect = panel->AddComponent<RectTransform>();
        rect->anchorMin = rect->anchorMax = {0, 1};
        rect->pivot = {0, 1};
        rect->anchoredPosition = {40, -40.0f - i * 130};
        rect->sizeDelta = {330, 110};
        auto* back = panel->AddComponent<Image>();
        back->sprite = "rounded";
        back->color = {0, 0, 0, 0.35f};
        Entity* icon = scene.CreateEntity("Icon", panel);
        auto* iconRect = icon->AddComponent<RectTransform>();
        iconRect->anchorMin = iconRect->anchorMax = {0, 0.5f};
        iconRect->anchoredPosition = {60, 0};
        iconRect->sizeDelta = {90, 90};
        icon->AddComponent<Image>()->sprite = icons[i];
        Entity* count = scene.CreateEntity("Count", panel);
        auto* countRect = count->AddComponent<RectTransform>();
        countRect->anchorMin = {0, 0};
        countRect->anchorMax = {1, 1};
        countRect->sizeDelta = {-130, 0};
        countRect->anchoredPosition = {55, 0};
        auto* label = count->AddComponent<Label>();
        label->text = std::to_string(120 + i * 35);
        label->fontSize = 64;
        label->alignment = TextAlign::Left;
        label->outline = true;
    }
    Entity* countdown = scene.CreateEntity("Countdown", canvas);
    auto* countdownRect = countdown->AddComponent<RectTransform>();
    countdownRect->anchorMin = countdownRect->anchorMax = {0.5f, 1};
    countdownRect->anchoredPosition = {0, -300};
    countdownRect->sizeDelta = {800, 140};
    auto* countdownLabel = countdown->AddComponent<Label>();
    countdownLabel->text = "NEXT WAVE IN 12";
    countdownLabel->fontSize = 72;
    countdownLabel->outline = true;
    Entity* button = scene.CreateEntity("SpawnButton", canvas);
    auto* buttonRect = button->AddComponent<RectTransform>();
    buttonRect->anchorMin = buttonRect->anchorMax = {1, 0};
    buttonRect->anchoredPosition = {-170, 220};
    buttonRect->sizeDelta = {220, 220};
    auto* ring = button->AddComponent<Image>();
    ring->sprite = "circle";
    ring->fillMethod = FillMethod::Radial360;
    ring->fillAmount = 0.6f;
    ring->color = {1, 0.8f, 0.2f, 1};
    Entity* fps = scene.CreateEntity("Fps", canvas);
    auto* fpsRect = fps->AddComponent<RectTransform>();
    fpsRect->anchorMin = fpsRect->anchorMax = {1, 1};
    fpsRect->pivot = {1, 1};
    fpsRect->anchoredPosition = {-30, -30};
    fpsRect->sizeDelta = {500, 300};
    auto* fpsLabel = fps->AddComponent<Label>();
    fpsLabel->text = "FPS 60\nupdate 0.41  draw 3.20\nframe 4.02 ms";
    fpsLabel->fontSize = 30;
    fpsLabel->alignment = TextAlign::Right;
    fpsLabel->shadow = true;
}

struct Bench {
    std::unique_ptr<OffscreenContext> context;
    std::unique_ptr<Renderer> renderer;
    std::string error;
};

Bench& Shared() {
    static Bench bench = [] {
        Bench b;
        b.context = OffscreenContext::Create(OffscreenContext::Backend::Any, &b.error);
        if (!b.context) return b;
        b.renderer = std::make_unique<Renderer>();
        if (!b.renderer->Init(RenderSettings{}, &b.error)) b.renderer.reset();
        return b;
    }();
    return bench;
}

// step: when set, runs between the drawn frames with timing paused (a simulated frame, say), so
// the drawing sees a scene that moves; work_ms and our_allocs then count the drawing alone. With a
// world scale (percent of the size) the world goes to a smaller picture stretched under the
// full-size HUD, as the window does.
void DrawFrames(benchmark::State& state, Scene& scene, const std::function<void()>& step = {},
                int worldPercent = 100) {
    Bench& bench = Shared();
    glm::ivec2 size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    scene.SetScreenSize(size);
    RenderTarget target(size, 0);
    std::unique_ptr<RenderTarget> world;
    if (worldPercent < 100)
        world = std::make_unique<RenderTarget>(RenderScaleControl::ScaledSize(size, worldPercent / 100.0f), 0);
    // The first frames bake glyphs, build meshes and make the still casters' shadow map (on the
    // second); the frames that count come after.
    for (int i = 0; i < 2; ++i) bench.renderer->Render(scene, target.DrawFramebuffer(), size, world.get());
    glFinish();
    auto processSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double work = 0, workStart = processSeconds();
    long allocationsBefore = BenchAllocations();
    double shadowTriangles = 0;  // summed: a moving scene's casters change from frame to frame
    for (auto _ : state) {
        bench.renderer->Render(scene, target.DrawFramebuffer(), size, world.get());
        glFinish();
        shadowTriangles += bench.renderer->Stats().shadowTriangles;
        if (step) {
            state.PauseTiming();
            work += processSeconds() - workStart;
            long stepAllocations = BenchAllocations();
            step();
            allocationsBefore += BenchAllocations() - stepAllocations;
            workStart = processSeconds();
            state.ResumeTiming();
        }
    }
    work += processSeconds() - workStart;
    state.counters["our_allocs"] = double(BenchAllocations() - allocationsBefore) / double(state.iterations());
    // CPU time of every thread (the software rasterizer's included) per frame: steadier than
    // wall time on a busy machine.
    state.counters["work_ms"] = work * 1000.0 / double(state.iterations());
    const RenderStats& stats = bench.renderer->Stats();
    state.counters["draw_calls"] = stats.drawCalls;
    state.counters["mesh_renderers"] = stats.meshInstances;
    state.counters["meshes"] = stats.meshBatches;
    state.counters["triangles"] = stats.triangles;
    state.counters["shadow_triangles"] = shadowTriangles / double(state.iterations());
    state.counters["ui_quads"] = stats.uiQuads;
    state.SetLabel(bench.context->Description());
}

void BM_DrawLevel(benchmark::State& state) {
    if (!Shared().renderer) {
        state.SkipWithError(Shared().error.c_str());
        return;
    }
    static std::string error;
    std::unique_ptr<GameSession>& session = Kept().level;
    if (!session && error.empty()) {
        DropKeptGame();
        session = std::make_unique<GameSession>(SessionConfig{});
        if (session->Start(&error)) {
            for (int i = 0; i < 300; ++i) session->Frame(1.0f / 60);
        } else {
            session.reset();
        }
    }
    if (!session) {
        state.SkipWithError(error.c_str());
        return;
    }
    DrawFrames(state, session->GetScene());
}
BENCHMARK(BM_DrawLevel)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawGeneratedLevel(benchmark::State& state) {
    if (!Shared().renderer) {
        state.SkipWithError(Shared().error.c_str());
        return;
    }
    static std::unique_ptr<Scene> scene;
    if (!scene) {
        scene = std::make_unique<Scene>(7);
        BuildLevel(*scene);
        scene->Frame(1.0f / 60);
    }
    DrawFrames(state, *scene);
}
BENCHMARK(BM_DrawGeneratedLevel)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond)->UseRealTime();

// What stands in the peak wave after the drawn frames.
void CountPeak(benchmark::State& state, PeakWave& wave) {
    const PeakWave::Counts c = wave.Count();
    state.counters["enemies"] = c.enemies;
    state.counters["towers"] = c.towers;
    state.counters["arrows"] = c.arrows;
    state.counters["coins"] = c.coins;
    state.counters["ragdolls"] = c.ragdolls;
    state.counters["waiting"] = c.waiting;
}

// The peak wave (PeakWave.h) as the game's camera sees it, built once for all of its
// benchmarks (kept as KeptGame.h says); null (and the benchmark skipped) when it cannot be.
PeakWave* Peak(benchmark::State& state) {
    if (!Shared().renderer) {
        state.SkipWithError(Shared().error.c_str());
        return nullptr;
    }
    static std::string error;
    std::unique_ptr<PeakWave>& wave = Kept().peak;
    if (!wave && error.empty()) {
        DropKeptGame();
        wave = PeakWave::Create(&error);
    }
    if (!wave) state.SkipWithError(error.c_str());
    return wave.get();
}

void BM_DrawPeakWave(benchmark::State& state) {
    if (PeakWave* wave = Peak(state)) {
        DrawFrames(state, wave->GetScene());
        CountPeak(state, *wave);
    }
}
BENCHMARK(BM_DrawPeakWave)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the wave played on between the drawn frames (enemies walk, arrows fly, the
// camera stays): what the renderer faces in the window, where only the still part of the scene
// can be kept from one frame to the next.
void DrawPeakWaveMoving(benchmark::State& state, int worldPercent) {
    PeakWave* wave = Peak(state);
    if (!wave) return;
    int frames = 0;
    DrawFrames(
        state, wave->GetScene(),
        [&] {
            wave->Session().Frame(1.0f / 60);
            if (++frames % 30 == 0) wave->TopUp();
        },
        worldPercent);
    CountPeak(state, *wave);
}
void BM_DrawPeakWaveMoving(benchmark::State& state) { DrawPeakWaveMoving(state, 100); }
BENCHMARK(BM_DrawPeakWaveMoving)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the world drawn at a share of the picture's size (the third argument, percent).
void BM_DrawPeakWaveScaled(benchmark::State& state) {
    if (PeakWave* wave = Peak(state)) DrawFrames(state, wave->GetScene(), {}, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_DrawPeakWaveScaled)->Args({1080, 1920, 50})->Args({1080, 1920, 75})->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's case: the moving wave with the world at a share of the picture's size (percent).
void BM_DrawPeakWaveMovingScaled(benchmark::State& state) { DrawPeakWaveMoving(state, static_cast<int>(state.range(2))); }
BENCHMARK(BM_DrawPeakWaveMovingScaled)->Args({1080, 1920, 50})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace th
