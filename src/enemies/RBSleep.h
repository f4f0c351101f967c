#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/physics/Rigidbody.h"

namespace th {

// A dormant body: from the first frame its entity's rigid body hangs still, asleep and without
// gravity, until something on layer 10 or above (resource nodes, walls, enemies, coins...) makes
// physical contact with it; then gravity comes on, the body wakes and this component removes
// itself, leaving an ordinary body. Contacts with layers 0–9 (the ground, the player) leave it
// dormant.
class RBSleep : public Component {
    TH_COMPONENT(RBSleep)

public:
    static constexpr int kWakingLayer = 10;  // contacts from this layer up release the body

    Ref<Rigidbody> rb;  // the entity's body, taken in Start

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace th
