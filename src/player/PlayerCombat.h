#pragma once
#include <glm/vec3.hpp>

namespace th {

class Collider;
class Entity;
class PlayerController;

// The character's fight: the axe's strike at an enemy, its death as a thrown ragdoll and the
// respawn wait at the respawn point with its countdown.

// The strike at the enemy a layer-13 collider belongs to. Gated by the weapon's own reload timer
// (PlayerController::timeReloadWeapon, set to Settings.PlayerAttackRate here and counted down by
// the physics step), not by the interaction slot; forces "attack" over whatever plays. The hit
// lands 0.4 of the attack rate later, along the character's forward axis at that moment, and is
// dropped when the enemy's entity is gone by then.
void StartStrike(PlayerController& player, Collider& other);

// The death: shake, "DEFEATED!", the ragdoll in the character's place (the character's entity is
// switched off and its HP bar hidden), and 2 s later the character back at the respawn point,
// waiting with its countdown shown, the ragdoll gone.
void RunDeathSequence(PlayerController& player);

// Clones the player's ragdoll template in the character's place, gives every part the world pose
// and active flag of the same-named entity under rootForRagdoll, switches the character off and
// throws each active part: dir × PlayerPushedBackAtDeath, the character's up ×
// PlayerKickedUpAtDeath and an explosion at contactPoint. Null without a ragdoll template (the
// character still drops out).
Entity* ThrowRagdoll(PlayerController& player, glm::vec3 dir, glm::vec3 contactPoint);

// Gives each entity of `clone`'s tree (itself included) the world pose and own active flag of the
// first entity of the same name in `source`'s tree; unmatched ones keep theirs.
void CopyPoseByNames(Entity& clone, Entity& source);

// One second of the respawn wait: the countdown label, a tenth of the hit points back (for the
// default respawn time), and at full hit points the character is alive again with "BATTLE!".
void RunRespawnTick(PlayerController& player);

}  // namespace th
