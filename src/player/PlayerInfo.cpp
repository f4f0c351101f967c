/*
 * Hands three entity links to the field visitor and adds no behaviour of its own.
 */
#include "player/PlayerInfo.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(PlayerInfo);

void PlayerInfo::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(PlayerFeet);
    TH_FIELD(PlayerBody);
    TH_FIELD(WeaponGizmo);
}

}  // namespace th
