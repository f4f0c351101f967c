/*
 * Runs 60 Hz frames over 50 Hz physics steps and checks that an interpolated body's entity moves
 * evenly from frame to frame while the simulation itself stays untouched. The fixture slides two
 * equal bodies side by side: the one without interpolation shows the plain step positions and
 * serves as the reference for the other. The tests then disturb the smooth one by spinning it,
 * writing its pose, teleporting it, taking it out of the world or making it kinematic. Throughout,
 * the body's own position is the last step's, and the entity's is a blend that lags it by no more
 * than one step.
 */
#include "PhysicsFixture.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace th::test {
namespace {

constexpr float kFrame = 1.0f / 60;
constexpr glm::vec3 kVelocity{3, 0, 0};  // 5 cm a frame, 6 cm a step

// Turns its body every fixed step by code, as the player controller does while running.
class Turner final : public Component {
    TH_COMPONENT(Turner)
public:
    void FixedUpdate() override {
        auto* rb = GetEntity().GetComponent<Rigidbody>();
        // Writes back the rotation the entity already shows, so the heading does not change. What
        // counts is that a pose is written in every step, which must not reset the blend or pull
        // the position back.
        rb->SetRotation(GetEntity().Rotation());
    }
};

// Two identical bodies sliding through empty space side by side at constant velocity, one of them
// interpolated; frames at 60 Hz against 50 Hz steps.
struct InterpolationTest : PhysicsTest {
    Entity* smooth = nullptr;
    Entity* stepped = nullptr;
    Rigidbody* smoothBody = nullptr;
    Rigidbody* steppedBody = nullptr;

    void SetUp() override {
        smooth = Slider("Smooth", 0, true, &smoothBody);
        // Five metres to the side, so the two balls of radius 0.5 never meet.
        stepped = Slider("Stepped", 5, false, &steppedBody);
        Step();  // both bodies join the world and take their velocity
        smoothBody->SetVelocity(kVelocity);
        steppedBody->SetVelocity(kVelocity);
    }

    // Returns the entity and hands its body out through the pointer. Angular drag is zero so that
    // a spin keeps its rate; with drag, the turn per frame would shrink over time.
    Entity* Slider(const char* name, float z, bool interpolate, Rigidbody** body) {
        Entity* e = At(name, {0, 1, z});
        *body = Body(e, false, false);
        (*body)->interpolate = interpolate;
        (*body)->angularDrag = 0;
        Sphere(e, 0.5f);
        return e;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) scene.Frame(kFrame);
    }
};

TEST_F(InterpolationTest, AnInterpolatedBodyAdvancesByTheSameAmountEveryFrameAndAnotherInWholeSteps) {
    // The first frames fill the blend with two poses of the sliding motion, since the bodies stood
    // still in the step before.
    Frames(3);
    float lastSmooth = smooth->Position().x, lastStepped = stepped->Position().x;
    int still = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        SCOPED_TRACE(frame);
        float smoothAdvance = smooth->Position().x - lastSmooth;
        float steppedAdvance = stepped->Position().x - lastStepped;
        EXPECT_NEAR(smoothAdvance, kVelocity.x * kFrame, 1e-3f);
        // Without interpolation a frame shows no step or one (6 cm) or, rarely, two.
        float steps = steppedAdvance / (kVelocity.x * 0.02f);
        // The reference may only move by whole steps of 0.06 m, so the quotient has to be close to
        // an integer.
        EXPECT_NEAR(steps, std::round(steps), 1e-3f);
        still += std::round(steps) == 0 ? 1 : 0;
        lastSmooth = smooth->Position().x;
        lastStepped = stepped->Position().x;
    }
    // 60 frames last 1 s and hold 50 steps, which leaves about 10 frames without one; 8 allows for
    // rounding and for frames with two.
    EXPECT_GE(still, 8) << "about one frame in six has no step";
}

TEST_F(InterpolationTest, TheBodysOwnPoseIsTheLastStepsWhileItsEntityShowsTheBlend) {
    for (int frame = 0; frame < 30; ++frame) {
        Frames(1);
        SCOPED_TRACE(frame);
        EXPECT_NEAR(smoothBody->Position().x, stepped->Position().x, 1e-5f);
        EXPECT_NEAR(smoothBody->WorldCenterOfMass().x, steppedBody->WorldCenterOfMass().x, 1e-5f);
        EXPECT_NEAR(smoothBody->Velocity().x, kVelocity.x, 1e-5f);
        // The entity lags at most one step behind the body.
        EXPECT_LE(smooth->Position().x, smoothBody->Position().x + 1e-5f);
        // The blend lies between the last two steps, so it trails the body by at most 3 * 0.02 =
        // 0.06 m.
        EXPECT_GE(smooth->Position().x, smoothBody->Position().x - kVelocity.x * 0.02f - 1e-5f);
    }
    // Elapsed time less the step in SetUp, which ran before the velocity was set, and less the
    // part of a step not simulated yet. Thirty frames are 0.5 s, or 1.5 m; if rounding leaves the
    // last step pending, the alpha term makes up for it.
    EXPECT_NEAR(smoothBody->Position().x, kVelocity.x * (scene.GetTime().time - 0.02 - scene.FixedStepAlpha() * 0.02), 1e-3f)
        << "the blend never feeds back into the simulation";
}

TEST_F(InterpolationTest, ASpinningBodyTurnsByTheSameAngleEveryFrame) {
    smoothBody->SetVelocity({0, 0, 0});
    smoothBody->SetAngularVelocity({0, 3, 0});
    Frames(3);
    auto heading = [&] { return std::atan2(smooth->Forward().x, smooth->Forward().z); };
    float last = heading();
    for (int frame = 0; frame < 30; ++frame) {
        Frames(1);
        SCOPED_TRACE(frame);
        // Wraps the difference into -π to π, so that crossing the cut of atan2, say from 3.12 to
        // -3.11, reads as a turn of 0.05 and not -6.23.
        float turn = std::remainder(heading() - last, 2 * glm::pi<float>());
        EXPECT_NEAR(turn, 3 * kFrame, 2e-3f);
        last = heading();
    }
}

TEST_F(InterpolationTest, TurningTheBodyByCodeEveryStepKeepsItsMotionSmooth) {
    smooth->AddComponent<Turner>();
    Frames(3);
    float last = smooth->Position().x;
    for (int frame = 0; frame < 30; ++frame) {
        Frames(1);
        SCOPED_TRACE(frame);
        EXPECT_NEAR(smooth->Position().x - last, kVelocity.x * kFrame, 1e-3f);
        last = smooth->Position().x;
    }
    EXPECT_NEAR(smoothBody->Position().x, stepped->Position().x, 1e-4f) << "turning in place does not pull it back";
}

// A teleport at every phase of the 60/50 beat, by either way of placing a body.
TEST_F(InterpolationTest, ATeleportByCodeIsShownAtOnceAndBlendsFromTheNewPlaceOnly) {
    for (bool throughBody : {false, true}) {
        for (int phase = 0; phase < 6; ++phase) {
            SCOPED_TRACE(std::string(throughBody ? "Rigidbody" : "Entity") + " phase " + std::to_string(phase));
            Frames(phase + 2);
            // Far from where the body has got to, so even a small share of the old place in the
            // blend would show as a large jump.
            const glm::vec3 target{-40.0f - phase, 1, 0};
            if (throughBody)
                smoothBody->SetPosition(target);
            else
                smooth->SetPosition(target);
            // Exact and with no frame in between: the entity must show the target itself, not a
            // blend toward it.
            EXPECT_EQ(smooth->Position(), target);
            EXPECT_NEAR(smoothBody->Position().x, target.x, 1e-5f);
            float last = target.x;
            for (int frame = 0; frame < 8; ++frame) {
                Frames(1);
                float x = smooth->Position().x;
                EXPECT_GE(x, last - 1e-5f) << "frame " << frame << ": never back toward the old place";
                EXPECT_LE(x, last + kVelocity.x * 0.02f + 1e-4f) << "frame " << frame;
                last = x;
            }
            float steps = (smoothBody->Position().x - target.x) / (kVelocity.x * 0.02f);
            EXPECT_NEAR(steps, std::round(steps), 1e-3f) << "the body went on from the target in whole steps";
            // Eight frames last 0.133 s, between six and seven steps, so at least five must have
            // moved the body on.
            EXPECT_GE(steps, 5);
        }
    }
}

TEST_F(InterpolationTest, ABodyTakenOutOfTheWorldLeavesItsEntityWhereTheBodyWas) {
    // Seven frames are about 5.8 steps, which stops in the middle of a blend, so entity and body
    // differ.
    Frames(7);
    ASSERT_NE(smooth->Position().x, smoothBody->Position().x) << "the entity shows a blend";
    const float truth = smoothBody->Position().x;
    smooth->SetActive(false);
    // Leaving the world replaces the blended position with the body's true one at once. Otherwise
    // the body would later come back up to a step behind.
    EXPECT_EQ(smooth->Position().x, truth);
    Frames(5);
    EXPECT_EQ(smooth->Position().x, truth);
    smooth->SetActive(true);
    Frames(10);
    EXPECT_NEAR(smooth->Position().x, truth, 1e-5f) << "back at rest where it was";

    smoothBody->SetVelocity(kVelocity);
    Frames(7);
    const float before = smoothBody->Position().x;
    smoothBody->SetKinematic(true);
    Frames(2);
    EXPECT_NEAR(smooth->Position().x, before, 1e-5f) << "a kinematic body starts from its true pose";
    smooth->SetPosition({2, 1, 0});
    Frames(5);
    EXPECT_EQ(smooth->Position(), glm::vec3(2, 1, 0)) << "and then only follows its entity";
    smoothBody->SetKinematic(false);
    // The velocity is set after the switch, as a kinematic body would not take it.
    smoothBody->SetVelocity(kVelocity);
    Frames(10);
    EXPECT_GT(smooth->Position().x, 2.1f);
    EXPECT_LE(smooth->Position().x, smoothBody->Position().x + 1e-5f) << "interpolated again";

    // Destroys only the component. The entity lives on and must stay still, with nothing blending
    // it any more.
    scene.Destroy(smoothBody);
    Frames(3);
    const float left = smooth->Position().x;
    Frames(3);
    EXPECT_EQ(smooth->Position().x, left);
    // From here on only the world is asked, because the fixture's pointers refer to objects of the
    // scene just cleared.
    scene.Clear();
    Frames(3);
    EXPECT_EQ(physics.BodyCount(), 0);
}

}  // namespace
}  // namespace th::test
