#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// Varies an enemy's armour: before its first frame each of the six pieces is shown or hidden
// by an even draw, in field order; with isWeapon the sword always shows (its draw is still
// made). The choice never changes afterwards.
class EnemyRandomSkin : public Component {
    TH_COMPONENT(EnemyRandomSkin)

public:
    Ref<Entity> MyHelm;
    Ref<Entity> MyShoulder;
    Ref<Entity> MyChest;
    Ref<Entity> MyLeftKnee;
    Ref<Entity> MyRightKnee;
    Ref<Entity> MySword;
    bool isWeapon = false;  // the sword always shows

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
};

}  // namespace th
