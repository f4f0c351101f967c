#pragma once
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Scene.h"

namespace th {

class Collider;
class Rigidbody;
class Joint;

// The first collider a ray meets.
struct RaycastHit {
    glm::vec3 point{0};            // world point where the ray meets the collider
    glm::vec3 normal{0};           // unit surface normal there, facing the ray's origin side
    float distance = 0;            // from the ray's origin, world units
    Collider* collider = nullptr;  // the collider hit
};

// The physics world of a scene, on Bullet. Rigidbody, Collider and Joint components take part
// while they are enabled on active entities; they join the world at the next step (or at the
// first query or body operation before it) and leave it at once when disabled.
//
// Run is one fixed step of dt seconds (one Bullet substep):
// 1 bodies and colliders are brought up to date: static and kinematic ones follow their
//   entity's world placement (scale included in the collider shapes), a dynamic body whose
//   entity was moved by code since the last step is teleported there (velocity kept);
// 2 the world advances by dt;
// 3 dynamic bodies write their pose to their entities (parents before children);
//   after the frame's last step, bodies with `interpolate` show instead the pose between their
//   last two steps (Scene::FixedStepAlpha); the next step puts the true one back first, and a
//   move by code since (entity or Rigidbody) still teleports, with no blend from the old place;
// 4 reports, in the order of the colliders' creation index (lower pair first):
//   OnTriggerEnter on the first step of an overlap, then OnTriggerStay on every step of it
//   (the first included), for every overlap of a trigger with any other collider (trigger,
//   kinematic, dynamic or static) on a layer IgnoreLayerCollision does not keep apart from
//   its own; then OnCollisionEnter (with one contact point) on the first step two non-trigger
//   colliders touch, when at least one is a dynamic body or both move
//   (kinematic bodies, moved colliders): kinematic bodies pass the static scenery unreported.
//   Each report goes to the enabled components of the collider's entity and, when different,
//   of its attached rigidbody's entity. Pairs are collected first; a call is skipped when
//   either collider or the receiving component is no longer active and enabled.
// Overlaps are tested where things stand at the start of the step (code placements included),
// so a dynamic body's own motion shows in the next step's reports. Colliders of one rigidbody
// never report against each other. Disabling a collider ends its overlaps and contacts;
// enabling it again while overlapping gives a new enter. Overlaps and contacts are followed only
// where a component of either side takes their reports (for triggers this also keeps the pair
// out of the narrow phase); a component added where neither side had one hears an ongoing one
// as starting, at the next step. Dynamic bodies fall asleep after two
// seconds below 0.5 m/s and 0.8 rad/s; a body moving more than 4 cm in a step (or its own
// half thickness) is swept so it does not pass through what it meets.
class Physics final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Physics;

    Physics();
    ~Physics() override;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    void Run(Scene& scene, float dt) override;
    void AfterFixedSteps(Scene& scene) override;
    void OnSceneClearing(Scene& scene) override;
    void OnSceneCleared(Scene& scene) override;

    // First collider on a layer of layerMask along the ray within maxDistance (world units;
    // values above 1e5 are cut there). Triggers are skipped unless hitTriggers. A ray starting
    // inside a collider does not hit that collider. Sees colliders where the last step put them,
    // plus those added since. False (and hit unchanged) when nothing is hit.
    bool Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance, int layerMask,
                 RaycastHit* hit = nullptr, bool hitTriggers = false);

    // The colliders on a layer of layerMask whose shapes meet the sphere (world centre and
    // radius), each once, in creation order; hits is cleared first. Triggers count unless
    // hitTriggers is false. Sees colliders where the last step put them, plus those added since
    // (as Raycast). For things that fly too fast to be worth a body of their own (arrows): no
    // pair, no narrow phase and no report is kept for the sphere. Returns hits.size().
    int OverlapSphere(glm::vec3 center, float radius, int layerMask, std::vector<Collider*>& hits,
                      bool hitTriggers = true);

    // World gravity in m/s². [Default: (0, -9.81, 0)]
    glm::vec3 Gravity() const;
    void SetGravity(glm::vec3 gravity);
    // Colliders on these two layers pass through each other and report no contact, and
    // triggers on them report no overlap. Applies to pairs that start touching from now on.
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;

    // Brings pending additions and changes into the world now (Run and queries do it).
    void Flush();
    // Bodies and own collision objects in the world, for tests and profiling.
    int BodyCount() const;
    int CollisionObjectCount() const;

    struct Impl;
    Impl& GetImpl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace th
