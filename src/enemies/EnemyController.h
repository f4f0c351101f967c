#pragma once
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "engine/anim/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/nav/NavMeshAgent.h"
#include "enemies/HPBarUnit.h"
#include "enemies/RoadPoints.h"
#include "game/EnemyParams.h"
#include "player/PlayerController.h"

namespace th {

// An enemy soldier, on the root of every enemy template (layer 13): walks its road to the king
// tower, picks the player, a tower or a wall as a target when its kind is armed, strikes it at
// its reload pace, and damages the king tower and leaves when it touches the king tower's
// trigger (layer 11). Hit points, the HP bar and the death with its ragdoll: GetDamage.
//
// Lifecycle: the wave manager sets roadPoints and spawnId right after cloning, before Start.
// Start copies the kind's row of Settings.Params, names the entity, sets the agent's speed,
// heads for the first way point, clones the hidden HP bar under the HUD and the strike effect
// under fxPlace, and finds the towers and the player. Update, until the killing blow: ground
// ray, target search, reload timer, walking or striking. It reads no game mode.
class EnemyController : public Component {
    TH_COMPONENT(EnemyController)

public:
    Ref<HPBarUnit> barUnit;                // the HP bar, cloned under the HUD in Start
    Ref<Animator> animator;                // triggers and states "Run" and "Attack"
    Ref<Entity> ragdoll;                   // template that replaces the enemy at death
    Ref<Entity> Head;                      // where arrows aim
    Ref<Entity> fxPlace;                   // parent of the strike effect; removed at death
    EnemyType enemyType = EnemyType::noWeapon;  // picks the row of Settings.Params
    EnemyParams enemyParams;               // own copy of the row; health is the current hit points
    Ref<NavMeshAgent> agent;               // on its own entity, taken in Start
    int maxHealth = 0;                     // hit points at set-up
    Ref<ParticleSystem> attackFX;          // played when a strike on the player lands
    std::vector<Ref<Tower>> towers;        // towers standing at set-up (armed kinds only)
    bool isAttackTarget = false;           // has a target other than its road
    glm::vec3 attackTarget{0};             // point faced when striking a tower or wall
    Ref<Tower> towerTarget;
    Ref<GhostWall> wallTarget;
    float curTimeReloadWeapon = 0;         // seconds until the next strike; keeps falling below 0
    bool isAttackPlayer = false;           // the target is the player
    bool isDead = false;                   // from the killing blow on; never cleared
    float timeUpdateTargetWall = 0;        // seconds until the next wall search
    Ref<PlayerController> playerController;
    std::string curAnimation;              // the last trigger requested
    int spawnId = 0;                       // number of the spawn point it came from
    // The way points of its spawn point's road, shared with the Road (see RoadPoints): set it
    // with SetRoad right after cloning, before Start. An empty list walks straight to the
    // king tower.
    RoadPoints roadPoints;
    int curRoadPoint = 0;                  // index of the way point walked to now

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;

    void Start() override;
    void Update() override;
    void OnTriggerEnter(Collider& other) override;

    // Takes `damage` hit points (never below 0); dir is the blow's direction, which throws the
    // body at death. A hit shows the HP bar; the killing blow drops the enemy out of the wave,
    // drops its coins and replaces it by its ragdoll. A dead enemy ignores every later hit.
    void GetDamage(int damage, glm::vec3 dir);
    // Clones the ragdoll at the enemy's placement, gives it the enemy's pose, deactivates the
    // enemy and throws every body of the ragdoll; returns the ragdoll.
    Entity* ActiveRagdoll(glm::vec3 dir, glm::vec3 contactPoint);
    // Copies local positions and rotations from one tree onto another, child by child by index
    // (surplus children on either side keep their pose).
    static void ConfigureRagdollPosition(const Entity& reference, Entity& ragdollPart);
    // Shares a road's way point list: `road` is the component that owns `points` (the spawn
    // point's Road). Call it right after cloning, before the enemy's Start.
    void SetRoad(const Component& road, const std::vector<Ref<Entity>>& points) { roadPoints.Share(road, points); }

    int SpawnId() const { return spawnId; }
    void SetSpawnId(int id) { spawnId = id; }

private:
    glm::vec3 GoKingTower();
    void FindTargetPlayer();
    void FindTargetTower();
    void FindTargetWall();
    void SetAnimation(const std::string& anim);
    void SetAnimationForce(const std::string& anim);

    // The animator and its entity (the model) as plain pointers, taken anew only when `animator`
    // was re-set or the enemy's subtree lost something (Entity::SubtreeLosses): the per-frame
    // ground placement and animation requests then touch no reference handle.
    struct AnimatorCache {
        Ref<Animator> ref;  // what `animator` was when taken (holds its handle)
        Animator* animator = nullptr;  // null when none, or when it is not on this enemy's tree
        Entity* model = nullptr;
        uint32_t losses = 0;
        bool taken = false;
    };
    Runtime<AnimatorCache> animatorCache_;
    const AnimatorCache& Animation();
    Animator* AnimatorNow();

    void UpdatePlayerTarget();
    void UpdateStructureTarget();
    void GiveUpTarget();
    void DropToGround();
    PlayerController* Player();
    // The king tower's point that ends every road, or none.
    Entity* KingTowerGoal() const;
    // Takes the enemy out of the wave's list of enemies in play.
    void LeaveWave();
    void DropCoins();

    // The walking agent's requests, skipped without an agent.
    void AgentSetStopped(bool stopped);
    void AgentSetStoppingDistance(float distance);
    void AgentSetDestination(glm::vec3 destination);
    float AgentRemainingDistance();
    bool AgentRemainingDistanceBelow(float distance);
};

}  // namespace th
