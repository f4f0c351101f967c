#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/fx/ParticleSystem.h"

namespace th {

class EnemyController;

// A tower's arrow, on the root of an arrow template. The tower clones it at its arrow source and
// sets the target; each physics step the arrow turns to the target (the enemy's head) and flies
// on at its level's speed. Touching an enemy deals its level's damage, shows the hit effect and
// ends the arrow; an arrow whose target is gone or dead vanishes without a hit.
//
// Arrows live on their own layer (kLayer), which Awake keeps apart from every layer but the
// enemies': a solid arrow collider then passes through the scenery, the player, coins and other
// arrows without a contact to work out. Enemies carry trigger volumes, so the touch comes as
// OnTriggerEnter; a contact (OnCollisionEnter) counts the same.
class Arrow : public Component {
    TH_COMPONENT(Arrow)

public:
    static constexpr int kLayer = 19;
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
    void OnTriggerEnter(Collider& other) override;
    void OnCollisionEnter(const Collision& collision) override;

private:
    void Touch(Entity& other);
    void Vanish();
};

}  // namespace th
