/*
 * Exposes the build settings to visitors and, on start, has the scene's NavMesh system build the
 * mesh from them.
 */
#include "engine/nav/NavMeshSurface.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"

namespace th {

TH_REGISTER_COMPONENT(NavMeshSurface);

void NavMeshSurface::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(center);
    TH_FIELD(size);
    TH_FIELD(agentRadius);
    TH_FIELD(agentHeight);
    TH_FIELD(agentClimb);
    TH_FIELD(agentSlope);
    TH_FIELD(cellSize);
    TH_FIELD(cellHeight);
    TH_FIELD(tileSize);
    TH_FIELD(maxAgents);
    TH_FIELD(maxObstacles);
    TH_FIELD(maxNodes);
}

void NavMeshSurface::Start() {
    NavMesh& nav = GetScene().GetSystem<NavMesh>();
    // Build replaces an existing mesh, so without this check a second surface would discard the
    // first one's.
    if (nav.IsBuilt()) {
        Log::Warning("navigation: a second NavMeshSurface (" + GetEntity().Path() + ") is ignored");
        return;
    }
    // The result is not needed: after a failed build the level runs on without a mesh.
    nav.Build(GetScene(), *this);
}

}  // namespace th
