#pragma once
#include "engine/core/Component.h"

namespace th {

// How the navigation build treats the geometry of an entity and its descendants.
enum class NavMeshModifierMode {
    NotWalkable,  // solid: carved out of the mesh with the agent radius around it
    Walkable,     // its upward faces are ground (up to the surface's slope)
    Ignore,       // left out of the build
};

// Marks geometry for the navigation build: the non-trigger colliders (static or kinematic) of
// its entity and of every descendant, down to the next NavMeshModifier, and with useMeshes the
// procedural meshes of their MeshRenderers too (for things whose colliders are triggers or
// buried, such as a build site's platform). Read once, when the mesh is built.
class NavMeshModifier final : public Component {
    TH_COMPONENT(NavMeshModifier)
public:
    NavMeshModifierMode mode = NavMeshModifierMode::NotWalkable;
    bool useMeshes = false;  // also take the MeshRenderers' shapes

    void Visit(FieldVisitor& visitor) override;
};

}  // namespace th

TH_ENUM_NAMES(th::NavMeshModifierMode, "NotWalkable", "Walkable", "Ignore");
