#pragma once
#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/SystemBinding.h"

namespace th {

class NavMesh;

// Where an obstacle's carving stands.
enum class NavObstacleState {
    Off,       // not carving (disabled, inactive, or no mesh)
    Pending,   // waiting for its tiles to be rebuilt
    Carved,    // cut out of the mesh
    Overflow,  // more obstacles than NavMeshSurface.maxObstacles: waits for a free one
};

// A box cut out of the navigation mesh while the component is enabled and its entity active
// (widened by the surface's agent radius), opened again when disabled. It follows its entity:
// moving or turning it (about the vertical axis) carves it anew. The tiles it touches are
// rebuilt in the next navigation update; agents whose path it cuts plan again within a few
// frames, and walk to the nearest reachable point when there is no way round.
class NavMeshObstacle final : public Component {
    TH_COMPONENT(NavMeshObstacle)
public:
    glm::vec3 center{0};  // box centre, local to the entity
    glm::vec3 size{1};    // full extents along the entity's axes (scaled by it)

    void Visit(FieldVisitor& visitor) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    NavObstacleState State() const { return carving().state; }

private:
    friend class NavMesh;
    struct Carving {
        NavObstacleState state = NavObstacleState::Off;
        uint32_t ref = 0;          // the tile cache's obstacle; 0 for none
        glm::vec3 center{0};       // world box of the carving (agent radius included)
        glm::vec3 halfExtents{0};
        float yaw = 0;             // radians about +y
        int index = -1;            // place in the system's list; -1 while not registered
    };
    Carving& carving() { return binding_.Get(); }
    const Carving& carving() const {
        static const Carving none;
        const Carving* c = binding_.Find();
        return c ? *c : none;
    }
    SystemBinding<NavMesh, Carving> binding_;
};

}  // namespace th

TH_ENUM_NAMES(th::NavObstacleState, "Off", "Pending", "Carved", "Overflow");
