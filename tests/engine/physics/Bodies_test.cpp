/*
 * Drops, pushes, throws, switches off and clones rigid bodies in a small scene and compares where
 * they end up with hand-worked physics. A typical test builds entities through the fixture's
 * helpers, adds a body and a collider, advances the world by a number of fixed steps and then
 * reads the entity's position or the body's velocity. Tolerances leave room for solver slack, and
 * step counts are chosen so that the motion has ended, or is still under way, when it is read.
 * Several checks deliberately read a result before any step, because impulses, pose writes and
 * centre of mass must take effect at once.
 */
#include "PhysicsFixture.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Log.h"
#include "engine/physics/LayerMask.h"

namespace th::test {
namespace {

using BodyTest = PhysicsTest;

// The box's lower face starts 2.5 m up, a fall of about 0.7 s, so 200 steps of 0.02 s leave over 3
// s to settle. The centre then rests half the box's height above the ground. Sleep is checked only
// after 150 more steps, since a body must have been at rest for its delay first.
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

// Sets the body's velocity every fixed step, as the player controller does.
class Driver final : public Component {
    TH_COMPONENT(Driver)
public:
    glm::vec3 velocity{0};
    // The entity must carry a Rigidbody before the first fixed step, because the result is used
    // unchecked. Writing the velocity anew each step overrides whatever contacts did to it in the
    // step before.
    void FixedUpdate() override { GetEntity().GetComponent<Rigidbody>()->SetVelocity(velocity); }
};

TEST_F(BodyTest, AVelocitySetEveryStepMovesAFrictionlessCapsuleByVelocityTimesTime) {
    Ground();
    // Half of the 1.8 m height, so the capsule starts with its lower cap touching the ground.
    Entity* player = At("Player", {0, 0.9f, 0});
    Rigidbody* rb = Body(player);
    rb->freezeRotation = true;
    auto* capsule = player->AddComponent<CapsuleCollider>();
    capsule->radius = 0.4f;
    capsule->height = 1.8f;
    // With friction the ground would take some of the speed back within each step, and the
    // distance would fall short of velocity times time.
    capsule->friction = 0;
    // Lets the capsule settle first, so that the start position holds no leftover settling motion.
    Step(20);
    glm::vec3 start = player->Position();
    player->AddComponent<Driver>()->velocity = {3, 0, 0};
    Step(50);
    // 50 steps of 0.02 s at 3 m/s make 3 m.
    EXPECT_NEAR(player->Position().x - start.x, 3, 0.01f);
    EXPECT_NEAR(player->Position().y, 0.9f, 0.03f);
    EXPECT_NEAR(player->Position().z, 0, 1e-4f);
    EXPECT_NEAR(glm::dot(player->Up(), glm::vec3(0, 1, 0)), 1, 1e-5f) << "frozen rotation keeps it upright";
}

TEST_F(BodyTest, FrictionSlowsASlidingBoxToAStop) {
    Ground();
    Entity* crate = At("Crate", {0, 0.5f, 0});
    Rigidbody* rb = Body(crate);
    Box(crate, {1, 1, 1});
    // A few steps establish the contact with the ground before the push, so friction acts from the
    // start of the slide.
    Step(5);
    rb->SetVelocity({3, 0, 0});
    Step(100);
    EXPECT_LT(glm::length(rb->Velocity()), 0.01f);
    // The lower bound shows that the crate slid at all, the upper one that friction stopped it:
    // without friction, 100 steps at 3 m/s would carry it 6 m.
    EXPECT_GT(crate->Position().x, 0.3f);
    EXPECT_LT(crate->Position().x, 1.5f);  // μ 0.6: about v² / (2 μ g) = 0.76 m
}

TEST_F(BodyTest, MovingTheEntityOfADynamicBodyTeleportsIt) {
    Ground();
    Entity* box = At("Box", {0, 0.5f, 0});
    Rigidbody* rb = Body(box);
    Box(box, {1, 1, 1});
    Step(30);
    // The entity is written here, not the body: the next step must take the new place over instead
    // of putting the entity back where the body was.
    box->SetPosition({5, 3, 2});
    Step();
    EXPECT_NEAR(box->Position().x, 5, 1e-3f);
    EXPECT_NEAR(box->Position().z, 2, 1e-3f);
    // One step of falling from rest costs only about 4 mm, well inside the tolerance.
    EXPECT_NEAR(box->Position().y, 3, 0.02f);
    Step(100);
    EXPECT_NEAR(box->Position().y, 0.5f, 0.02f) << "it falls from where it was put";
    EXPECT_NEAR(box->Position().x, 5, 0.01f);

    rb->SetPosition({-4, 0.5f, 0});
    EXPECT_NEAR(box->Position().x, -4, 1e-5f) << "Rigidbody::SetPosition moves the entity at once";
    rb->SetRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)));
    Step();
    EXPECT_NEAR(box->Position().x, -4, 1e-3f);
    // A turn of 30 degrees about y takes the forward axis from (0, 0, 1) to (0.5, 0, 0.866). The
    // dot product of two unit vectors is 1 only when they agree.
    EXPECT_NEAR(glm::dot(box->Forward(), glm::vec3(std::sin(glm::radians(30.0f)), 0, std::cos(glm::radians(30.0f)))), 1,
                1e-4f);
}

TEST_F(BodyTest, AKinematicBodyFollowsItsEntityAndPushesDynamicOnes) {
    Ground();
    Entity* pusher = At("Pusher", {-2, 0.5f, 0});
    Rigidbody* kin = Body(pusher, true);
    Box(pusher, {1, 1, 1});
    Entity* crate = At("Crate", {0, 0.5f, 0});
    Body(crate);
    Box(crate, {1, 1, 1});
    Step(10);
    // The pusher moves 0.04 m before each step, which is 2 m/s and 2 m in all, from x = -2 to 0.
    // The 1 m gap between the boxes closes after 25 moves, and the other 25 push the crate.
    for (int i = 0; i < 50; ++i) {
        pusher->Translate({0.04f, 0, 0}, Space::World);
        Step();
    }
    EXPECT_NEAR(pusher->Position().x, 0, 1e-4f);
    EXPECT_NEAR(kin->Velocity().x, 2, 1e-3f) << "a kinematic body's velocity is its entity's motion";
    // With the pusher at 0, its front face is at 0.5 and the crate's centre can be no nearer than
    // 1; the missing 5 cm allow for overlap in the solver.
    EXPECT_GT(crate->Position().x, 0.95f) << "the crate was pushed ahead";
    kin->SetVelocity({0, 0, 10});
    Step();
    // Had the velocity counted, one step at 10 m/s would have moved the pusher 0.2 m along z.
    EXPECT_NEAR(pusher->Position().z, 0, 1e-6f) << "SetVelocity has no say over kinematic bodies";
}

TEST_F(BodyTest, SwitchingKinematicOffHandsTheBodyToGravity) {
    Ground();
    Entity* e = At("Log", {0, 3, 0});
    Rigidbody* rb = Body(e, true);
    Box(e, {2, 0.4f, 0.4f});
    // In these 0.4 s a falling body would drop almost 0.8 m, so an unchanged height shows that
    // gravity leaves a kinematic body alone.
    Step(20);
    EXPECT_NEAR(e->Position().y, 3, 1e-5f);
    rb->SetKinematic(false);
    Step(100);
    // The beam lies along x with a 0.4 m square section, so its centre rests at 0.2.
    EXPECT_NEAR(e->Position().y, 0.2f, 0.02f);
    rb->isKinematic = true;  // a direct write takes effect at the next step
    e->SetPosition({0, 2, 0});
    Step(20);
    EXPECT_NEAR(e->Position().y, 2, 1e-5f);
}

TEST_F(BodyTest, ImpulsesChangeVelocityByImpulseOverMass) {
    Entity* e = At("Ball", {0, 5, 0});
    Rigidbody* rb = Body(e, false, false);
    rb->mass = 2;
    Sphere(e, 0.5f);
    // Velocity is read back with no step in between, so the impulse has to act at once and with
    // the mass set above: 4 / 2 = 2 m/s.
    rb->AddImpulse({4, 0, 0});
    EXPECT_NEAR(rb->Velocity().x, 2, 1e-5f);
    // The point lies 0.5 m above the ball's centre. The linear part is still impulse over mass, 2
    // / 2 = 1 m/s, and the lever arm adds the spin.
    rb->AddImpulseAtPosition({0, 0, 2}, {0, 5.5f, 0});
    EXPECT_NEAR(rb->Velocity().z, 1, 1e-5f);
    EXPECT_GT(glm::length(rb->AngularVelocity()), 1) << "an impulse off the centre spins the body";
}

// One row of the explosion table. Distance counts from the ball's surface, not its centre: a
// centre at 1.5 is at distance 1, and with radius 4 and force 10 that leaves 10 * (1 - 1/4) = 7.5.
// At 1 kg the impulse equals the speed change.
struct ExplosionCase {
    const char* name;
    glm::vec3 body;  // centre of a 0.5 m ball of 1 kg; the explosion is at the origin
    float force, radius, upwards;
    float speed;          // expected speed change
    glm::vec3 direction;  // expected direction when speed > 0
};

TEST_F(BodyTest, ExplosionImpulseFallsOffLinearlyAndLiftsWithTheUpwardModifier) {
    // Sine and cosine of 45 degrees. In the last case the modifier lowers the origin by 1.5 while
    // the body is 1.5 to the side, so the push goes up and sideways equally; its strength stays
    // 7.5, as if the origin had not moved.
    const float s = std::sqrt(0.5f);
    const ExplosionCase cases[] = {
        {"at the surface distance 1 of radius 4", {1.5f, 0, 0}, 10, 4, 0, 7.5f, {1, 0, 0}},
        {"at distance 3 of 4", {0, 0, 3.5f}, 10, 4, 0, 2.5f, {0, 0, 1}},
        {"beyond the radius", {5, 0, 0}, 10, 4, 0, 0, {0, 0, 0}},
        {"radius 0 is full force anywhere", {20.5f, 0, 0}, 10, 0, 0, 10, {1, 0, 0}},
        {"the centre inside the body", {0.2f, 0, 0}, 10, 0.1f, 0, 10, {1, 0, 0}},
        {"lowered by the modifier", {1.5f, 0, 0}, 10, 4, 1.5f, 7.5f, {s, s, 0}},
    };
    for (const ExplosionCase& ec : cases) {
        SCOPED_TRACE(ec.name);
        // Each case starts from an empty scene, so a ball from the case before cannot touch the
        // new one.
        scene.Clear();
        Entity* e = At("Part", ec.body);
        Rigidbody* rb = Body(e, false, false);
        Sphere(e, 0.5f);
        rb->AddExplosionImpulse(ec.force, {0, 0, 0}, ec.radius, ec.upwards);
        glm::vec3 v = rb->Velocity();
        EXPECT_NEAR(glm::length(v), ec.speed, 1e-4f);
        // A zero velocity has no direction, and normalizing it would divide by zero.
        if (ec.speed > 0) {
            EXPECT_NEAR(glm::dot(glm::normalize(v), ec.direction), 1, 1e-5f);
        }
    }
}

TEST_F(BodyTest, ADormantBodyHangsInTheAirUntilWoken) {
    Ground();
    Entity* e = At("Barrel", {0, 2, 0});
    Rigidbody* rb = Body(e);
    rb->startAsleep = true;
    rb->useGravity = false;
    Box(e, {0.5f, 0.5f, 0.5f});
    Step(60);
    EXPECT_TRUE(rb->IsSleeping());
    EXPECT_NEAR(e->Position().y, 2, 1e-6f);
    // Changing the flag must not wake the body; only the explicit call below lets it fall.
    rb->SetUseGravity(true);
    Step(10);
    EXPECT_NEAR(e->Position().y, 2, 1e-6f) << "gravity alone does not wake it";
    rb->WakeUp();
    Step(100);
    // The fall of 1.75 m takes about 0.6 s of the 2 s, so the box has been at rest for some 1.4 s,
    // which must still be short of its default delay.
    EXPECT_FALSE(rb->IsSleeping());
    EXPECT_NEAR(e->Position().y, 0.25f, 0.02f);
    rb->Sleep();
    EXPECT_TRUE(rb->IsSleeping());
    // Compared exactly, since putting a body to sleep clears its velocity rather than letting it
    // fade.
    EXPECT_EQ(rb->Velocity(), glm::vec3(0));
}

TEST_F(BodyTest, ABodySleepsAfterItsOwnDelayAtRest) {
    // A box set on the ground is at rest at once; it sleeps after its delay, not Bullet's 2 s.
    for (float delay : {2.0f, 0.4f}) {
        SCOPED_TRACE(delay);
        scene.Clear();
        Ground();
        Entity* box = At("Box", {0, 0.5f, 0});
        Rigidbody* rb = Body(box);
        rb->sleepDelay = delay;
        Box(box, {1, 1, 1});
        // 2 s make 100 steps and 0.4 s make 20. The cast may lose a step to rounding, so the body
        // is checked 5 steps before the delay ends and 5 after it.
        const int steps = static_cast<int>(delay / kStep);
        Step(steps - 5);
        EXPECT_FALSE(rb->IsSleeping());
        Step(10);
        EXPECT_TRUE(rb->IsSleeping());
    }
}

TEST_F(BodyTest, ASleepingBodyThatLosesItsCollidersFalls) {
    Ground();
    Entity* box = At("Box", {0, 0.5f, 0});
    Rigidbody* rb = Body(box);
    BoxCollider* collider = Box(box, {1, 1, 1});
    Step(10);
    // Puts the box to sleep by hand after only 10 steps, so the test need not wait for the delay.
    rb->Sleep();
    collider->SetEnabled(false);
    // Half a second of free fall is about 1.2 m, which takes the centre from 0.5 to roughly -0.7.
    // With no collider left, the ground does not stop it either.
    Step(25);
    EXPECT_FALSE(rb->IsSleeping());
    EXPECT_LT(box->Position().y, -0.5f) << "nothing holds it where it slept";
}

TEST_F(BodyTest, AFallingBodyWakesASleepingOneItLandsOn) {
    Ground();
    Entity* low = At("Low", {0, 0.5f, 0});
    Rigidbody* lowBody = Body(low);
    Box(low, {1, 1, 1});
    Step(150);
    ASSERT_TRUE(lowBody->IsSleeping());
    // The sideways shift of 0.3 m keeps the upper box's centre above the lower one, so it stays on
    // top. It should rest at 1 + 0.5 = 1.5.
    Entity* high = At("High", {0.3f, 3, 0});
    Body(high);
    Box(high, {1, 1, 1});
    Step(60);
    EXPECT_NEAR(high->Position().y, 1.5f, 0.05f) << "it lands on the sleeping box, not through it";
}

TEST_F(BodyTest, ABodyMadeOfSeveralCollidersBalancesOnTheirCommonCentre) {
    Ground();
    // A dumbbell: two 0.4 m balls 1 m apart along x on a root with no collider of its own.
    Entity* root = At("Dumbbell", {3, 2, 0});
    Rigidbody* rb = Body(root);
    rb->mass = 2;
    Entity* left = At("Left", {2.5f, 2, 0}, root);
    Sphere(left, 0.2f);
    Entity* right = At("Right", {3.5f, 2, 0}, root);
    Sphere(right, 0.2f);
    // Read before any step: adding a collider to a child must already have moved the centre of the
    // body on the root. Equal balls at 2.5 and 3.5 balance at 3.
    EXPECT_NEAR(glm::distance(rb->WorldCenterOfMass(), glm::vec3(3, 2, 0)), 0, 1e-4f);
    Step(150);
    EXPECT_NEAR(left->Position().y, 0.2f, 0.02f);
    EXPECT_NEAR(right->Position().y, 0.2f, 0.02f);
    EXPECT_NEAR(root->Position().y, 0.2f, 0.02f);

    // Taking one ball off moves the centre to the other.
    left->GetComponent<SphereCollider>()->SetEnabled(false);
    // Again without a step, so switching a collider off has to update the centre at once.
    EXPECT_NEAR(glm::distance(rb->WorldCenterOfMass(), right->Position()), 0, 1e-3f);
}

TEST_F(BodyTest, DeactivatingAnEntityTakesItsBodyOutOfTheWorldAndBackAtRest) {
    Ground();
    Entity* e = At("Player", {0, 5, 0});
    Rigidbody* rb = Body(e);
    Box(e, {1, 1, 1});
    Step(30);
    // After 0.6 s of falling the speed is near 6 m/s and the box is still in the air. Without a
    // real speed here, the check for rest below would prove nothing.
    ASSERT_LT(rb->Velocity().y, -3);
    e->SetActive(false);
    // The count drops with no step in between. It is zero although the ground is still there, so
    // colliders without a Rigidbody are not counted.
    EXPECT_EQ(physics.BodyCount(), 0);
    e->SetPosition({10, 0.5f, 0});
    Step(10);
    e->SetActive(true);
    Step();
    EXPECT_EQ(physics.BodyCount(), 1);
    // One step of gravity adds only about 0.2 m/s, so passing this limit means the old falling
    // speed was not kept.
    EXPECT_GT(rb->Velocity().y, -0.5f);
    EXPECT_NEAR(e->Position().x, 10, 1e-3f);
}

TEST_F(BodyTest, ClonesOfATemplateHaveBodiesOfTheirOwn) {
    Ground();
    Entity* coinTemplate = scene.CreateTemplateEntity("Coin");
    coinTemplate->SetLayer(17);
    coinTemplate->AddComponent<Rigidbody>();
    coinTemplate->AddComponent<SphereCollider>()->radius = 0.1f;
    Entity* a = scene.Instantiate(*coinTemplate, {0, 1, 0}, glm::quat(1, 0, 0, 0));
    Entity* b = scene.Instantiate(*coinTemplate, {2, 1, 0}, glm::quat(1, 0, 0, 0));
    // Only the first clone gets the impulse. If the clones shared a body, both would rise alike.
    a->GetComponent<Rigidbody>()->AddImpulse({0, 3, 0});
    Step();
    // Two clones make two bodies; the template has a Rigidbody too but adds none.
    EXPECT_EQ(physics.BodyCount(), 2);
    EXPECT_GT(a->Position().y, b->Position().y);
    scene.Destroy(a);
    Step(60);
    EXPECT_EQ(physics.BodyCount(), 1);
    EXPECT_NEAR(b->Position().y, 0.1f, 0.02f);
    EXPECT_EQ(coinTemplate->Position(), glm::vec3(0)) << "the template stays out of the world";
}

}  // namespace
}  // namespace th::test

namespace th::test {
namespace {

TEST_F(BodyTest, BadNumbersFromDataNeitherCrashNorSpreadToOtherBodies) {
    std::vector<std::string> warnings;
    // The sink refers to the local list of warnings, so it has to be removed before this test
    // returns.
    int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Warning) warnings.emplace_back(text);
    });
    const float nan = std::nanf("");
    Ground();
    Entity* good = At("Good", {0, 1, 0});
    Body(good);
    Box(good, {1, 1, 1});
    // A NaN position must keep this body out of the world, while the box beside it goes on
    // simulating.
    Entity* lost = At("Lost", {nan, 1, 0});
    Body(lost);
    Sphere(lost, 0.5f);
    Entity* odd = At("Odd", {5, 1, 0});
    Rigidbody* oddBody = Body(odd);
    oddBody->mass = nan;
    Box(odd, {nan, -1, 0});
    auto* capsule = At("Pill", {-5, 1, 0})->AddComponent<CapsuleCollider>();
    capsule->direction = 7;
    capsule->radius = -1;
    // A NaN accepted into the velocity would reach the position at the next step and stay there,
    // which the Finite check below would show.
    oddBody->AddImpulse({nan, 0, 0});
    oddBody->SetVelocity({0, nan, 0});
    Step(100);
    EXPECT_NEAR(good->Position().y, 0.5f, 0.02f);
    EXPECT_TRUE(Finite(odd->Position()));
    EXPECT_GT(odd->Position().y, 0);
    EXPECT_FALSE(warnings.empty());
    EXPECT_LT(warnings.size(), 10u) << "each problem is told once, not every step";
    RaycastHit hit;
    // The ray also tests the search structure: a NaN bound in it could hide healthy colliders from
    // queries.
    EXPECT_TRUE(physics.Raycast({0, 5, 0}, {0, -1, 0}, 10, LayerMask::kEverything, &hit));
    EXPECT_EQ(hit.collider->GetEntity().Name(), "Good");
    lost->SetPosition({10, 2, 0});
    Step(100);
    EXPECT_NEAR(lost->Position().y, 0.5f, 0.02f) << "a body held out joins once its placement is a number";
    Log::RemoveSink(sink);
}

}  // namespace
}  // namespace th::test
