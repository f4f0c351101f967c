/*
 * Drives the player: each physics step turns joystick input into velocity, facing and animation,
 * and advances health and timers. FixedUpdate runs in a fixed order with early returns, so a dead
 * or waiting character never reaches movement. regenID is one tween slot shared by regeneration
 * and the respawn ticks, which keeps them from overlapping. Damage just lowers myCurrentHP; the
 * step notices zero and hands the death to PlayerCombat, while overlapped colliders go to
 * DispatchInteraction.
 */
#include "player/PlayerController.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"
#include "engine/graphics/Camera.h"
#include "engine/input/Input.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"
#include "game/GameAudio.h"
#include "game/DevKeys.h"
#include "game/GameManager.h"
#include "game/GameMath.h"
#include "game/Registration.h"
#include "game/Settings.h"
#include "hud/UIManager.h"
#include "player/PlayerCombat.h"
#include "player/PlayerInteractions.h"

namespace th {

TH_REGISTER_COMPONENT(PlayerController);
TH_REQUIRE_IN_LEVEL(PlayerController, Settings);
TH_REQUIRE_IN_LEVEL(PlayerController, GameManager);

Ref<PlayerController> PlayerController::Instance;

namespace {
constexpr glm::vec3 kUp{0, 1, 0};
constexpr float kExtraFall = 1.5f;  // pulls the character down on top of gravity
constexpr int kDebugKeyDamage = 17;
}  // namespace

void PlayerController::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(MyBag);
    TH_FIELD(animator);
    TH_FIELD(MyHPBar);
    TH_FIELD(playerMineCallback);
    TH_FIELD(PlayerWeaponFXPoint);
    TH_FIELD(GatherFx);
    TH_FIELD(joystick);
    TH_FIELD(rb);
    TH_FIELD(direction);
    TH_FIELD(tmpVec);
    TH_FIELD(isMoving);
    TH_FIELD(gatherID);
    TH_FIELD(curAnimation);
    TH_FIELD(isAction);
    TH_FIELD(timeAction);
    TH_FIELD(_hpBar);
    TH_FIELD(myHPBarClass);
    TH_FIELD(myMaxHP);
    TH_FIELD(myCurrentHP);
    TH_FIELD(regenID);
    TH_FIELD(PlayerDead);
    TH_FIELD(respawnPoint);
    TH_FIELD(teleportedToRespawn);
    TH_FIELD(RespawnText);
    TH_FIELD(rootForRagdoll);
    TH_FIELD(ragdoll);
    TH_FIELD(timeReloadWeapon);
    TH_FIELD(CoinCollectorObject);
}

void PlayerController::Awake() {
    if (!IsRegistered(Instance)) Instance = this;
}

void PlayerController::Start() {
    Scene& scene = GetScene();
    if (Instance != this) {
        scene.Destroy(&GetEntity());
        // Leaves before the effect and HP bar are cloned, so a duplicate leaves nothing behind in
        // the scene.
        return;
    }
    Settings* settings = Settings::Instance.Get();
    if (GameManager* manager = GameManager::Instance.Get()) joystick = manager->joystick;
    rb = GetEntity().GetComponent<Rigidbody>();

    PlayerWeaponFXPoint = scene.Find("FXPoint");
    if (PlayerWeaponFXPoint && settings && settings->WeaponHitFX2) {
        Entity* fx = scene.Instantiate(*settings->WeaponHitFX2, PlayerWeaponFXPoint.Get());
        GatherFx = fx->GetComponentInChildren<ParticleSystem>(true);
    }

    GameManager* manager = GameManager::Instance.Get();
    UIManager* ui = UIManager::Instance.Get();
    if (manager && manager->PlayerHPBarTemplate) {
        // The bar hangs under the HUD root, not under the character, so switching the character
        // off does not hide it.
        _hpBar = scene.Instantiate(*manager->PlayerHPBarTemplate, ui ? ui->HUDRoot.Get() : nullptr);
        myHPBarClass = _hpBar->GetComponent<HPBar>();
    } else {
        Log::Error("PlayerController: GameManager has no PlayerHPBarTemplate; the player has no HP bar");
    }

    myMaxHP = myCurrentHP = settings ? settings->PlayerMaxHp : 100;
    if (myHPBarClass) {
        myHPBarClass->CurrentValue = static_cast<float>(myCurrentHP);
        myHPBarClass->MaxValue = static_cast<float>(myMaxHP);
    }
    if (_hpBar) _hpBar->SetActive(false);

    respawnPoint = scene.Find("PlayerRespawnPoint");
}

bool PlayerController::TakeDamageKey(bool inFixedStep) {
    // Keys latch per frame but physics steps do not line up with frames: a press is taken by the
    // first physics step of its frame, or by the next one when its frame had none.
    const long frame = GetTime().frameCount;
    // The frame number makes one press count once, even when its frame holds several physics steps
    // and then Update.
    bool down = DevKeyDown(GetScene(), Key::KeypadMinus) && damageKeyFrame_ != frame;
    if (down) damageKeyFrame_ = frame;
    if (!inFixedStep) {
        // A press that Update sees in frame 100, with no step in that frame, waits here for the
        // next step. Presses in several such frames merge into one hit.
        damageKeyPending_ = damageKeyPending_ || down;
        return false;
    }
    bool take = down || damageKeyPending_;
    damageKeyPending_ = false;
    return take;
}

void PlayerController::Update() { TakeDamageKey(false); }

void PlayerController::FixedUpdate() {
    Settings* settings = Settings::Instance.Get();
    GameManager* manager = GameManager::Instance.Get();
    if (!settings || !manager) return;
    Tweens& tweens = GetTweens(GetScene());
    const float dt = GetTime().fixedDeltaTime;

    // 1. HP bar
    if (myHPBarClass) myHPBarClass->CurrentValue = static_cast<float>(myCurrentHP);
    if (_hpBar) _hpBar->SetActive(myCurrentHP != myMaxHP);

    // 2. debug damage
    if (TakeDamageKey(true)) GetDamage(kDebugKeyDamage);

    // 3. waiting at the respawn point
    if (PlayerDead && teleportedToRespawn) {
        StartAnimation("idle");
        if (animator) animator->SetTrigger("idle");
        StartRespawnTick();
        // Returning here keeps the death test below from firing again while the hit points climb
        // from 0.
        return;
    }

    // 4. death
    if (myCurrentHP <= 0) {
        myCurrentHP = 0;
        // Switches this entity off, but the call still returns here; the PlayerDead tests in steps
        // 5 and 6 end the step.
        OnPlayerDead();
    }

    // 5. health tick
    if (myCurrentHP < myMaxHP && !tweens.IsTweening(regenID)) {
        if (PlayerDead) return;
        Ref<PlayerController> self(this);
        // The tick starts while health is missing and pays out a second later without a cap, so 97
        // of 100 with 5 per second ends at 102.
        regenID = tweens.Value(0, 1, 1)
                      .OnComplete([self] {
                          Settings* s = Settings::Instance.Get();
                          if (self && s) self->myCurrentHP += s->HPRegenPerSecond;
                      })
                      .Id();
    }

    // 6.
    if (PlayerDead) return;

    // 7. joystick, in world axes whatever the camera's orientation
    isMoving = false;
    float horizontal = joystick ? joystick->Horizontal() : 0.0f;
    float vertical = joystick ? joystick->Vertical() : 0.0f;
    // Stick (0.6, 0.8) becomes (0.6, 0, 0.8); a smaller push gives a shorter vector and so a
    // slower run.
    direction = glm::vec3(0, 0, 1) * vertical + glm::vec3(1, 0, 0) * horizontal;
    if (direction.x != 0 || direction.z != 0) isMoving = true;

    // 8. debug line
    const bool playing = manager->_mode == GameManager::GameMode::play;
    glm::vec3 velocity = rb ? rb->Velocity() : glm::vec3(0);
    if (Log::Enabled(LogLevel::Debug))
        Log::Debug("dir: " + FormatVec3(direction) + ", mv: " + (isMoving ? "true" : "false") +
                   ", pl: " + (playing ? "true" : "false") + ", vel: " + FormatVec3(velocity));

    // 9. movement
    const char* wanted;
    if (isMoving && playing) {
        // This sets a velocity, not a displacement: speed 200 at a 0.02 s step gives 4 for a full
        // push, so changing the step length changes the run speed. Vertical speed restarts at 0
        // here, before the extra fall.
        if (rb) rb->SetVelocity(direction * settings->PlayerMoveSpeed * dt);
        if (animator) animator->SetFloat("speed", glm::length(direction) * settings->PlayerSpeedMultiplier);
        if (rb) {
            glm::vec3 forward = rb->GetEntity().Forward();
            glm::vec3 turned = TurnTowardsFlat(forward, direction, settings->PlayerRotationSpeed * dt);
            rb->SetRotation(LookRotation(turned, kUp));
        }
        wanted = "run";
    } else {
        if (rb) {
            glm::vec3 v = rb->Velocity();
            // Keeps the fall speed and drops the sideways part, so releasing the stick stops the
            // run at once.
            tmpVec = glm::vec3(0, v.y, 0);
            rb->SetVelocity(tmpVec);
        }
        wanted = "idle";
    }

    // 10.
    if (!isAction) StartAnimation(wanted);

    // 11. extra fall
    if (rb) rb->SetVelocity(rb->Velocity() - kUp * kExtraFall);

    // 12. the bag shows the stock of wood and stone
    if (MyBag)
        MyBag->SetLocalScale(glm::vec3(1) *
                             (1 + (manager->CurrentWood + manager->CurrentStone) / settings->BagMaxCapacity));

    // 13. action timer
    if (isAction) {
        // Work and strikes set timeAction again when they start, so back-to-back actions push this
        // end further out.
        timeAction -= dt;
        if (timeAction <= 0) {
            isAction = false;
            StartAnimation("idle");
        }
    }

    // 14. reload timer
    timeReloadWeapon -= dt;
}

void PlayerController::LateUpdate() {
    if (!_hpBar || !MyHPBar) return;
    Camera* camera = Camera::Main(GetScene());
    RectTransform* rect = _hpBar->GetComponent<RectTransform>();
    if (!camera || !rect) return;
    glm::vec3 screen = camera->WorldToScreenPoint(MyHPBar->Position());
    rect->SetScreenPosition(glm::vec2(screen.x, screen.y));
}

void PlayerController::StartAnimation(const std::string& name) {
    // This test lets FixedUpdate ask every step without piling up triggers. A matching name alone
    // is not enough: when the animator has left the state, the trigger is sent again.
    if (animator && curAnimation == name &&
        (animator->CurrentStateName() == name || animator->NextStateName() == name))
        return;
    curAnimation = name;
    if (animator) animator->SetTrigger(name);
}

void PlayerController::StartAnimationForce(const std::string& name) {
    // Storing the name makes the next run or idle request differ from it, so StartAnimation goes
    // through after the attack.
    curAnimation = name;
    if (animator) animator->SetTrigger(name);
}

void PlayerController::GetDamage(int damage) {
    if (damage > 0 && !PlayerDead) PlaySfx(GetScene(), Sfx::PlayerHurt, GetEntity().Position());
    // May go below zero; the death branch of the physics step sets it back to 0.
    myCurrentHP -= damage;
}

void PlayerController::OnTriggerActive(Collider& other) { DispatchInteraction(*this, other); }

void PlayerController::OnPlayerDead() { RunDeathSequence(*this); }

Entity* PlayerController::ActiveRagdoll(glm::vec3 dir, glm::vec3 contactPoint) {
    return ThrowRagdoll(*this, dir, contactPoint);
}

void PlayerController::StartRespawnTick() {
    Tweens& tweens = GetTweens(GetScene());
    // Called every step of the wait; the running tick turns the extra calls away. A regeneration
    // tick left over from before the death also has to finish first.
    if (tweens.IsTweening(regenID)) return;
    Ref<PlayerController> self(this);
    regenID = tweens.Value(0, 1, 1)
                  .OnComplete([self] {
                      if (self) self->RespawnTick();
                  })
                  .Id();
}

void PlayerController::RespawnTick() { RunRespawnTick(*this); }

}  // namespace th
