#include "engine/nav/NavMeshObstacle.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"

namespace th {

TH_REGISTER_COMPONENT(NavMeshObstacle);

void NavMeshObstacle::OnEnable() { binding_.Enable(*this); }
void NavMeshObstacle::OnDisable() { binding_.Disable(*this); }
void NavMeshObstacle::OnDestroy() { binding_.Destroy(*this); }

void NavMeshObstacle::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(center);
    TH_FIELD(size);
    // Read-only state for dumps: what a load writes here is dropped.
    NavObstacleState state = carving().state;
    VisitField(visitor, "state", state);
}


}  // namespace th
