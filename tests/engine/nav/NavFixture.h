#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshModifier.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/GroundCollider.h"

namespace th::test {

// A 20 × 20 m yard (x and z from -10 to 10) on a ground collider, split by a wall along z = 0
// from its west edge to x = 6: the only way between the south and the north half is the 4 m
// gap at the east end. Optional: a closed pen around (0, 0, 6).
struct NavTest : testing::Test {
    static constexpr float kFrame = 1.0f / 60;
    Scene scene;
    NavMesh& nav = scene.GetSystem<NavMesh>();
    NavMeshSurface* surface = nullptr;
    Entity* blockers = nullptr;
    std::vector<std::string> warnings;
    int sink = -1;

    NavTest() {
        sink = Log::AddSink([this](LogLevel level, std::string_view text) {
            if (level >= LogLevel::Warning) warnings.emplace_back(text);
        });
        Entity* ground = scene.CreateEntity("Ground");
        ground->AddComponent<GroundCollider>();
        blockers = scene.CreateEntity("Blockers");
        blockers->AddComponent<NavMeshModifier>();
        Wall({-2, 1, 0}, {16, 2, 1});
        Entity* level = scene.CreateEntity("Level");
        surface = level->AddComponent<NavMeshSurface>();
        surface->size = {20, 6, 20};
    }
    ~NavTest() override { Log::RemoveSink(sink); }

    Entity* Wall(glm::vec3 centre, glm::vec3 size) {
        Entity* e = scene.CreateEntity("Wall", blockers);
        e->SetPosition(centre);
        e->AddComponent<BoxCollider>()->size = size;
        return e;
    }
    void Pen() {
        Wall({0, 1, 4.5f}, {4, 2, 1});
        Wall({0, 1, 7.5f}, {4, 2, 1});
        Wall({-1.5f, 1, 6}, {1, 2, 4});
        Wall({1.5f, 1, 6}, {1, 2, 4});
    }
    // The mesh is built in the first frame's Start batch.
    void Build() {
        scene.Frame(kFrame);
        ASSERT_TRUE(nav.IsBuilt());
    }
    NavMeshAgent* Agent(glm::vec3 at, const std::string& name = "Agent") {
        Entity* e = scene.CreateEntity(name);
        e->SetPosition(at);
        return e->AddComponent<NavMeshAgent>();
    }
    NavMeshObstacle* Obstacle(glm::vec3 centre, glm::vec3 size, bool enabled = true) {
        Entity* e = scene.CreateEntity("Obstacle");
        e->SetPosition(centre);
        auto* o = e->AddComponent<NavMeshObstacle>();
        o->size = size;
        o->SetEnabled(enabled);
        return o;
    }
    void Run(float seconds) {
        for (int i = 0, n = static_cast<int>(seconds / kFrame + 0.5f); i < n; ++i) scene.Frame(kFrame);
    }
    // Runs until the agent stands within distance of point (or the time is up).
    bool RunUntilNear(NavMeshAgent* agent, glm::vec3 point, float distance, float seconds) {
        for (int i = 0, n = static_cast<int>(seconds / kFrame); i < n; ++i) {
            scene.Frame(kFrame);
            if (Flat(agent->GetEntity().Position() - point) <= distance) return true;
        }
        return false;
    }
    static float Flat(glm::vec3 v) { return glm::length(glm::vec2(v.x, v.z)); }
    int WarningsWith(const std::string& part) const {
        int n = 0;
        for (const std::string& w : warnings) n += w.find(part) != std::string::npos;
        return n;
    }
};

}  // namespace th::test
