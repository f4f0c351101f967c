#include <gtest/gtest.h>

#include "enemies/RBSleep.h"
#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace {

constexpr float kStep = 0.02f;

// A dormant crate hanging a metre above the ground, and balls thrown at it from the side.
class DormantTest : public testing::Test {
protected:
    th::Scene scene;
    th::Entity* crate = nullptr;
    th::Ref<th::RBSleep> sleep;

    void SetUp() override {
        scene.GetSystem<th::Physics>();
        scene.CreateEntity("Ground")->AddComponent<th::GroundCollider>();
        crate = scene.CreateEntity("Crate");
        crate->SetPosition({0, 1.5f, 0});
        crate->AddComponent<th::Rigidbody>()->mass = 10;
        crate->AddComponent<th::BoxCollider>()->size = {1, 1, 1};
        sleep = crate->AddComponent<th::RBSleep>();
    }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / kStep + 0.5f); ++i) scene.Frame(kStep);
    }
    // A ball on `layer` flying at the crate's side; gone after a second.
    void Throw(int layer) {
        th::Entity* ball = scene.CreateEntity("Ball");
        ball->SetLayer(layer);
        ball->SetPosition(crate->Position() + glm::vec3(-2, 0, 0));
        auto* body = ball->AddComponent<th::Rigidbody>();
        body->useGravity = false;
        body->mass = 0.5f;
        ball->AddComponent<th::SphereCollider>()->radius = 0.2f;
        scene.Frame(kStep);  // the body joins the world
        body->SetVelocity({6, 0, 0});
        Run(1);
        scene.Destroy(ball);
        scene.Frame(kStep);
    }
};

TEST_F(DormantTest, TheBodyHangsStillWithoutGravityUntilTouched) {
    Run(2);
    EXPECT_NEAR(crate->Position().y, 1.5f, 1e-4f);
    EXPECT_FALSE(sleep->rb->useGravity);
    EXPECT_TRUE(sleep->rb->IsSleeping());
}

TEST_F(DormantTest, LayersBelowTenLeaveItDormantAndLayerTenReleasesIt) {
    Run(0.1f);
    Throw(9);
    ASSERT_NE(sleep, nullptr);
    EXPECT_FALSE(sleep->rb->useGravity);
    EXPECT_GT(crate->Position().x, 0.05f);  // the ball did hit it
    EXPECT_GT(crate->Position().y, 1.4f);   // pushed, but nothing pulls it down

    Throw(10);
    EXPECT_EQ(sleep, nullptr);
    auto* body = crate->GetComponent<th::Rigidbody>();
    EXPECT_TRUE(body->useGravity);
    Run(2);
    EXPECT_NEAR(crate->Position().y, 0.5f, 0.1f);  // fallen onto the ground
}

}  // namespace
