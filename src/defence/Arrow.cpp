#include "defence/Arrow.h"

#include <glm/geometric.hpp>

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
const TowerLevel* Row(int level) { return Settings::Instance->TowerLevelRow(level); }
}  // namespace

void Arrow::Awake() {
    Physics& physics = GetScene().GetSystem<Physics>();
    for (int layer = 0; layer < 32; ++layer)
        if (layer != kEnemyLayer) physics.IgnoreLayerCollision(kLayer, layer);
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
    if (distance <= 1e-4f) return;  // at the head: the touch ends it
    self.LookAt(target->Position());
    // Never past the head: an arrow that would overshoot stops on it.
    float step = std::min(row->TowerArrowsFlySpeed * GetTime().deltaTime, distance);
    self.SetPosition(position + self.Forward() * step);
}

void Arrow::OnTriggerEnter(Collider& other) { Touch(other.GetEntity()); }

void Arrow::OnCollisionEnter(const Collision& collision) {
    if (collision.other) Touch(collision.other->GetEntity());
}

void Arrow::Touch(Entity& other) {
    EnemyController* enemy = other.GetComponent<EnemyController>();
    if (!enemy) return;
    const TowerLevel* row = Row(level);
    if (row) DamageEnemy(*enemy, row->TowerArrowsDamage, GetEntity().Forward(), KillSource::Tower);

    Scene& scene = GetScene();
    PlaySfx(scene, Sfx::ArrowHit, GetEntity().Position());
    if (Entity* fx = Settings::Instance->WeaponHitFX.Get()) {
        Entity* hit = scene.Instantiate(*fx);
        hit->SetPosition(HitFXPos ? HitFXPos->Position() : GetEntity().Position());
        hit->SetLocalScale(glm::vec3(1));
        HitFX = hit->GetComponent<ParticleSystem>();
        if (HitFX) HitFX->Play();
    }
    Vanish();
}

void Arrow::Vanish() {
    Scene& scene = GetScene();
    if (FireFX) scene.Destroy(FireFX.Get());
    scene.Destroy(&GetEntity());
}

}  // namespace th
