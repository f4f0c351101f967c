/*
 * Forwards the colliders that overlap the trigger to the controller's OnTriggerActive, and does
 * nothing while no controller is wired.
 */
#include "player/PlayerTrigger.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(PlayerTrigger);

void PlayerTrigger::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(controller);
}

void PlayerTrigger::OnTriggerStay(Collider& other) {
    if (controller) controller->OnTriggerActive(other);
}

}  // namespace th
