/*
 * Builds jointed bodies and a pile of loose coins, lets them fall, and checks that they hold
 * together, stay above the ground and come to rest. A ragdoll is first assembled as template
 * entities and then instantiated into the scene. Its joint anchors are recorded in the untouched
 * starting pose, and later steps measure how far the two sides of a joint have drifted apart.
 * Positions are checked during the fall as well as at the end, so a short excursion is caught too.
 */
#include "PhysicsFixture.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/physics/ConeTwistJoint.h"
#include "engine/physics/HingeJoint.h"

namespace th::test {
namespace {

struct RagdollTest : PhysicsTest {
    // One joint's anchor as seen from both sides. In the starting pose the two points coincide in
    // the world, and any later distance between them is drift.
    struct Link {
        Entity* child;
        Entity* parent;
        glm::vec3 anchor;          // on the child, local
        glm::vec3 anchorInParent;  // the same point at rest, local to the parent
    };

    // A six-part body as an enemy's death template carries it: a torso bone with the head, two
    // arms and two legs below it, each with its own body, collider and joint to the torso. Limbs
    // are damped, so one lying against its joint's limit comes to rest.
    static Rigidbody* Part(Entity* e, float mass) {
        auto* rb = e->AddComponent<Rigidbody>();
        rb->mass = mass;
        rb->drag = 0.1f;
        rb->angularDrag = 2;
        return rb;
    }

    Entity* BuildTemplate() {
        Entity* torso = scene.CreateTemplateEntity("Torso");
        Part(torso, 20);
        torso->AddComponent<BoxCollider>()->size = {0.4f, 0.6f, 0.25f};
        // Local positions and anchors are chosen to meet at the torso. The head's anchor lies at
        // 0.45 - 0.15 = 0.30, the top face of the 0.6 high box, and a leg's at -0.72 + 0.42 =
        // -0.30, its bottom face.
        auto part = [&](const char* name, glm::vec3 local, float mass, float radius, float height, glm::vec3 anchor,
                        bool hinge) {
            Entity* e = scene.CreateTemplateEntity(name, torso);
            e->SetLocalPosition(local);
            Part(e, mass);
            auto* capsule = e->AddComponent<CapsuleCollider>();
            capsule->radius = radius;
            capsule->height = height;
            // The casts give both branches the common type Joint*, which the conditional operator
            // needs.
            Joint* joint = hinge ? static_cast<Joint*>(e->AddComponent<HingeJoint>())
                                 : static_cast<Joint*>(e->AddComponent<ConeTwistJoint>());
            joint->connectedBody = torso->GetComponent<Rigidbody>();
            joint->anchor = anchor;
            return e;
        };
        part("Head", {0, 0.45f, 0}, 4, 0.12f, 0.24f, {0, -0.15f, 0}, false);
        part("ArmL", {-0.28f, 0.0f, 0}, 3, 0.06f, 0.6f, {0, 0.3f, 0}, false);
        part("ArmR", {0.28f, 0.0f, 0}, 3, 0.06f, 0.6f, {0, 0.3f, 0}, false);
        Entity* legL = part("LegL", {-0.1f, -0.72f, 0}, 8, 0.08f, 0.84f, {0, 0.42f, 0}, true);
        part("LegR", {0.1f, -0.72f, 0}, 8, 0.08f, 0.84f, {0, 0.42f, 0}, false);
        legL->GetComponent<HingeJoint>()->axis = {1, 0, 0};
        return torso;
    }

    // Call this before the first step: the pose at that moment is taken as the rest pose. Each
    // child of the torso must carry a Joint, as the pointer is used unchecked.
    std::vector<Link> Links(Entity* torso) {
        std::vector<Link> links;
        for (size_t i = 0; i < torso->ChildCount(); ++i) {
            Entity* child = torso->Child(i);
            auto* joint = child->GetComponent<Joint>();
            // The anchor goes from child space to the world and from there into the torso's space,
            // so it stays comparable however the torso turns later.
            glm::vec3 world = glm::vec3(child->LocalToWorld() * glm::vec4(joint->anchor, 1));
            links.push_back({child, torso, joint->anchor, glm::vec3(glm::inverse(torso->LocalToWorld()) * glm::vec4(world, 1))});
        }
        return links;
    }

    static float Gap(const Link& link) {
        glm::vec3 onChild = glm::vec3(link.child->LocalToWorld() * glm::vec4(link.anchor, 1));
        glm::vec3 onParent = glm::vec3(link.parent->LocalToWorld() * glm::vec4(link.anchorInParent, 1));
        return glm::distance(onChild, onParent);
    }

    // Asks for the collider's closest point to a spot 1000 below the entity. From that far the
    // direction is almost straight down, so the answer is practically the lowest point, even for a
    // tilted part.
    static float Lowest(Entity* e) {
        glm::vec3 p = e->Position();
        return e->GetComponent<Collider>()->ClosestPoint({p.x, -1000, p.z}).y;
    }
};

TEST_F(RagdollTest, ASixPartRagdollThrownByImpulsesFallsTumblesAndSettlesInOnePiece) {
    Ground();
    Entity* templ = BuildTemplate();
    Entity* torso = scene.Instantiate(*templ, {0, 1.3f, 0}, glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 1, 0)));
    std::vector<Link> links = Links(torso);
    std::vector<Rigidbody*> bodies;
    // The search includes the torso itself, hence six bodies from one torso and five children.
    torso->GetComponentsInChildren(bodies);
    ASSERT_EQ(bodies.size(), 6u);
    // As a dying enemy's: pushed back, kicked up, and an explosion at its feet.
    glm::vec3 feet = torso->Position() - glm::vec3(0, 1.2f, 0);
    // Scaling by mass gives light and heavy parts the same change of speed, 2 along x and 1
    // upwards, so these two pushes do not strain the joints.
    for (Rigidbody* rb : bodies) {
        rb->AddImpulse(glm::vec3(1, 0, 0) * 2.0f * rb->mass);
        rb->AddImpulse(glm::vec3(0, 1, 0) * 1.0f * rb->mass);
        rb->AddExplosionImpulse(5 * rb->mass, feet, 0.5f, 1);
    }
    Step();
    // The template has six bodies as well. A count of 6, not 12, shows that they take no part in
    // the simulation.
    EXPECT_EQ(physics.BodyCount(), 6);

    // 500 steps of 0.02 s are ten seconds. The extremes are gathered over all of them, and lowest
    // starts at 10 so that the first part measured replaces it.
    float maxGap = 0, lowest = 10;
    glm::vec3 start = torso->Position();
    for (int i = 0; i < 500; ++i) {
        Step();
        for (const Link& link : links) maxGap = std::max(maxGap, Gap(link));
        for (Rigidbody* rb : bodies) {
            ASSERT_TRUE(Finite(rb->GetEntity().Position())) << "step " << i;
            lowest = std::min(lowest, Lowest(&rb->GetEntity()));
        }
    }
    EXPECT_LT(maxGap, 0.08f) << "the joints hold the parts together";
    EXPECT_GT(lowest, -0.08f) << "no part sinks through the ground";
    for (Rigidbody* rb : bodies) {
        SCOPED_TRACE(rb->GetEntity().Name());
        EXPECT_LT(glm::length(rb->Velocity()), 0.1f);
        EXPECT_LT(rb->GetEntity().Position().y, 0.6f) << "it lies on the ground";
    }
    // The absolute value treats lying face up, face down and on the side alike and also rejects a
    // torso standing on its head. 0.7 is about 45 degrees from the vertical.
    EXPECT_LT(std::abs(glm::dot(torso->Up(), glm::vec3(0, 1, 0))), 0.7f) << "the torso ends lying down";
    EXPECT_GT(torso->Position().x - start.x, 0.2f) << "the push threw it along +x";
    EXPECT_LT(glm::distance(torso->Position(), start), 4.0f);
}

TEST_F(RagdollTest, SwitchingTheCollidersOffLetsTheBodySinkThroughTheGround) {
    Ground();
    Entity* torso = scene.Instantiate(*BuildTemplate(), {0, 1.3f, 0}, glm::quat(1, 0, 0, 0));
    // Three seconds to land, then one second with the colliders off. The parts must fall again
    // even if they had already come to rest.
    Step(150);
    std::vector<Collider*> colliders;
    torso->GetComponentsInChildren(colliders);
    for (Collider* c : colliders) c->SetEnabled(false);
    Step(50);
    EXPECT_LT(torso->Position().y, -1);
    // Without colliders the six bodies still exist. Destroying the torso below takes its child
    // parts along, so the count drops to zero.
    EXPECT_EQ(physics.BodyCount(), 6);
    scene.Destroy(torso);
    Step();
    EXPECT_EQ(physics.BodyCount(), 0);
    EXPECT_EQ(physics.CollisionObjectCount(), 1) << "only the ground is left";
}

// Coins as flat boxes and small balls, dropped in eight layers over one and a half metres square.
TEST_F(RagdollTest, TwoHundredCoinsDroppedInAPileStayAboveTheGroundForTenThousandSteps) {
    Ground();
    std::vector<Entity*> coins;
    Random& random = scene.GetRandom();
    for (int i = 0; i < 200; ++i) {
        // Each layer is a 5 by 5 grid with 0.3 spacing. For i = 26, layer is 1 and cell is 1, so
        // the coin starts at x = -0.3, y = 0.55, z = -0.6.
        int layer = i / 25, cell = i % 25;
        glm::vec3 p(static_cast<float>(cell % 5) * 0.3f - 0.6f, 0.3f + static_cast<float>(layer) * 0.25f,
                    static_cast<float>(cell / 5) * 0.3f - 0.6f);
        Entity* coin = At("Coin", p);
        coin->SetRotation(glm::angleAxis(random.Range(0.0f, 6.28f), glm::normalize(glm::vec3(0.3f, 1, 0.2f))));
        coin->SetLayer(17);
        Body(coin)->mass = 0.05f;
        // A layer holds 25 coins, an odd number, so the alternation flips from layer to layer:
        // ball 0 has box 25 above it.
        if (i % 2)
            Box(coin, {0.2f, 0.06f, 0.2f});
        else
            Sphere(coin, 0.08f);
        coins.push_back(coin);
    }
    // Runs the physics system directly instead of whole scene frames, for 200 simulated seconds.
    for (int i = 0; i < 10000; ++i) physics.Run(scene, kStep);
    int sleeping = 0;
    for (Entity* coin : coins) {
        ASSERT_TRUE(Finite(coin->Position()));
        EXPECT_GT(RagdollTest::Lowest(coin), -0.02f);
        sleeping += coin->GetComponent<Rigidbody>()->IsSleeping() ? 1 : 0;
    }
    EXPECT_EQ(sleeping, 200) << "the pile has come to rest";
}

}  // namespace
}  // namespace th::test
