/*
 * Registers the Road component and reflects its way points through the visitor.
 */
#include "enemies/Road.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(Road);

void Road::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(points);
}

}  // namespace th
