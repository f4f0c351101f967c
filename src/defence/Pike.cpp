/*
 * Passes a pike's damage on to its wall, reading the amount from Settings at each hit; the pike
 * keeps no hit points.
 */
#include "defence/Pike.h"

#include "defence/GhostWall.h"
#include "engine/core/ComponentRegistry.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(Pike);
TH_REQUIRE_IN_LEVEL(Pike, Settings);

void Pike::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(MyWall);
}

void Pike::GetDamage() {
    if (MyWall) MyWall->GetDamage(Settings::Instance->WallDamage);
}

}  // namespace th
