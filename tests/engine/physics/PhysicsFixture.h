/*
 * Gives the physics tests a scene of their own, short builders to fill it and a way to advance it
 * by fixed steps. The builders hand out raw pointers to entities and components that the scene
 * creates, so tests never delete them. A Probe put on an entity counts the reports that reach it,
 * and can also write them to a log shared by several probes, which makes the order across entities
 * comparable.
 */
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace th::test {

// Records the physics reports its entity receives.
class Probe final : public Component {
    TH_COMPONENT(Probe)
public:
    int enters = 0, stays = 0, collisions = 0;
    std::vector<std::string>* log = nullptr;  // shared log of "receiver<other" lines
    Collision lastCollision;

    void OnTriggerEnter(Collider& other) override {
        ++enters;
        if (log) log->push_back("enter " + GetEntity().Name() + "<" + other.GetEntity().Name());
    }
    void OnTriggerStay(Collider& other) override {
        ++stays;
        if (log) log->push_back("stay " + GetEntity().Name() + "<" + other.GetEntity().Name());
    }
    void OnCollisionEnter(const Collision& collision) override {
        ++collisions;
        // Kept by value, so a test can look at the latest hit after the step has ended.
        lastCollision = collision;
        if (log) log->push_back("hit " + GetEntity().Name() + "<" + collision.other->GetEntity().Name());
    }
};

struct PhysicsTest : testing::Test {
    Scene scene;
    // Taken from scene, so scene must stay declared above it: members are initialised in
    // declaration order.
    Physics& physics = scene.GetSystem<Physics>();
    static constexpr float kStep = 0.02f;

    // One frame of exactly one fixed step: FixedUpdate, then the physics step and its reports.
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) scene.Frame(kStep);
    }

    Entity* Ground(float y = 0) {
        Entity* e = scene.CreateEntity("Ground");
        e->SetPosition({0, y, 0});
        e->AddComponent<GroundCollider>();
        return e;
    }

    Entity* At(const std::string& name, glm::vec3 position, Entity* parent = nullptr) {
        Entity* e = scene.CreateEntity(name, parent);
        e->SetPosition(position);
        return e;
    }

    Rigidbody* Body(Entity* e, bool kinematic = false, bool gravity = true) {
        // The flags are set after the component is added but before a step runs, so the first step
        // already sees them.
        auto* rb = e->AddComponent<Rigidbody>();
        rb->isKinematic = kinematic;
        rb->useGravity = gravity;
        return rb;
    }

    BoxCollider* Box(Entity* e, glm::vec3 size, bool trigger = false) {
        auto* c = e->AddComponent<BoxCollider>();
        c->size = size;
        c->isTrigger = trigger;
        return c;
    }

    SphereCollider* Sphere(Entity* e, float radius, bool trigger = false) {
        auto* c = e->AddComponent<SphereCollider>();
        c->radius = radius;
        c->isTrigger = trigger;
        return c;
    }
};

// NaN and infinity both fail. Worth asserting first, since std::min(lowest, NaN) returns lowest
// and would hide a broken position.
inline bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace th::test
