#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/vec3.hpp>

#include "defence/AimRadar.h"
#include "defence/Arrow.h"
#include "defence/Tower.h"
#include "enemies/EnemyController.h"
#include "engine/core/Scene.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/graphics/Camera.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/SphereCollider.h"
#include "game/GameManager.h"
#include "game/Settings.h"

namespace {

// A field of 50 towers, 10 units apart in rows of 10, each with a radar of range 5; 300 unarmed
// enemies too strong to die walk across it in 30 columns at 2 units a second, wrapping round.
// Arrows fly slowly (1.5 units a second, one per tower a second), so about 200 are in flight
// at any time. Every frame is one physics step (0.02 s).
constexpr int kEnemies = 300;
constexpr int kTowers = 50;
constexpr float kSpacing = 10;
constexpr float kFieldX = 100;  // towers at x 0..90, z 0..40; enemies walk along z in -10..50
constexpr float kFieldZ = 60;
constexpr float kDt = 0.02f;

struct Ring {
    std::vector<th::Entity*> enemies;
    float walked = 0;

    // Moves every enemy on along its column (their agents do this in the game).
    void Walk() {
        walked += 2.0f * kDt;
        for (size_t i = 0; i < enemies.size(); ++i) {
            float x = -5 + kFieldX * static_cast<float>(i % 30) / 30;
            float z = std::fmod(walked + kFieldZ * static_cast<float>(i / 30) / 10, kFieldZ) - 10;
            enemies[i]->SetPosition({x, 0, z});
        }
    }
};

Ring BuildScene(th::Scene& scene, bool towers) {
    th::Entity* settingsRoot = scene.CreateEntity("Settings");
    auto* settings = settingsRoot->AddComponent<th::Settings>();
    settings->towerLevelSpecs = {{0, 0.3f, 4.0f, 1}};
    settings->TowerAttackRange = 5;
    th::EnemyParams row;
    row.health = 1000000;
    row.armedType = th::EnemyParams::ArmedType::No;
    settings->Params = {row};

    // The hit effect: a short burst that removes itself, as the level's.
    th::Entity* hit = scene.CreateTemplateEntity("HitFX");
    auto* sparks = hit->AddComponent<th::ParticleSystem>();
    sparks->playOnAwake = false;
    sparks->loop = false;
    sparks->destroyWhenDone = true;
    sparks->duration = 0.3f;
    sparks->burstCount = 14;
    sparks->rate = 0;
    sparks->lifetime = 0.45f;
    settings->WeaponHitFX = hit;
    th::Entity* arrow = scene.CreateTemplateEntity("Arrow");
    arrow->SetLayer(th::Arrow::kLayer);
    arrow->AddComponent<th::SphereCollider>()->radius = 0.25f;
    auto* flight = arrow->AddComponent<th::Arrow>();
    flight->HitFXPos = scene.CreateTemplateEntity("Tip", arrow);
    flight->FireFX = scene.CreateTemplateEntity("Trail", arrow);

    auto* manager = scene.CreateEntity("GameManager")->AddComponent<th::GameManager>();
    manager->TowerArrowTemplates = {arrow};
    th::Entity* camera = scene.CreateEntity("Main Camera");
    camera->SetPosition({45, 60, -30});
    camera->LookAt({45, 0, 20});
    camera->AddComponent<th::Camera>();
    scene.CreateEntity("Ground")->AddComponent<th::GroundCollider>();

    Ring ring;
    for (int i = 0; i < kEnemies; ++i) {
        th::Entity* enemy = scene.CreateEntity("Enemy");
        enemy->SetLayer(13);
        auto* capsule = enemy->AddComponent<th::CapsuleCollider>();
        capsule->isTrigger = true;
        capsule->radius = 0.4f;
        capsule->height = 1.6f;
        capsule->center = {0, 1, 0};
        auto* controller = enemy->AddComponent<th::EnemyController>();
        th::Entity* head = scene.CreateEntity("Head", enemy);
        head->SetLocalPosition({0, 1.5f, 0});
        controller->Head = head;
        ring.enemies.push_back(enemy);
    }
    ring.Walk();

    if (towers)
        for (int i = 0; i < kTowers; ++i) {
            th::Entity* root = scene.CreateEntity("Tower");
            root->SetPosition({kSpacing * (i % 10), 0, kSpacing * (i / 10)});
            auto* tower = root->AddComponent<th::Tower>();
            th::Entity* source = scene.CreateEntity("ArrowPoint", root);
            source->SetLocalPosition({0, 3, 0});
            tower->MyArrowSource = source;
            th::Entity* radar = scene.CreateEntity("AimRadar", root);
            radar->AddComponent<th::SphereCollider>()->isTrigger = true;
            radar->AddComponent<th::AimRadar>();
            tower->MyAimRadar = radar;
            tower->WasBuild = true;
        }
    return ring;
}

size_t ArrowsInFlight(th::Scene& scene) {
    std::vector<th::Arrow*> arrows;
    scene.FindComponents(arrows);
    return arrows.size();
}

void RunTowers(benchmark::State& state, bool towers) {
    th::Scene scene;
    Ring ring = BuildScene(scene, towers);
    // Into the steady state: the first arrows have hit and new ones keep coming.
    for (int i = 0; i < 400; ++i) {
        ring.Walk();
        scene.Frame(kDt);
    }
    size_t arrows = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        ring.Walk();
        scene.Frame(kDt);
        if (++frames % 64 == 0) arrows += ArrowsInFlight(scene);
    }
    state.counters["arrows"] = frames >= 64 ? static_cast<double>(arrows) / (frames / 64) : 0;
}

// One frame of 50 towers aiming at 300 walking enemies with about 200 arrows in flight. What the
// towers cost is this minus BM_Towers50EnemiesOnly (same enemies, no towers).
void BM_Towers50(benchmark::State& state) { RunTowers(state, true); }
BENCHMARK(BM_Towers50)->Unit(benchmark::kMicrosecond);

void BM_Towers50EnemiesOnly(benchmark::State& state) { RunTowers(state, false); }
BENCHMARK(BM_Towers50EnemiesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
