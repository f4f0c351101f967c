/*
 * Flies an arrow towards its target and settles the hit. Each physics step FixedUpdate checks the
 * target, moves the arrow and lets Meet look for enemies at the new place; a contact goes to
 * Touch, which deals damage, plays sound and effect and ends in Vanish. The arrow's parent decides
 * both whose hit effect is used and whether the arrow is restocked or destroyed. After Vanish the
 * arrow may be back with its tower or destroyed, so nothing may use it afterwards.
 */
#include "defence/Arrow.h"

#include <vector>

#include <glm/geometric.hpp>

#include "defence/Tower.h"
#include "enemies/EnemyController.h"
#include "enemies/KillTally.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/GameAudio.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(Arrow);
TH_REQUIRE_IN_LEVEL(Arrow, Settings);

void Arrow::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(myTarget);
    TH_FIELD(targetEnemy);
    TH_FIELD(level);
    TH_FIELD(HitFX);
    TH_FIELD(HitFXPos);
    TH_FIELD(FireFX);
}

namespace {
// May give null for a level without a row, so callers test the result.
const TowerLevel* Row(int level) { return Settings::Instance->TowerLevelRow(level); }
}  // namespace

void Arrow::Awake() {
    sphere_ = GetEntity().GetComponent<SphereCollider>();
    if (sphere_ && sphere_->IsEnabled()) sphere_->SetEnabled(false);
}

void Arrow::FixedUpdate() {
    Entity* target = myTarget.Get();
    EnemyController* enemy = targetEnemy.Get();
    if (!target || !enemy || enemy->isDead) {
        Vanish();
        return;
    }
    const TowerLevel* row = Row(level);
    if (!row) {
        Vanish();
        return;
    }
    Entity& self = GetEntity();
    glm::vec3 position = self.Position();
    glm::vec3 toTarget = target->Position() - position;
    float distance = glm::length(toTarget);
    // At the head the arrow stays and meets the enemy there.
    if (distance > 1e-4f) {
        // Turning comes before the move because the step goes along Forward; Touch later passes
        // the same direction on with the damage.
        self.LookAt(target->Position());
        // Never past the head: an arrow that would overshoot stops on it.
        float step = std::min(row->TowerArrowsFlySpeed * GetTime().deltaTime, distance);
        // At speed 30 and a step of 0.02 s the arrow covers 0.6 units; with only 0.4 left it moves
        // 0.4.
        self.SetPosition(position + self.Forward() * step);
    }
    // Kept last, since a hit ends the arrow.
    Meet();
}

bool Arrow::Meet() {
    if (!sphere_) return false;
    // One buffer per thread, shared by its arrows, so its capacity is reused; the contents matter
    // only within this call.
    static thread_local std::vector<Collider*> hits;
    Physics& physics = GetScene().GetSystem<Physics>();
    physics.OverlapSphere(sphere_->WorldCenter(), sphere_->WorldRadius(), 1 << kEnemyLayer, hits);
    // The one met first in the colliders' order; anything but an enemy is flown through.
    for (Collider* other : hits) {
        if (EnemyController* enemy = other->GetEntity().GetComponent<EnemyController>()) {
            // Returning at once limits an arrow to one enemy and leaves the list before it can go
            // stale.
            Touch(*enemy);
            return true;
        }
    }
    return false;
}

void Arrow::Touch(EnemyController& enemy) {
    const TowerLevel* row = Row(level);
    // Without a level row no damage is dealt, but the sound, the effect and the end of the arrow
    // still follow.
    if (row) DamageEnemy(enemy, row->TowerArrowsDamage, GetEntity().Forward(), KillSource::Tower);

    Scene& scene = GetScene();
    PlaySfx(scene, Sfx::ArrowHit, GetEntity().Position());
    if (Entity* fx = Settings::Instance->WeaponHitFX.Get()) {
        // The tower that shot the arrow keeps its hit effects; one shot by other means makes its own.
        Tower* tower = Owner();
        ParticleSystem* hit = nullptr;
        if (tower) {
            hit = tower->HitEffect(*fx);
        } else {
            Entity* clone = scene.Instantiate(*fx);
            hit = clone->GetComponent<ParticleSystem>();
        }
        HitFX = hit;
        if (hit) {
            Entity& place = hit->GetEntity();
            // Placed while the arrow is still at the point of contact, before Vanish gives it up.
            place.SetPosition(HitFXPos ? HitFXPos->Position() : GetEntity().Position());
            place.SetLocalScale(glm::vec3(1));
            hit->Play();
        }
    }
    Vanish();
}

Tower* Arrow::Owner() {
    Entity* parent = GetEntity().Parent();
    return parent ? parent->GetComponent<Tower>() : nullptr;
}

// A restocked arrow keeps its entity and trail for the next shot; only an arrow without a tower is
// destroyed, and its trail is destroyed explicitly with it.
void Arrow::Vanish() {
    if (Tower* tower = Owner()) {
        tower->Restock(*this);
        return;
    }
    Scene& scene = GetScene();
    if (FireFX) scene.Destroy(FireFX.Get());
    scene.Destroy(&GetEntity());
}

}  // namespace th
