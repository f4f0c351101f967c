#include "enemies/EnemyController.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "defence/GhostWall.h"
#include "defence/KingTower.h"
#include "defence/Tower.h"
#include "enemies/EnemyManager.h"
#include "economy/CoinSpawner.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/tween/Tweens.h"
#include "game/GameAudio.h"
#include "game/Settings.h"
#include "hud/UIManager.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(EnemyController);

namespace {
constexpr glm::vec3 kUp{0, 1, 0};
constexpr int kKingTowerLayer = 11;
constexpr int kEnemyLayer = 13;
// What enemies walk among and past: other enemies, scenery and ragdolls (0), towers (8),
// resources (10), walls (12), coins (17, 18). Nothing on these layers listens for an enemy's
// overlap and an enemy listens only for the king tower's trigger, so the pairs are never looked for.
constexpr int kLayersApartFromEnemies[] = {0, 8, 10, 12, kEnemyLayer, 17, 18};
constexpr float kWayPointReached = 1.0f;  // a way point counts as reached this close
constexpr float kStrikeSlack = 0.2f;      // strikes reach this much beyond the stopping distance
constexpr float kWallSearchPace = 0.5f;   // seconds between two wall searches on the road
constexpr float kStrikeLands = 0.7f;      // seconds from a strike's start to its blow on the player
constexpr float kGroundRay = 100;
// The ground ray starts this far above the feet: a ray that starts on the ground's surface
// may not meet it.
constexpr float kGroundRayLift = 0.5f;
constexpr float kGroundTolerance = 1e-3f;
// How far the navigation mesh may lie from the ground it was built on (a few voxels).
constexpr float kNavHeightSlack = 0.3f;
constexpr float kCoinLift = 0.15f;
constexpr float kBodyGone = 2;     // seconds from the killing blow until the enemy entity goes
constexpr float kRagdollGone = 2;  // seconds more until the ragdoll goes
constexpr float kExplosionRadius = 0.1f;

constexpr float kPathEnd = 0.3f;          // an agent this near its path's end walks no further

float Distance(const glm::vec3& a, const glm::vec3& b) { return glm::length(a - b); }

// Whether an enemy on the walkable ground can come within `reach` of point (always so without
// a mesh, where agents walk straight).
bool GroundWithinReach(const Scene& scene, const glm::vec3& point, float reach) {
    const NavMesh* mesh = scene.FindSystem<NavMesh>();
    if (!mesh || !mesh->IsBuilt()) return true;
    glm::vec3 onMesh;
    return mesh->SamplePosition(point, reach, &onMesh) && Distance(onMesh, point) < reach;
}
}  // namespace

void EnemyController::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(barUnit);
    TH_FIELD(animator);
    TH_FIELD(ragdoll);
    TH_FIELD(Head);
    TH_FIELD(fxPlace);
    TH_FIELD(enemyType);
    TH_FIELD(enemyParams);
    TH_FIELD(agent);
    TH_FIELD(maxHealth);
    TH_FIELD(attackFX);
    TH_FIELD(towers);
    TH_FIELD(isAttackTarget);
    TH_FIELD(attackTarget);
    TH_FIELD(towerTarget);
    TH_FIELD(wallTarget);
    TH_FIELD(curTimeReloadWeapon);
    TH_FIELD(isAttackPlayer);
    TH_FIELD(isDead);
    TH_FIELD(timeUpdateTargetWall);
    TH_FIELD(playerController);
    TH_FIELD(curAnimation);
    TH_FIELD(spawnId);
    TH_FIELD(roadPoints);
    TH_FIELD(curRoadPoint);
}

bool EnemyController::Validate(std::string* error) {
    if (!ragdoll) {
        *error = "EnemyController.ragdoll: an enemy needs a ragdoll template";
        return false;
    }
    return true;
}

void EnemyController::Start() {
    Scene& scene = GetScene();
    for (int layer : kLayersApartFromEnemies) scene.GetSystem<Physics>().IgnoreLayerCollision(kEnemyLayer, layer);
    Settings* settings = Settings::Instance.Get();

    // Its own copy of the kind's row (the first row of that kind), so hits never reach the table.
    if (settings)
        for (const EnemyParams& row : settings->Params)
            if (row.enemyType == enemyType) {
                enemyParams.Copy(row);
                break;
            }
    const bool armed = enemyParams.armedType != EnemyParams::ArmedType::No;

    // Two enemies may share a name; nothing depends on it.
    GetEntity().SetName(std::string(armed ? "EnemyArmed" : "Enemy") + std::to_string(GetRandom().Range(1, 1000)));

    maxHealth = enemyParams.health;
    agent = GetEntity().GetComponent<NavMeshAgent>();
    if (agent) agent->speed = enemyParams.speed;
    GoKingTower();

    // The bar starts hidden.
    UIManager* ui = UIManager::Instance.Get();
    if (settings && settings->TemplateHPBarUnit) {
        Entity* bar = scene.Instantiate(*settings->TemplateHPBarUnit, ui ? ui->HUDRoot.Get() : nullptr);
        barUnit = bar->GetComponent<HPBarUnit>();
        if (barUnit)
            barUnit->SetProgress(maxHealth > 0 ? static_cast<float>(enemyParams.health) / maxHealth : 0.0f, &GetEntity());
        bar->SetActive(false);
    }

    if (armed) {
        std::vector<Tower*> found;
        scene.FindComponents(found);
        towers.assign(found.begin(), found.end());
    }
    playerController = scene.FindComponent<PlayerController>();

    if (settings && settings->WeaponHitFX2 && fxPlace) {
        Entity* fx = scene.Instantiate(*settings->WeaponHitFX2, fxPlace.Get());
        attackFX = fx->GetComponentInChildren<ParticleSystem>(true);
    }

    SetAnimation("Run");
}

void EnemyController::Update() {
    if (isDead) return;
    const float dt = GetTime().deltaTime;

    DropToGround();

    if (enemyParams.armedType != EnemyParams::ArmedType::No && !isAttackTarget) {
        FindTargetPlayer();
        if (!isAttackTarget && enemyParams.armedType != EnemyParams::ArmedType::PlayerOnly) FindTargetTower();
        if (!isAttackTarget) {
            timeUpdateTargetWall -= dt;
            if (timeUpdateTargetWall <= 0) {
                timeUpdateTargetWall = kWallSearchPace;
                FindTargetWall();
            }
        }
    }

    curTimeReloadWeapon -= dt;

    if (!isAttackTarget) {
        // The destination is set anew every frame; an unchanged one costs the agent nothing.
        glm::vec3 goal = GoKingTower();
        if (Distance(goal, GetEntity().Position()) < kWayPointReached) ++curRoadPoint;
    } else if (isAttackPlayer) {
        UpdatePlayerTarget();
    } else if (wallTarget || towerTarget) {
        UpdateStructureTarget();
    } else {
        // The target was destroyed under the enemy: back to the road rather than standing still.
        GiveUpTarget();
    }
}

void EnemyController::UpdatePlayerTarget() {
    PlayerController* player = playerController.Get();
    if (!player) {
        GiveUpTarget();
        return;
    }
    const glm::vec3 playerPos = player->GetEntity().Position();
    if (Distance(GetEntity().Position(), playerPos) < enemyParams.distanceAttackPlayer + kStrikeSlack) {
        AgentSetStopped(true);
        if (curTimeReloadWeapon <= 0) {
            GetEntity().LookAt(playerPos, kUp);
            SetAnimationForce("Attack");
            // The blow lands even if the player walked away or this enemy died meanwhile; the
            // effect only while it still exists.
            Ref<PlayerController> target(player);
            Ref<ParticleSystem> fx = attackFX;
            const int damage = enemyParams.damage;
            GetTweens(GetScene()).DelayedCall(kStrikeLands, [target, fx, damage] {
                if (target) target->GetDamage(damage);
                if (fx) fx->Play();
            });
            curTimeReloadWeapon = enemyParams.timeReloadWeapon;
            if (player->PlayerDead) {
                GiveUpTarget();
                return;
            }
        }
    } else {
        AgentSetStopped(false);
        AgentSetDestination(playerPos);
        SetAnimation("Run");
        // The stopping distance counts along the path, the reach straight to the player: where
        // the player stands a little off the walkable ground (beside a tree or the king tower),
        // an enemy stopped short walks on to the path's end; where even that end is out of
        // reach (the player went where none can follow), it goes on with its road.
        if (agent) {
            const float left = AgentRemainingDistance();
            if (left <= kPathEnd) {
                GiveUpTarget();
                return;
            }
            if (left <= agent->stoppingDistance + kPathEnd) AgentSetStoppingDistance(0);
        }
    }
    if (Distance(GetEntity().Position(), playerPos) > enemyParams.distanceLossPlayer) GiveUpTarget();
}

void EnemyController::UpdateStructureTarget() {
    const bool wall = static_cast<bool>(wallTarget);
    const float reach = wall ? enemyParams.distanceAttackWall : enemyParams.distanceAttackTower;
    if (AgentRemainingDistanceBelow(reach + kStrikeSlack)) {
        AgentSetStopped(true);
        if (curTimeReloadWeapon > 0) {
            FindTargetPlayer();
            return;
        }
        GetEntity().LookAt(attackTarget, kUp);
        SetAnimationForce("Attack");
        curTimeReloadWeapon = enemyParams.timeReloadWeapon;
        // A target brought to 0 keeps `active` until its own update clears it, so it is
        // struck once more after the reload.
        bool standing = true;
        if (wall) {
            wallTarget->GetDamage(enemyParams.damage);
            standing = wallTarget->active;
            if (!standing) wallTarget = nullptr;
        } else {
            towerTarget->GetDamage(enemyParams.damage);
            standing = towerTarget->active;
            if (!standing) towerTarget = nullptr;
        }
        if (!standing) {
            isAttackTarget = false;
            GoKingTower();
        }
        FindTargetPlayer();
    } else {
        isAttackTarget = false;
        if (wall) {
            wallTarget = nullptr;
            FindTargetWall();
        } else {
            towerTarget = nullptr;
            FindTargetTower();
        }
        FindTargetPlayer();
    }
}

void EnemyController::GiveUpTarget() {
    isAttackTarget = false;
    isAttackPlayer = false;
    GoKingTower();
}

glm::vec3 EnemyController::GoKingTower() {
    glm::vec3 goal;
    if (static_cast<size_t>(curRoadPoint) < roadPoints.size() && roadPoints[curRoadPoint]) {
        goal = roadPoints[curRoadPoint]->Position();
    } else if (Entity* king = KingTowerGoal()) {
        goal = king->Position();
    } else {
        goal = GetEntity().Position();
    }
    AgentSetStopped(false);
    AgentSetStoppingDistance(0);
    AgentSetDestination(goal);
    SetAnimation("Run");
    return goal;
}

void EnemyController::FindTargetPlayer() {
    PlayerController* player = Player();
    if (!player || player->PlayerDead) return;
    const glm::vec3 playerPos = player->GetEntity().Position();
    if (Distance(playerPos, GetEntity().Position()) >= enemyParams.distanceStartAttackPlayer) return;
    // A player standing where no walk ends within reach (deep beside the king tower) cannot be
    // struck: chasing it would hold the enemy off its road for good.
    if (agent && !GroundWithinReach(GetScene(), playerPos, enemyParams.distanceAttackPlayer + kStrikeSlack)) return;
    isAttackTarget = true;
    isAttackPlayer = true;
    towerTarget = nullptr;
    wallTarget = nullptr;
    AgentSetStoppingDistance(enemyParams.distanceAttackPlayer);
    AgentSetDestination(playerPos);
    SetAnimation("Run");
}

void EnemyController::FindTargetTower() {
    const glm::vec3 position = GetEntity().Position();
    for (const Ref<Tower>& ref : towers) {
        Tower* tower = ref.Get();
        if (!tower || !tower->WasBuild || !tower->active) continue;
        const glm::vec3 towerPos = tower->GetEntity().Position();
        if (Distance(towerPos, position) >= enemyParams.distanceStartAttack) continue;
        isAttackTarget = true;
        AgentSetStoppingDistance(enemyParams.distanceAttackTower);
        towerTarget = tower;
        attackTarget = towerPos;
        AgentSetStopped(false);
        AgentSetDestination(towerPos);
        SetAnimation("Run");
        return;
    }
}

void EnemyController::FindTargetWall() {
    // One list for every enemy: the scene keeps its answer until its structure changes.
    static std::vector<GhostWall*> walls;
    walls.clear();
    GetScene().FindComponents(walls);
    const glm::vec3 position = GetEntity().Position();
    for (GhostWall* wall : walls) {
        if (!wall->active || !wall->WasBuild) continue;
        if (Distance(wall->GetEntity().Position(), position) >= enemyParams.distanceStartAttackWall) continue;
        isAttackTarget = true;
        glm::vec3 point = wall->GetEntity().Position();
        Collider* collider = wall->GetEntity().GetComponent<Collider>();
        if (!collider) collider = wall->GetEntity().GetComponentInChildren<Collider>();
        if (collider) point = collider->ClosestPoint(position);
        AgentSetStoppingDistance(enemyParams.distanceAttackWall);
        wallTarget = wall;
        attackTarget = point;
        AgentSetStopped(false);
        AgentSetDestination(point);
        SetAnimation("Run");
        return;
    }
}

PlayerController* EnemyController::Player() {
    // Set-up finds only an active player; one that was waiting to respawn then is taken once
    // it stands again.
    if (!playerController) {
        PlayerController* registered = PlayerController::Instance.Get();
        if (registered && registered->GetEntity().ActiveInHierarchy()) playerController = registered;
    }
    return playerController.Get();
}

void EnemyController::DropToGround() {
    static const int groundMask = LayerMask::GetMask({"Default"});
    Entity& self = GetEntity();
    const glm::vec3 position = self.Position();
    RaycastHit hit;
    if (!GetScene().GetSystem<Physics>().Raycast(position + kUp * kGroundRayLift, -kUp, kGroundRay + kGroundRayLift,
                                                  groundMask, &hit))
        return;
    if (glm::length(hit.point - position) > kNavHeightSlack) {
        // A real drop: the agent is placed anew where the enemy lands.
        self.SetPosition(hit.point);
        return;
    }
    // The agent keeps the root at the navigation mesh's height, a little off the ground; moving
    // the root would place the agent anew (at rest) every frame, so the body stands on the
    // ground instead.
    Entity* model = Animation().model;
    if (!model || model == &self) {
        if (glm::length(hit.point - position) > kGroundTolerance) self.SetPosition(hit.point);
        return;
    }
    glm::vec3 at = model->Position();
    if (std::abs(at.y - hit.point.y) > kGroundTolerance) model->SetPosition({at.x, hit.point.y, at.z});
}

const EnemyController::AnimatorCache& EnemyController::Animation() {
    AnimatorCache& c = *animatorCache_;
    const Entity& self = GetEntity();
    if (!c.taken || c.losses != self.SubtreeLosses() || !c.ref.SharesHandle(animator)) {
        Animator* a = animator.Get();
        const bool onTree = a && a->GetEntity().IsDescendantOf(&self);
        c.ref = animator;
        c.animator = onTree ? a : nullptr;
        c.model = onTree ? &a->GetEntity() : nullptr;
        c.losses = self.SubtreeLosses();
        c.taken = true;
    }
    return c;
}

Animator* EnemyController::AnimatorNow() {
    Animator* a = Animation().animator;
    return a ? a : animator.Get();
}

void EnemyController::SetAnimation(const std::string& anim) {
    Animator* a = AnimatorNow();
    if (curAnimation == anim && a && (a->IsInState(anim) || a->IsEnteringState(anim))) return;
    SetAnimationForce(anim);
}

void EnemyController::SetAnimationForce(const std::string& anim) {
    curAnimation = anim;
    if (Animator* a = AnimatorNow()) a->SetTrigger(anim);
}

void EnemyController::OnTriggerEnter(Collider& other) {
    if (isDead || !other.isTrigger || other.Layer() != kKingTowerLayer) return;
    if (KingTower* king = other.GetEntity().GetComponentInParent<KingTower>()) king->GetDamage(enemyParams.damageKing);
    // Hidden for good: the bar goes with its enemy rather than piling up under the HUD.
    if (barUnit) GetScene().Destroy(&barUnit->GetEntity());
    LeaveWave();
    GetScene().Destroy(&GetEntity());
}

void EnemyController::GetDamage(int damage, glm::vec3 dir) {
    if (isDead) return;
    enemyParams.health -= damage;
    if (enemyParams.health < 0) enemyParams.health = 0;
    if (enemyParams.health > 0) {
        PlaySfx(GetScene(), Sfx::EnemyStruck, GetEntity().Position());
        if (barUnit) barUnit->SetProgress(static_cast<float>(enemyParams.health) / static_cast<float>(maxHealth), &GetEntity());
        return;
    }

    // The killing blow, in this order.
    Scene& scene = GetScene();
    isDead = true;
    PlaySfx(scene, Sfx::EnemyKilled, GetEntity().Position());
    LeaveWave();
    AgentSetStopped(true);
    if (barUnit) scene.Destroy(&barUnit->GetEntity());
    DropCoins();
    if (fxPlace) scene.Destroy(fxPlace.Get());
    Entity* body = ActiveRagdoll(dir, GetEntity().Position());

    Ref<Entity> self(&GetEntity());
    Ref<Entity> dead(body);
    GetTweens(scene).DelayedCall(kBodyGone, [self, dead] {
        if (self) self->GetScene().Destroy(self.Get());
        if (!dead) return;
        // Without colliders the body sinks through the ground before it goes. It lay still, so
        // its parts fall together without their joints (which would cost a solver each step).
        std::vector<Collider*> colliders;
        dead->GetComponentsInChildren(colliders);
        for (Collider* collider : colliders) collider->SetEnabled(false);
        std::vector<Joint*> joints;
        dead->GetComponentsInChildren(joints);
        for (Joint* joint : joints) joint->SetEnabled(false);
        GetTweens(dead->GetScene()).DelayedCall(kRagdollGone, [dead] {
            if (dead) dead->GetScene().Destroy(dead.Get());
        });
    });
}

Entity* EnemyController::ActiveRagdoll(glm::vec3 dir, glm::vec3 contactPoint) {
    Entity& self = GetEntity();
    if (!ragdoll) {
        self.SetActive(false);
        return nullptr;
    }
    Scene& scene = GetScene();
    Entity* clone = scene.Instantiate(*ragdoll, self.Position(), self.Rotation());
    ConfigureRagdollPosition(self, *clone);
    // The pose copy starts at the root with local values; the clone has no parent, so its
    // root takes the enemy's world placement, wherever the enemies' root lies.
    clone->SetPosition(self.Position());
    clone->SetRotation(self.Rotation());
    const glm::vec3 up = self.Up();
    self.SetActive(false);

    Settings* settings = Settings::Instance.Get();
    if (!settings) return clone;
    std::vector<Rigidbody*> bodies;
    clone->GetComponentsInChildren(bodies);
    for (Rigidbody* body : bodies) {
        if (!body->IsActiveAndEnabled()) continue;
        body->AddImpulse(dir * settings->MobPushedBackAtDeath);
        body->AddImpulse(up * settings->MobKickedUpAtDeath);
        body->AddExplosionImpulse(settings->MobExplosionForce, contactPoint, kExplosionRadius,
                                  settings->MobExplosionForceUpwards);
    }
    return clone;
}

void EnemyController::ConfigureRagdollPosition(const Entity& reference, Entity& ragdollPart) {
    ragdollPart.SetLocalPosition(reference.LocalPosition());
    ragdollPart.SetLocalRotation(reference.LocalRotation());
    for (size_t i = 0; i < reference.ChildCount() && i < ragdollPart.ChildCount(); ++i)
        ConfigureRagdollPosition(*reference.Child(i), *ragdollPart.Child(i));
}

Entity* EnemyController::KingTowerGoal() const {
    EnemyManager* waves = EnemyManager::instance.Get();
    return waves ? waves->enemyTarget.Get() : nullptr;
}

void EnemyController::LeaveWave() {
    if (EnemyManager* waves = EnemyManager::instance.Get()) waves->RemoveEnemy(this);
}

void EnemyController::DropCoins() {
    if (CoinSpawner* spawner = GetEntity().GetComponent<CoinSpawner>())
        spawner->SpawnCoins(GetEntity().Position() + kUp * kCoinLift, GetEntity().Forward(), enemyParams.KillCoins);
}

void EnemyController::AgentSetStopped(bool stopped) {
    if (agent) agent->isStopped = stopped;
}

void EnemyController::AgentSetStoppingDistance(float distance) {
    if (agent) agent->stoppingDistance = distance;
}

void EnemyController::AgentSetDestination(glm::vec3 destination) {
    if (agent) agent->SetDestination(destination);
}

float EnemyController::AgentRemainingDistance() { return agent ? agent->RemainingDistance() : 0.0f; }

bool EnemyController::AgentRemainingDistanceBelow(float distance) {
    return agent ? agent->RemainingDistanceBelow(distance) : 0.0f < distance;
}

}  // namespace th
