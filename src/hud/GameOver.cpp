/*
 * Starts the linked button's slide-in whenever the component is enabled; with no button linked,
 * nothing happens.
 */
#include "hud/GameOver.h"

#include "engine/core/ComponentRegistry.h"
#include "hud/SlideIn.h"

namespace th {

TH_REGISTER_COMPONENT(GameOver);

void GameOver::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(Button);
}

void GameOver::OnEnable() {
    if (Button) SlideInFromBelow(*Button);
}

}  // namespace th
