#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Scene.h"

namespace th {

class NavMeshAgent;
class NavMeshObstacle;
class NavMeshSurface;

// Counts of the navigation state, for tests, dumps and profiling.
struct NavMeshStats {
    int tiles = 0;          // navigation mesh tiles holding polygons
    int polygons = 0;
    int agents = 0;         // agents in the crowd
    int crowdCapacity = 0;
    int obstacles = 0;      // obstacles carved or waiting
    int recoveries = 0;     // agents put back onto the mesh since the build
    int searches = 0;       // path searches of agents since the build
    int moves = 0;          // paths whose end followed a destination that moved a little
    float buildMs = 0;      // time the last build took
};

// The scene's navigation mesh on Recast and Detour: a tile cache built from the level (see
// NavMeshSurface and NavMeshModifier) so NavMeshObstacles carve holes at run time, and a
// DetourCrowd moving the NavMeshAgents.
//
// Run, once a frame in the Navigation slot: obstacles that changed are carved or reopened and
// their tiles rebuilt; agents that joined, were moved by code or got a new destination are
// placed and planned; the crowd steers everyone by dt; agents write their entities. Agents the
// crowd loses (off the mesh after a rebuild or a push) go back to the nearest polygon. Faults
// that repeat every frame (searches running out of nodes, paths longer than the buffer, more
// agents or obstacles than the level's capacity) are logged once per build.
class NavMesh final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Navigation;

    NavMesh();
    ~NavMesh() override;
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    void Run(Scene& scene, float dt) override;
    void OnSceneCleared(Scene& scene) override;

    // Builds the mesh anew from the scene with the surface's parameters; agents and obstacles
    // already registered are placed on it. False, with a log line, when the build failed or
    // found no walkable ground (the scene then has no mesh).
    bool Build(Scene& scene, const NavMeshSurface& surface);
    bool IsBuilt() const;
    // The nearest point of the mesh within maxDistance (horizontally; twice that vertically).
    bool SamplePosition(glm::vec3 point, float maxDistance, glm::vec3* onMesh) const;
    // Corners of the shortest path between the mesh points nearest to from and to (appended);
    // partial says whether it stops short of to. False when either end is off the mesh.
    bool CalculatePath(glm::vec3 from, glm::vec3 to, std::vector<glm::vec3>* corners, bool* partial = nullptr) const;
    NavMeshStats Stats() const;
    // The mesh's polygons as triangles, three world points each (the debug view).
    void DebugTriangles(std::vector<glm::vec3>& out) const;
    // Every agent taking part (enabled on an active entity), for the debug view.
    const std::vector<NavMeshAgent*>& Agents() const { return agents_; }

    // The components' bindings (SystemBinding): taking part from OnEnable to OnDisable.
    void Add(NavMeshAgent& agent);
    void Remove(NavMeshAgent& agent);
    void Destroy(NavMeshAgent& agent) { Remove(agent); }
    void Add(NavMeshObstacle& obstacle);
    void Remove(NavMeshObstacle& obstacle);
    void Destroy(NavMeshObstacle& obstacle) { Remove(obstacle); }
    // For the agents.
    void Plan(NavMeshAgent& agent);
    float PathLength(NavMeshAgent& agent, std::vector<glm::vec3>* corners);
    bool PathShorterThan(NavMeshAgent& agent, float distance);
    void Warp(NavMeshAgent& agent, glm::vec3 position);
    void ResetPath(NavMeshAgent& agent);
    glm::vec3 Velocity(const NavMeshAgent& agent) const;

    struct Impl;

private:
    bool MakeCrowd(int capacity);  // a new crowd; agents in the old one move over
    bool AddToCrowd(NavMeshAgent& agent);
    void SyncObstacles();
    void SyncAgents(float dt);
    void WriteBack(float dt);
    bool Place(NavMeshAgent& agent, glm::vec3 position);
    void Report(unsigned fault, const char* text);

    std::unique_ptr<Impl> impl_;
    std::vector<NavMeshAgent*> agents_;
    std::vector<NavMeshObstacle*> obstacles_;
    bool meshChanged_ = false;  // tiles were rebuilt since the agents were last synced
    unsigned stamp_ = 1;  // bumped by every update and build: cached path lengths go stale
    uint64_t meshVersion_ = 1;  // bumped by every build and tile rebuild: measured paths go stale
    size_t recheckFrom_ = 0;  // agent whose turn to search after a mesh change comes first
    int turn_ = 0;            // the half of the crowd (by slot parity) steered in the next update
    float sinceTurn_[2] = {0, 0};  // s since each half was last steered
    std::vector<int> parked_;      // crowd slots left out of the current update
};

}  // namespace th
