/*
 * Drops a one-metre box and checks that after 4 s it rests with its centre at half its height, and
 * after 7 s is asleep there.
 */
#include "PhysicsFixture.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace th::test {
namespace {

using BodyTest = PhysicsTest;

TEST_F(BodyTest, ABoxDroppedOnTheGroundComesToRestOnIt) {
    Ground();
    Entity* box = At("Box", {0, 3, 0});
    Rigidbody* rb = Body(box);
    Box(box, {1, 1, 1});
    Step(200);
    EXPECT_NEAR(box->Position().y, 0.5f, 0.02f);
    EXPECT_LT(glm::length(rb->Velocity()), 0.05f);
    Step(150);
    EXPECT_TRUE(rb->IsSleeping());
    EXPECT_NEAR(box->Position().y, 0.5f, 0.02f);
}

}  // namespace
}  // namespace th::test
