#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/physics/Collider.h"
#include "player/PlayerController.h"

namespace th {

// On the character's interaction trigger volume: hands every overlapping collider, once per
// physics step, to the controller.
class PlayerTrigger : public Component {
    TH_COMPONENT(PlayerTrigger)

public:
    Ref<PlayerController> controller;

    void Visit(FieldVisitor& visitor) override;
    void OnTriggerStay(Collider& other) override;
};

}  // namespace th
