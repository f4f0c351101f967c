#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/physics/SphereCollider.h"

namespace th {

// The layer of a coin's root, which the magnet and the pick-up volume test.
constexpr int kCoinLayer = 17;

// One gold coin, on the spinning child of a coin clone; its parent is the clone's root (layer 17,
// a rigid body and the sphere collider through which the magnet and the pick-up volume find it).
//
// Lifecycle: Start finds the root and the sphere collider and switches the collider off for the
// first 0.75 s, so a fresh coin can be neither attracted nor collected. Update spins the coin
// and, once a magnet has caught it, flies the root to the player's coin collector point.
class Coin : public Component {
    TH_COMPONENT(Coin)

public:
    bool movingToPlayer = false;  // a magnet caught it: the root homes in on the player
    Ref<Entity> myParent;         // the coin's root, found in Start

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void Update() override;

    // Adds Settings.GoldPerCoin to the stock with a "+" floating text and destroys the coin.
    void CollectMe();
    // Lets the coin expire where it is: no longer collectable, gone 1 s later.
    void Dead();
    void MoveToPlayer() { movingToPlayer = true; }

    // Seconds a fresh coin stays untakeable.
    static constexpr float kUntakeableTime = 0.75f;

private:
    SphereCollider* Sphere() const;
    void DestroyRoot(float delay);
};

}  // namespace th
