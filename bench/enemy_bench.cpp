#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "app/GameSession.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "enemies/EnemySpawn.h"
#include "enemies/Road.h"
#include "engine/core/Random.h"

namespace {

constexpr int kCrowd = 300;

// Puts enemies onto the first level's roads until kCrowd walk them: spread along each road
// between its spawn point and its last way point, half of them armed, each heading for the way
// point after its place, as if they had walked there.
void FillRoads(th::Scene& scene, th::Random& random) {
    th::EnemyManager* waves = th::EnemyManager::instance.Get();
    std::vector<th::EnemySpawn*> spawns;
    scene.FindComponents(spawns);
    th::Entity* armed = scene.FindTemplate("EnemyArmed");
    th::Entity* levy = scene.FindTemplate("Enemy");
    if (!waves || spawns.empty() || !armed || !levy) return;
    int walking = static_cast<int>(waves->enemyRoot->ChildCount());
    for (int i = walking; i < kCrowd; ++i) {
        th::EnemySpawn* spawn = spawns[i % spawns.size()];
        th::Road* road = spawn->road.Get();
        if (!road || road->points.empty() || spawn->spawnPos.empty()) continue;
        // Way point k is the next one; the enemy stands a random share of the way before it.
        const int k = random.Range(0, static_cast<int>(road->points.size()));
        glm::vec3 from = k == 0 ? spawn->spawnPos[0]->Position() : road->points[k - 1]->Position();
        glm::vec3 to = road->points[k]->Position();
        glm::vec3 at = glm::mix(from, to, random.Range(0.0f, 0.9f)) +
                       glm::vec3(random.Range(-1.5f, 1.5f), 0, random.Range(-1.5f, 1.5f));
        at.y = 0;
        th::Entity* enemy = scene.Instantiate(i % 2 ? *armed : *levy, at, glm::quat(1, 0, 0, 0));
        enemy->SetParent(waves->enemyRoot.Get());
        auto* controller = enemy->GetComponent<th::EnemyController>();
        controller->SetRoad(*road, road->points);
        controller->spawnId = spawn->spawnId;
        controller->curRoadPoint = k;
    }
}

// One frame of 300 enemies walking level 1's roads: their controllers, agents, animators and
// ground rays (no towers stand). Enemies that reach the king tower are replaced between frames.
void BM_Wave300(benchmark::State& state) {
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
    FillRoads(scene, random);
    for (int i = 0; i < 60; ++i) session.Frame(1.0f / 60);

    double navigation = 0, update = 0, animation = 0, physics = 0;
    int frames = 0;
    for (auto _ : state) {
        session.Frame(1.0f / 60);
        const th::FrameProfile& p = scene.Profile();
        navigation += p.navigation;
        update += p.update;
        animation += p.animation;
        physics += p.physics + p.fixedUpdate;
        ++frames;
        if (th::EnemyManager::instance->enemyRoot->ChildCount() < kCrowd - 10) {
            state.PauseTiming();
            FillRoads(scene, random);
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
