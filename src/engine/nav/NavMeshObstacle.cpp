#include "engine/nav/NavMeshObstacle.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"

namespace th {

TH_REGISTER_COMPONENT(NavMeshObstacle);

void NavMeshObstacle::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(center);
    TH_FIELD(size);
    // Read-only state for dumps: what a load writes here is dropped.
    NavObstacleState state = carving_->state;
    VisitField(visitor, "state", state);
}

void NavMeshObstacle::OnEnable() { GetScene().GetSystem<NavMesh>().Register(*this); }
void NavMeshObstacle::OnDisable() {
    if (NavMesh* nav = GetScene().FindSystem<NavMesh>()) nav->Unregister(*this);
}

}  // namespace th
