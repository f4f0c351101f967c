#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace {
using namespace th;

// Counts what a tower radar hears.
class RadarCounter final : public Component {
    TH_COMPONENT(RadarCounter)
public:
    long stays = 0;
    void OnTriggerStay(Collider& other) override { stays += other.Layer() == 13 ? 1 : 0; }
};

// Counts what an arrow strikes.
class HitCounter final : public Component {
    TH_COMPONENT(HitCounter)
public:
    long hits = 0;
    void OnTriggerEnter(Collider& other) override { hits += other.Layer() == 13 ? 1 : 0; }
};

// A battlefield: 300 loose bodies (coins, crates, barrels, fallen parts) lying about, 200
// kinematic walkers (enemies) and 50 tower radars. On `roads` the walkers march back and forth
// along ten lanes with the radars beside them; otherwise they circle through the whole field,
// shoving the loose bodies all the time (the crowded case).
struct Battlefield {
    Scene scene;
    Physics& physics = scene.GetSystem<Physics>();
    std::vector<Entity*> walkers;
    bool roads;
    float time = 0;

    explicit Battlefield(bool roads) : roads(roads) {
        scene.CreateEntity("Ground")->AddComponent<GroundCollider>();
        Random& random = scene.GetRandom();
        for (int i = 0; i < 300; ++i) {
            Entity* e = scene.CreateEntity("Loose");
            e->SetPosition({random.Range(-30.0f, 30.0f), random.Range(0.3f, 1.5f), random.Range(-30.0f, 30.0f)});
            e->SetRotation(glm::angleAxis(random.Range(0.0f, 6.28f), glm::vec3(0, 1, 0)));
            e->AddComponent<Rigidbody>()->mass = 2;
            switch (i % 3) {
                case 0: e->AddComponent<BoxCollider>()->size = {0.6f, 0.4f, 0.6f}; break;
                case 1: e->AddComponent<SphereCollider>()->radius = 0.2f; break;
                default: e->AddComponent<CapsuleCollider>()->radius = 0.25f; break;
            }
        }
        for (int i = 0; i < 200; ++i) {
            Entity* e = scene.CreateEntity("Enemy");
            e->SetLayer(13);
            auto* rb = e->AddComponent<Rigidbody>();
            rb->isKinematic = true;
            auto* capsule = e->AddComponent<CapsuleCollider>();
            capsule->radius = 0.4f;
            capsule->height = 1.8f;
            walkers.push_back(e);
        }
        for (int i = 0; i < 50; ++i) {
            Entity* e = scene.CreateEntity("Radar");
            float x = static_cast<float>(i % 10) * 6 - 27, z = static_cast<float>(i / 10) * 12 - 24;
            e->SetPosition({x, 1, roads ? z + 3 : z});
            auto* dome = e->AddComponent<SphereCollider>();
            dome->isTrigger = true;
            dome->radius = 4;
            e->AddComponent<RadarCounter>();
        }
        Walk();
        for (int i = 0; i < 200; ++i) Step();
    }

    void Walk() {
        for (size_t i = 0; i < walkers.size(); ++i) {
            float k = static_cast<float>(i);
            if (roads) {
                // 20 walkers per lane, 3 m apart, at 1.5 m/s, turning at the lane's ends.
                float lane = static_cast<float>(i / 20) * 6 - 27;
                float along = std::fmod(static_cast<float>(i % 20) * 3 + time * 1.5f, 120.0f);
                float x = along < 60 ? along - 30 : 90 - along;
                walkers[i]->SetPosition({x, 0.9f, lane});
            } else {
                float phase = k * 0.7f + time * 0.1f;
                float radius = 5 + static_cast<float>(i % 25);
                walkers[i]->SetPosition({radius * std::cos(phase), 0.9f, radius * std::sin(phase)});
            }
        }
    }

    void Step() {
        time += 0.02f;
        Walk();
        physics.Run(scene, 0.02f);
    }
};

// One fixed step of the battlefield with its reports (the walkers' moves included).
void BM_PhysicsStep(benchmark::State& state) {
    Battlefield field(true);
    for (auto _ : state) field.Step();
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

// The same with every walker ploughing through the loose bodies.
void BM_PhysicsStepCrowded(benchmark::State& state) {
    Battlefield field(false);
    for (auto _ : state) field.Step();
}
BENCHMARK(BM_PhysicsStepCrowded)->Unit(benchmark::kMicrosecond);

// A still forest, as level 1 has: 200 trees, each a static capsule inside a gathering trigger
// that also reaches the ground and its neighbours, and 20 tower radars over them; one walker
// crosses it. Nearly every pair is two still objects, so the step mostly reports.
void BM_PhysicsStepStillForest(benchmark::State& state) {
    Scene scene;
    Physics& physics = scene.GetSystem<Physics>();
    scene.CreateEntity("Ground")->AddComponent<GroundCollider>();
    for (int i = 0; i < 200; ++i) {
        Entity* tree = scene.CreateEntity("Tree");
        tree->SetPosition({static_cast<float>(i % 20) * 1.5f - 15, 0, static_cast<float>(i / 20) * 1.5f - 7.5f});
        auto* trunk = tree->AddComponent<CapsuleCollider>();
        trunk->radius = 0.3f;
        trunk->height = 3;
        trunk->center = {0, 1.5f, 0};
        auto* reach = tree->AddComponent<CapsuleCollider>();
        reach->isTrigger = true;
        reach->radius = 1;
        reach->height = 3;
        reach->center = {0, 1, 0};
        tree->AddComponent<RadarCounter>();
    }
    for (int i = 0; i < 20; ++i) {
        Entity* radar = scene.CreateEntity("Radar");
        radar->SetPosition({static_cast<float>(i % 10) * 3 - 15, 1, i < 10 ? -4.0f : 4.0f});
        auto* dome = radar->AddComponent<SphereCollider>();
        dome->isTrigger = true;
        dome->radius = 3;
        radar->AddComponent<RadarCounter>();
    }
    Entity* walker = scene.CreateEntity("Enemy");
    walker->SetLayer(13);
    walker->AddComponent<Rigidbody>()->isKinematic = true;
    walker->AddComponent<CapsuleCollider>()->radius = 0.4f;
    float time = 0;
    auto step = [&] {
        time += 0.02f;
        walker->SetPosition({std::fmod(time, 30.0f) - 15, 0.9f, 0.75f});
        physics.Run(scene, 0.02f);
    };
    for (int i = 0; i < 50; ++i) step();
    for (auto _ : state) step();
}
BENCHMARK(BM_PhysicsStepStillForest)->Unit(benchmark::kMicrosecond);

// The same mix at growing sizes: square cells of 12 m side side by side, each with 6 loose
// bodies, 4 kinematic walkers circling in it and one radar over it. The work per cell is the
// same, so the time per step should grow in step with the cells; Complexity fits it.
void BM_PhysicsStepScaling(benchmark::State& state) {
    Scene scene;
    Physics& physics = scene.GetSystem<Physics>();
    scene.CreateEntity("Ground")->AddComponent<GroundCollider>();
    const int cells = static_cast<int>(state.range(0));
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(cells))));
    Random& random = scene.GetRandom();
    std::vector<Entity*> walkers;
    std::vector<glm::vec3> centres;
    for (int cell = 0; cell < cells; ++cell) {
        glm::vec3 centre(static_cast<float>(cell % side) * 12, 0, static_cast<float>(cell / side) * 12);
        for (int i = 0; i < 6; ++i) {
            Entity* e = scene.CreateEntity("Loose");
            e->SetPosition(centre + glm::vec3(random.Range(-5.0f, 5.0f), random.Range(0.3f, 1.5f), random.Range(-5.0f, 5.0f)));
            e->AddComponent<Rigidbody>()->mass = 2;
            if (i % 2) e->AddComponent<BoxCollider>()->size = {0.6f, 0.4f, 0.6f};
            else e->AddComponent<SphereCollider>()->radius = 0.25f;
        }
        for (int i = 0; i < 4; ++i) {
            Entity* e = scene.CreateEntity("Enemy");
            e->SetLayer(13);
            e->AddComponent<Rigidbody>()->isKinematic = true;
            e->AddComponent<CapsuleCollider>()->radius = 0.4f;
            walkers.push_back(e);
            centres.push_back(centre);
        }
        Entity* radar = scene.CreateEntity("Radar");
        radar->SetPosition(centre + glm::vec3(0, 1, 0));
        auto* dome = radar->AddComponent<SphereCollider>();
        dome->isTrigger = true;
        dome->radius = 4;
        radar->AddComponent<RadarCounter>();
    }
    float time = 0;
    auto step = [&] {
        time += 0.02f;
        for (size_t i = 0; i < walkers.size(); ++i) {
            float phase = static_cast<float>(i) * 1.7f + time * 0.3f;
            walkers[i]->SetPosition(centres[i] + glm::vec3(4 * std::cos(phase), 0.9f, 4 * std::sin(phase)));
        }
        physics.Run(scene, 0.02f);
    };
    for (int i = 0; i < 250; ++i) step();  // the loose bodies settle (and those out of reach sleep)
    for (auto _ : state) step();
    state.SetComplexityN(cells * 11);
    state.counters["bodies"] = cells * 11;
}
BENCHMARK(BM_PhysicsStepScaling)->RangeMultiplier(4)->Range(16, 1024)->MinTime(1)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

// The downward ground ray every enemy casts each frame.
void BM_PhysicsGroundRay(benchmark::State& state) {
    Battlefield field(true);
    int mask = LayerMask::GetMask({"Default"});
    RaycastHit hit;
    int i = 0;
    for (auto _ : state) {
        glm::vec3 p = field.walkers[static_cast<size_t>(i++ % 200)]->Position();
        benchmark::DoNotOptimize(field.physics.Raycast(p, {0, -1, 0}, 100, mask, &hit));
    }
}
BENCHMARK(BM_PhysicsGroundRay);

// A wave's triggers: 300 kinematic soldiers (layer 13) with trigger capsules marching along ten
// lanes, 50 tower radars (layer 14, 4 m spheres) beside them and 200 flying arrow triggers
// (layer 15). The layers keep soldiers, radars and arrows apart among themselves and from the
// ground; radars hear soldiers, arrows hit soldiers. One step with its reports.
void BM_TriggerCrowd(benchmark::State& state) {
    Scene scene;
    Physics& physics = scene.GetSystem<Physics>();
    const std::pair<int, int> apart[] = {{13, 13}, {14, 14}, {15, 15}, {14, 15}, {0, 13}, {0, 14}, {0, 15}};
    for (auto [a, b] : apart) physics.IgnoreLayerCollision(a, b);
    scene.CreateEntity("Ground")->AddComponent<GroundCollider>();
    std::vector<Entity*> soldiers, arrows;
    for (int i = 0; i < 300; ++i) {
        Entity* e = scene.CreateEntity("Soldier");
        e->SetLayer(13);
        e->AddComponent<Rigidbody>()->isKinematic = true;
        auto* capsule = e->AddComponent<CapsuleCollider>();
        capsule->isTrigger = true;
        capsule->radius = 0.4f;
        capsule->height = 1.8f;
        soldiers.push_back(e);
    }
    for (int i = 0; i < 50; ++i) {
        Entity* e = scene.CreateEntity("Radar");
        e->SetLayer(14);
        e->SetPosition({static_cast<float>(i % 10) * 6 - 27, 1, static_cast<float>(i / 10) * 12 - 21});
        auto* dome = e->AddComponent<SphereCollider>();
        dome->isTrigger = true;
        dome->radius = 4;
        e->AddComponent<RadarCounter>();
    }
    for (int i = 0; i < 200; ++i) {
        Entity* e = scene.CreateEntity("Arrow");
        e->SetLayer(15);
        auto* box = e->AddComponent<BoxCollider>();
        box->isTrigger = true;
        box->size = {0.05f, 0.05f, 0.6f};
        e->AddComponent<HitCounter>();
        arrows.push_back(e);
    }
    float time = 0;
    auto step = [&] {
        time += 0.02f;
        for (size_t i = 0; i < soldiers.size(); ++i) {
            float lane = static_cast<float>(i / 30) * 6 - 27;
            float along = std::fmod(static_cast<float>(i % 30) * 2 + time * 1.5f, 120.0f);
            soldiers[i]->SetPosition({along < 60 ? along - 30 : 90 - along, 0.9f, lane});
        }
        for (size_t i = 0; i < arrows.size(); ++i) {
            float k = static_cast<float>(i);
            float t = std::fmod(time * 0.5f + k * 0.013f, 1.0f);
            arrows[i]->SetPosition({std::fmod(k * 7.3f, 60.0f) - 30, 1 + 4 * t * (1 - t), std::fmod(k * 3.1f, 60.0f) - 30 + t * 6});
        }
        physics.Run(scene, 0.02f);
    };
    for (int i = 0; i < 50; ++i) step();
    for (auto _ : state) step();
}
BENCHMARK(BM_TriggerCrowd)->Unit(benchmark::kMicrosecond);

// Clearing a level of 8,000 bodies and building it again: 6,000 static colliders (trees, rocks,
// fences), 1,500 sleeping loose bodies and 500 kinematic walkers, then the first step.
void BM_ReloadLevel8000(benchmark::State& state) {
    Scene scene;
    Physics& physics = scene.GetSystem<Physics>();
    auto build = [&] {
        scene.CreateEntity("Ground")->AddComponent<GroundCollider>();
        Random& random = scene.GetRandom();
        for (int i = 0; i < 8000; ++i) {
            Entity* e = scene.CreateEntity("Thing");
            e->SetPosition({random.Range(-100.0f, 100.0f), 0.5f, random.Range(-100.0f, 100.0f)});
            if (i < 6000) {
                e->AddComponent<BoxCollider>()->size = {0.8f, 1, 0.8f};
            } else if (i < 7500) {
                auto* rb = e->AddComponent<Rigidbody>();
                rb->startAsleep = true;
                e->AddComponent<SphereCollider>()->radius = 0.3f;
            } else {
                e->SetLayer(13);
                e->AddComponent<Rigidbody>()->isKinematic = true;
                e->AddComponent<CapsuleCollider>()->radius = 0.4f;
            }
        }
        physics.Run(scene, 0.02f);
    };
    build();
    for (auto _ : state) {
        scene.Clear();
        build();
    }
    state.counters["bodies"] = physics.CollisionObjectCount() + physics.BodyCount();
}
BENCHMARK(BM_ReloadLevel8000)->Unit(benchmark::kMillisecond);
}  // namespace
