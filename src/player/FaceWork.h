#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

class PlayerController;

// On the player, after PlayerController: while a work swing runs and the stick is idle, the
// character turns toward what it works on (a tree, a stone, a site), so the axe lands on it
// instead of swinging into the air.
class FaceWork : public Component {
    TH_COMPONENT(FaceWork)

public:
    Ref<Entity> workTarget;  // what the last swing was aimed at; set by the interactions

    void Visit(FieldVisitor& visitor) override;
    void FixedUpdate() override;
};

// Aims the player's coming swing at target (no effect without a FaceWork on the player).
void FaceWorkOn(PlayerController& player, Entity& target);

}  // namespace th
