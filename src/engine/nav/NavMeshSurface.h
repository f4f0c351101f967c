#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"

namespace th {

// The level's navigation build data: the box the mesh covers and how agents fit on it. When it
// starts (before any other component of the level) the NavMesh system builds the mesh from the
// ground colliders inside the box and the geometry marked by NavMeshModifier. One per level;
// a second one is ignored.
class NavMeshSurface final : public Component {
    TH_COMPONENT(NavMeshSurface)
public:
    glm::vec3 center{0};          // centre of the covered box, local to the entity
    glm::vec3 size{60, 10, 60};   // full extents of the covered box, in world axes
    float agentRadius = 0.5f;     // m: how far the mesh keeps from blockers and obstacles
    float agentHeight = 2;        // m: clearance an agent needs under overhangs
    float agentClimb = 0.4f;      // m: highest step an agent walks up
    float agentSlope = 45;        // degrees: steepest walkable slope
    float cellSize = 0.25f;       // m: horizontal voxel size [Usual: agentRadius / 2]
    float cellHeight = 0.1f;      // m: vertical voxel size
    int tileSize = 32;            // cells along a tile's side; obstacles rebuild whole tiles [16..128]
    int maxAgents = 256;          // crowd capacity; more agents grow it (reported once) [>= 1]
    int maxObstacles = 128;       // obstacles carved at once; more wait (reported once) [>= 1]
    int maxNodes = 2048;          // search nodes of one path query; longer searches end partial [64..65535]

    void Visit(FieldVisitor& visitor) override;
    int StartOrder() const override { return -1000; }
    void Start() override;
};

}  // namespace th
