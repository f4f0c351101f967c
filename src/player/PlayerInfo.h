#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// On the root of the player template: the parts PlayersGenerator needs from a fresh clone.
class PlayerInfo : public Component {
    TH_COMPONENT(PlayerInfo)

public:
    Ref<Entity> PlayerFeet;   // the camera follows this entity
    Ref<Entity> PlayerBody;
    Ref<Entity> WeaponGizmo;  // the weapon clone is attached below it

    void Visit(FieldVisitor& visitor) override;
};

}  // namespace th
