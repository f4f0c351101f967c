/*
 * Slides the linked button in from below on every enable, and does nothing when no button is set.
 */
#include "hud/LevelComplete.h"

#include "engine/core/ComponentRegistry.h"
#include "hud/SlideIn.h"

namespace th {

TH_REGISTER_COMPONENT(LevelComplete);

void LevelComplete::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(Button);
}

void LevelComplete::OnEnable() {
    if (Button) SlideInFromBelow(*Button);
}

}  // namespace th
