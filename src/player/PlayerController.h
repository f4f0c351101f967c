#pragma once
#include <string>

#include <glm/vec3.hpp>

#include "engine/anim/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/FloatingJoystick.h"
#include "hud/HPBar.h"
#include "player/PlayerMineCallback.h"

namespace th {

// The player character, on the root of the player template: movement under the floating
// joystick, the run/idle requests, hit points with regeneration, the bag, the HP bar, the
// running action and the weapon reload.
//
// Lifecycle: the first one created while none is live registers as Instance on Awake; Start
// destroys a duplicate's entity, else looks up its parts (joystick, body, "FXPoint",
// "PlayerRespawnPoint") and clones its work effect and HP bar. FixedUpdate is the physics step
// (movement, facing, animation, health, timers); LateUpdate places the HP bar on the screen.
// The death and the respawn wait are in PlayerCombat: while the character lies as a ragdoll its
// entity is inactive and neither step runs.
class PlayerController : public Component {
    TH_COMPONENT(PlayerController)

public:
    static Ref<PlayerController> Instance;

    Ref<Entity> MyBag;                        // scaled with the stock of wood and stone
    Ref<Animator> animator;
    Ref<Entity> MyHPBar;                      // world anchor of the screen HP bar
    Ref<PlayerMineCallback> playerMineCallback;
    Ref<Entity> PlayerWeaponFXPoint;          // "FXPoint", found in Start
    Ref<ParticleSystem> GatherFx;             // clone of Settings.WeaponHitFX2 under the FX point
    Ref<FloatingJoystick> joystick;           // GameManager's, taken in Start
    Ref<Rigidbody> rb;
    glm::vec3 direction{0};                   // joystick direction of the last physics step
    glm::vec3 tmpVec{0};
    bool isMoving = false;
    int gatherID = -1;                        // tween of the running interaction
    std::string curAnimation;                 // the last run/idle/attack/hit trigger requested
    bool isAction = false;                    // an interaction or attack plays; holds back run/idle
    float timeAction = 0;                     // seconds until isAction ends
    Ref<Entity> _hpBar;
    Ref<HPBar> myHPBarClass;
    int myMaxHP = 0;
    int myCurrentHP = 0;                      // not clamped to myMaxHP: regeneration may overshoot
    int regenID = -1;                         // the running one-second health or respawn tick
    bool PlayerDead = false;
    Ref<Entity> respawnPoint;                 // "PlayerRespawnPoint", found in Start
    bool teleportedToRespawn = false;
    Ref<Entity> RespawnText;                  // carries the respawn countdown's WorldLabel
    Ref<Entity> rootForRagdoll;               // the living model, whose pose the ragdoll takes
    Ref<Entity> ragdoll;                      // template cloned at the death
    float timeReloadWeapon = 0;               // seconds until the axe can strike again
    Ref<Entity> CoinCollectorObject;          // where coins fly to

    void Visit(FieldVisitor& visitor) override;

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    void LateUpdate() override;

    // Takes hit points away; death follows at the next physics step.
    void GetDamage(int damage);
    // Called by PlayerTrigger for every collider its volume overlaps, once per physics step.
    void OnTriggerActive(Collider& other);
    // The death's ragdoll, thrown along dir from contactPoint; switches the character off.
    Entity* ActiveRagdoll(glm::vec3 dir, glm::vec3 contactPoint);

    // Sets the trigger unless this animation is already requested and playing or blending in.
    void StartAnimation(const std::string& name);
    // Sets the trigger unconditionally.
    void StartAnimationForce(const std::string& name);

private:
    void OnPlayerDead();
    void StartRespawnTick();
    void RespawnTick();
    bool TakeDamageKey(bool inFixedStep);

    long damageKeyFrame_ = -1;     // frame whose keypad-minus press has been taken
    bool damageKeyPending_ = false;  // pressed in a frame without a physics step
};

}  // namespace th
