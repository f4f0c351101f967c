#pragma once
#include "defence/GhostWall.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace th {

// One pike of a built wall (the template GameManager.WallPikeTemplate). The wall that lays it
// names itself as MyWall; a pike hurt by something passes the hurt on to its wall.
class Pike : public Component {
    TH_COMPONENT(Pike)

public:
    Ref<GhostWall> MyWall;

    void Visit(FieldVisitor& visitor) override;

    // Hurts MyWall by Settings.WallDamage; nothing without a wall.
    void GetDamage();
};

}  // namespace th
