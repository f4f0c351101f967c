#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/physics/SphereCollider.h"

namespace th {

class EnemyController;
class Tower;

// A tower's arrow, on the root of an arrow template. The tower clones it at its arrow source and
// sets the target; each physics step the arrow turns to the target (the enemy's head) and flies
// on at its level's speed. Touching an enemy deals its level's damage, shows the hit effect and
// ends the arrow; an arrow whose target is gone or dead vanishes without a hit. An arrow ends
// by going back to its tower (Tower::Restock), which shoots it again later, switched off
// meanwhile; the tower also keeps the hit effects its arrows play.
//
// The template's SphereCollider is the arrow's shape but stays out of the physics world (Awake
// switches it off if the data did not): after each move the arrow asks the world which enemy
// volumes (layer kEnemyLayer) that sphere meets. A body of its own would be boxed, paired and
// reported every step and added and removed with each of the hundreds of arrows a wave looses.
class Arrow : public Component {
    TH_COMPONENT(Arrow)

public:
    static constexpr int kLayer = 19;  // the arrow's own, which nothing in the world is on
    static constexpr int kEnemyLayer = 13;

    Ref<Entity> myTarget;                // the target enemy's head
    Ref<EnemyController> targetEnemy;    // the target enemy
    int level = 0;                       // the tower's level at release; speed and damage
    Ref<ParticleSystem> HitFX;           // clone of Settings::WeaponHitFX made at the hit
    Ref<Entity> HitFXPos;                // where the hit effect shows (template)
    Ref<Entity> FireFX;                  // the arrow's trail, ended with the arrow (template)

    void Visit(FieldVisitor& visitor) override;
    void Awake() override;
    void FixedUpdate() override;

private:
    // Touches the first enemy the arrow's sphere meets where it is now; true when it did.
    bool Meet();
    void Touch(EnemyController& enemy);
    // Ends the flight: back to the tower that shot it, or destroyed with its trail.
    void Vanish();
    Tower* Owner();  // the tower the arrow flies for: its parent's

    Ref<SphereCollider> sphere_;  // the arrow's shape, kept out of the world
};

}  // namespace th
