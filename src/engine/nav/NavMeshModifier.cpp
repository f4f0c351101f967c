/*
 * Registers the modifier and shows its two settings to visitors; it computes nothing itself.
 */
#include "engine/nav/NavMeshModifier.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(NavMeshModifier);

void NavMeshModifier::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(mode);
    TH_FIELD(useMeshes);
}

}  // namespace th
