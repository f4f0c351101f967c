// Navigation on the first level: building its mesh, a crowd walking its roads, carving a wall.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "KeptGame.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"

namespace {

constexpr float kFrame = 1.0f / 60;

std::unique_ptr<th::GameSession> Level1() {
    th::DropKeptGame();
    auto session = std::make_unique<th::GameSession>(th::SessionConfig{});
    std::string error;
    if (!session->Start(&error)) return nullptr;
    session->Frame(kFrame);
    return session;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The level's load as the game does it, the navigation build included (it runs in the first
// frame's Start batch).
void BM_LoadLevel1(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Level1());
}
BENCHMARK(BM_LoadLevel1)->Unit(benchmark::kMillisecond);

void BM_BuildNavMesh(benchmark::State& state) {
    auto session = Level1();
    th::Scene& scene = session->GetScene();
    th::NavMeshSurface* surface = scene.FindComponent<th::NavMeshSurface>();
    th::NavMesh& nav = scene.GetSystem<th::NavMesh>();
    for (auto _ : state) benchmark::DoNotOptimize(nav.Build(scene, *surface));
    state.counters["polygons"] = nav.Stats().polygons;
    state.counters["tiles"] = nav.Stats().tiles;
}
BENCHMARK(BM_BuildNavMesh)->Unit(benchmark::kMillisecond);

// Agents strung along the three roads walk to the king tower; one that arrives starts again at
// its gate. Every agent sets its destination every frame, as enemies do; with `circling` the
// goal goes round a 1 m circle (a chased player, a wall's nearest point), so it changes every
// frame. Timed: one navigation update.
void Crowd(benchmark::State& state, int count, bool circling = false) {
    auto session = Level1();
    th::Scene& scene = session->GetScene();
    th::NavMesh& nav = scene.GetSystem<th::NavMesh>();
    const glm::vec3 gates[3] = {{0, 0, 31}, {21, 0, 21}, {-21, 0, 21}};
    const glm::vec3 goal{0, 0, 2.2f};
    std::vector<th::NavMeshAgent*> agents;
    for (int i = 0; i < count; ++i) {
        const glm::vec3& gate = gates[i % 3];
        float along = static_cast<float>((i * 7919) % count) / count;  // spread along the road
        th::Entity* e = scene.CreateEntity("Soldier");
        e->SetPosition(gate + (goal - gate) * along * 0.8f + glm::vec3((i % 5) * 0.3f - 0.6f, 0, 0));
        auto* a = e->AddComponent<th::NavMeshAgent>();
        a->speed = 2.5f;
        a->radius = 0.4f;
        agents.push_back(a);
    }
    int frames = 0;
    auto frame = [&] {
        const float turn = 0.05f * static_cast<float>(frames++);
        const glm::vec3 to = circling ? goal + glm::vec3(std::sin(turn), 0, std::cos(turn)) : goal;
        for (th::NavMeshAgent* a : agents) a->SetDestination(to);
        nav.Run(scene, kFrame);
    };
    for (int i = 0; i < 300; ++i) frame();  // settle into a steady flow
    const int searches = nav.Stats().searches, measured = frames;
    for (auto _ : state) {
        for (size_t i = 0; i < agents.size(); ++i)
            if (glm::distance(agents[i]->GetEntity().Position(), goal) < 2.5f) agents[i]->Warp(gates[i % 3]);
        auto started = std::chrono::steady_clock::now();
        frame();
        state.SetIterationTime(Seconds(started));
    }
    state.counters["agents"] = nav.Stats().agents;
    // Path searches an update, those of agents started again at their gate included.
    if (frames > measured) state.counters["searches"] = double(nav.Stats().searches - searches) / (frames - measured);
}
void BM_Crowd300(benchmark::State& state) { Crowd(state, 300); }
void BM_Crowd1000(benchmark::State& state) { Crowd(state, 1000); }
void BM_Crowd300Circling(benchmark::State& state) { Crowd(state, 300, true); }
BENCHMARK(BM_Crowd300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crowd1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crowd300Circling)->UseManualTime()->Unit(benchmark::kMillisecond);

// A wall between the first two build sites (where the game raises one) switched on, timed until
// its tiles are rebuilt; switching it off again is not timed.
void BM_ObstacleToggle(benchmark::State& state) {
    auto session = Level1();
    th::Scene& scene = session->GetScene();
    th::NavMesh& nav = scene.GetSystem<th::NavMesh>();
    th::Entity* wall = scene.CreateEntity("Wall");
    wall->SetPosition({4.575f, 0, 4.575f});
    wall->SetRotation(glm::angleAxis(glm::radians(-45.0f), glm::vec3(0, 1, 0)));
    auto* obstacle = wall->AddComponent<th::NavMeshObstacle>();
    obstacle->center = {0, 1, 0};
    obstacle->size = {0.6f, 2, 3.4f};
    obstacle->SetEnabled(false);
    nav.Run(scene, kFrame);
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        obstacle->SetEnabled(true);
        nav.Run(scene, kFrame);
        state.SetIterationTime(Seconds(started));
        if (obstacle->State() != th::NavObstacleState::Carved) state.SkipWithError("the wall was not carved in one update");
        obstacle->SetEnabled(false);
        nav.Run(scene, kFrame);
    }
}
BENCHMARK(BM_ObstacleToggle)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
