/*
 * Hands the shared colour and raycast flag to a visitor; Image and Label call this before adding
 * their own fields.
 */
#include "engine/ui/Graphic.h"

namespace th {

void Graphic::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(color);
    TH_FIELD(raycastTarget);
}

}  // namespace th
