/*
 * Carries out the player's axe strike, death and respawn wait as free functions on
 * PlayerController's state. RunDeathSequence sets PlayerDead, swaps the character for a ragdoll
 * through ActiveRagdoll and ThrowRagdoll, and starts a scene tween that ends in Respawn. That sets
 * teleportedToRespawn, which makes the controller's physics step call RunRespawnTick once a second
 * until the hit points are full and both flags clear. Delayed callbacks hold Refs and test them,
 * because an entity can be gone when they fire.
 */
#include "player/PlayerCombat.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "enemies/EnemyController.h"
#include "enemies/KillTally.h"
#include "engine/core/Scene.h"
#include "engine/fx/CameraShake.h"
#include "engine/physics/Rigidbody.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/WorldLabel.h"
#include "game/GameAudio.h"
#include "game/Settings.h"
#include "hud/MessageAnimator.h"
#include "player/FaceWork.h"
#include "player/PlayerController.h"

namespace th {

namespace {
constexpr float kRespawnDelay = 2;          // seconds from the death to the respawn teleport
constexpr float kExplosionRadius = 0.1f;   // the death's explosion reaches only what lies at the feet
constexpr float kShakeTime = 1;
constexpr float kShakeSpeed = 10;
// With an attack rate of 1 s the hit lands at 0.4 s and the next strike can start at 1 s.
constexpr float kStrikeHitShare = 0.4f;    // share of the attack rate from the swing to the hit

// The entities of a tree, inactive ones included, parents before children.
void Flatten(Entity& root, std::vector<Entity*>& out) {
    out.push_back(&root);
    for (size_t i = 0; i < root.ChildCount(); ++i) Flatten(*root.Child(i), out);
}

// Called 2 s after the death: the character stands at the respawn point and starts waiting.
void Respawn(PlayerController& player, Entity* rag) {
    Entity& entity = player.GetEntity();
    if (player.respawnPoint) entity.SetPosition(player.respawnPoint->Position());
    player.teleportedToRespawn = true;
    if (player.RespawnText) player.RespawnText->SetActive(true);
    // Switched on only after the move and the flag, so the first physics step back already takes
    // the waiting branch.
    entity.SetActive(true);
    if (rag) player.GetScene().Destroy(rag);
}
}  // namespace

void StartStrike(PlayerController& player, Collider& other) {
    // Contact repeats every physics step, so this timer is what spaces the strikes.
    if (player.timeReloadWeapon > 0) return;
    EnemyController* enemy = other.GetEntity().GetComponent<EnemyController>();
    if (!enemy) return;
    const float rate = Settings::Instance->PlayerAttackRate;
    player.isAction = true;
    player.timeAction = rate;
    player.timeReloadWeapon = rate;
    player.StartAnimationForce("attack");
    FaceWorkOn(player, enemy->GetEntity());
    Ref<PlayerController> playerRef(&player);
    Ref<EnemyController> enemyRef(enemy);
    GetTweens(player.GetScene()).DelayedCall(rate * kStrikeHitShare, [playerRef, enemyRef] {
        Settings* settings = Settings::Instance.Get();
        if (!playerRef || !enemyRef || !settings) return;
        if (playerRef->GatherFx) playerRef->GatherFx->Play();
        DamageEnemy(*enemyRef, settings->PlayerAxeDamage, playerRef->GetEntity().Forward(), KillSource::Player);
    });
}

void CopyPoseByNames(Entity& clone, Entity& source) {
    std::vector<Entity*> sources;
    Flatten(source, sources);
    std::unordered_map<std::string, Entity*> byName;
    for (Entity* e : sources) byName.emplace(e->Name(), e);  // the first of a name wins
    std::vector<Entity*> parts;
    Flatten(clone, parts);
    // Parents come first in the list, so each part gets its world pose after its parent has moved
    // and is not shifted again.
    for (Entity* part : parts) {
        auto found = byName.find(part->Name());
        if (found == byName.end()) continue;
        const Entity& from = *found->second;
        part->SetPosition(from.Position());
        part->SetRotation(from.Rotation());
        if (part->ActiveSelf() != from.ActiveSelf()) part->SetActive(from.ActiveSelf());
    }
}

Entity* ThrowRagdoll(PlayerController& player, glm::vec3 dir, glm::vec3 contactPoint) {
    Entity& character = player.GetEntity();
    Entity* rag = nullptr;
    if (player.ragdoll) {
        rag = player.GetScene().Instantiate(*player.ragdoll, character.Position(), character.Rotation());
        if (player.rootForRagdoll) CopyPoseByNames(*rag, *player.rootForRagdoll);
    }
    const glm::vec3 up = character.Up();
    character.SetActive(false);
    if (!rag) return nullptr;

    const Settings& settings = *Settings::Instance;
    std::vector<Rigidbody*> bodies;
    // The active flags copied above decide which parts are thrown, since this search leaves
    // inactive ones out.
    rag->GetComponentsInChildren(bodies);
    for (Rigidbody* body : bodies) {
        body->AddImpulse(dir * settings.PlayerPushedBackAtDeath);
        body->AddImpulse(up * settings.PlayerKickedUpAtDeath);
        body->AddExplosionImpulse(settings.PlayerExplosionForce, contactPoint, kExplosionRadius,
                                  settings.PlayerExplosionForceUpwards);
    }
    return rag;
}

void RunDeathSequence(PlayerController& player) {
    Scene& scene = player.GetScene();
    player.PlayerDead = true;
    CameraShake::Shake(scene, kShakeTime, kShakeSpeed);
    MessageAnimator::Show("DEFEATED!", 0);
    PlaySfx(scene, Sfx::PlayerDie, player.GetEntity().Position());
    // The bar would stay frozen where the character fell: it comes back with the respawn wait.
    if (player._hpBar) player._hpBar->SetActive(false);
    // direction is the joystick direction of the last step that read it; if the stick was idle it
    // is zero, which leaves just the upward kick and the explosion.
    Ref<Entity> rag = player.ActiveRagdoll(player.direction, player.GetEntity().Position());
    Ref<PlayerController> self(&player);
    // The scene's tweens run this timer, because the character's entity is off and gets no steps
    // of its own.
    GetTweens(scene).Value(0, 1, kRespawnDelay).OnComplete([self, rag] {
        if (self) Respawn(*self, rag.Get());
    });
}

void RunRespawnTick(PlayerController& player) {
    Settings* settings = Settings::Instance.Get();
    if (!settings) return;
    const float respawnTime = settings->PlayerRespawnTime;
    if (player.RespawnText)
        if (auto* label = player.RespawnText->GetComponentInChildren<WorldLabel>(true)) {
            // Worked out before the hit points grow: at a respawn time of 10 and 40 hit points it
            // is 10 - 40 / 10 = 6.
            int seconds =
                static_cast<int>(std::trunc(respawnTime - static_cast<float>(player.myCurrentHP) / respawnTime));
            label->text = "Spawn in\n" + std::to_string(seconds) + "s";
        }
    // Whole points per tick: 100 / 10 adds 10, so a wait from 0 takes ten ticks; a maximum of 105
    // also adds 10 and needs an eleventh.
    player.myCurrentHP += static_cast<int>(std::trunc(static_cast<float>(player.myMaxHP) / respawnTime));
    if (player.myHPBarClass) player.myHPBarClass->CurrentValue = static_cast<float>(player.myCurrentHP);
    if (player.myCurrentHP < player.myMaxHP) return;
    // Clearing both flags sends the next physics step past the waiting branch to normal movement.
    player.PlayerDead = false;
    player.teleportedToRespawn = false;
    if (player.RespawnText) player.RespawnText->SetActive(false);
    MessageAnimator::Show("BATTLE!", 0);
    PlaySfx(player.GetScene(), Sfx::PlayerRespawn, player.GetEntity().Position());
}

}  // namespace th
