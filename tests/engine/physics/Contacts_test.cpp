/*
 * Checks what the physics world reports about touching and nearby colliders: contact and trigger
 * events, layer filters, raycasts, sphere overlaps and closest points. Event tests attach a Probe,
 * step the world and read its counters and last collision. Query tests lay out colliders at known
 * places, then run a table of cases whose distances and heights follow from the sizes given. Some
 * queries run straight after a change and others only after a step, because colliders just added
 * are seen at once while a moved one counts where the last step placed it.
 */
#include "PhysicsFixture.h"

#include <glm/geometric.hpp>

#include "engine/physics/LayerMask.h"

namespace th::test {
namespace {

using ContactTest = PhysicsTest;

TEST_F(ContactTest, ABoxLandingOnTheGroundReportsOneContactWithItsPoint) {
    Entity* ground = Ground();
    auto* groundProbe = ground->AddComponent<Probe>();
    Entity* box = At("Box", {2, 1, -1});
    Body(box);
    Box(box, {1, 1, 1});
    auto* boxProbe = box->AddComponent<Probe>();
    // The half metre of fall takes about 0.3 s, so the box lies on the ground for most of these
    // steps. The count must stay 1 all the same: a contact is reported when it starts, not for
    // every step it lasts.
    Step(100);
    ASSERT_EQ(boxProbe->collisions, 1);
    ASSERT_EQ(groundProbe->collisions, 1);
    const Collision& hit = boxProbe->lastCollision;
    EXPECT_EQ(hit.other, ground->GetComponent<GroundCollider>());
    EXPECT_NEAR(hit.point.y, 0, 0.03f);
    // The point may be anywhere on the box's 1 m wide lower face, so it can lie up to 0.5 m from
    // the centre, plus 1 cm of slack.
    EXPECT_NEAR(hit.point.x, 2, 0.51f);
    EXPECT_NEAR(hit.point.z, -1, 0.51f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-3f) << "the normal points toward the receiving side";
    // Both sides hear of the same contact, each with the normal turned toward itself, so the
    // ground sees the opposite sign.
    EXPECT_NEAR(groundProbe->lastCollision.normal.y, -1, 1e-3f);
    EXPECT_EQ(groundProbe->lastCollision.other, box->GetComponent<BoxCollider>());
}

// Contacts nobody listens to are not tracked; a listener added to a resting box hears its
// contact once, as starting, and not again while it rests.
TEST_F(ContactTest, AListenerAddedToARestingBoxHearsItsContactOnce) {
    Ground();
    Entity* box = At("Box", {0, 0.6f, 0});
    Body(box);
    Box(box, {1, 1, 1});
    // The box has dropped its 0.1 m and settled before there is a listener, so the start of the
    // contact is long past when the probe arrives.
    Step(40);
    auto* probe = box->AddComponent<Probe>();
    Step();
    EXPECT_EQ(probe->collisions, 1);
    EXPECT_NEAR(probe->lastCollision.normal.y, 1, 1e-3f);
    Step(20);
    EXPECT_EQ(probe->collisions, 1);
}

TEST_F(ContactTest, TriggersReportNoContacts) {
    Entity* ground = Ground();
    auto* probe = ground->AddComponent<Probe>();
    Entity* volume = At("Volume", {0, 0, 0});
    Body(volume, false, false);
    // The sphere overlaps the ground from the first step on. Three steps give one enter event and
    // no collision, so neither kind is repeated and a trigger never counts as a contact.
    Sphere(volume, 1, true);
    Step(3);
    EXPECT_EQ(probe->collisions, 0);
    EXPECT_EQ(probe->enters, 1);
}

TEST_F(ContactTest, IgnoredLayersPassThroughEachOther) {
    Ground();
    Entity* floor = At("Floor", {0, 1, 0});
    floor->SetLayer(17);
    Box(floor, {4, 0.2f, 4});
    Entity* coin = At("Coin", {0, 2, 0});
    coin->SetLayer(17);
    Body(coin);
    Sphere(coin, 0.1f);
    // Set before the first step, so the coin never touches the floor with filtering off. Both are
    // on layer 17, and ignoring a layer against itself is allowed.
    physics.IgnoreLayerCollision(17, 17);
    EXPECT_TRUE(physics.GetIgnoreLayerCollision(17, 17));
    Step(100);
    // On the slab, whose top is at 1.1, the coin would rest at 1.2. A height of 0.1 means that it
    // fell through and that the ground, on another layer, still holds it.
    EXPECT_NEAR(coin->Position().y, 0.1f, 0.02f);
}

TEST_F(ContactTest, AMovedColliderReportsMovingBodiesButPassesStaticScenery) {
    // An arrow moved by code, without a body of its own.
    Entity* arrow = At("Arrow", {-3, 1, 0});
    Box(arrow, {0.6f, 0.05f, 0.05f});
    auto* arrowProbe = arrow->AddComponent<Probe>();
    Entity* fence = At("Fence", {-1.5f, 1, 0});
    Box(fence, {0.1f, 2, 2});
    Entity* enemy = At("Enemy", {0, 1, 0});
    Body(enemy, true);
    enemy->AddComponent<CapsuleCollider>();
    // Brings everything into the world at its starting place before the arrow begins to move.
    Step();
    // Ends at the first contact, or after 4 m at most. The arrow overlaps the fence on the way, so
    // a contact reported there would end the loop early and fail the checks on the other collider
    // and the position.
    for (int i = 0; i < 20 && arrowProbe->collisions == 0; ++i) {
        arrow->Translate({0.2f, 0, 0}, Space::World);
        Step();
    }
    EXPECT_EQ(arrowProbe->collisions, 1);
    EXPECT_EQ(arrowProbe->lastCollision.other, enemy->GetComponent<CapsuleCollider>());
    // The arrow's nose is 0.3 m ahead of its centre and the enemy's default capsule has radius
    // 0.5, so they meet with the arrow near -0.8. It moves 0.2 at a time, hence a tolerance of
    // about one move.
    EXPECT_NEAR(arrow->Position().x, -0.6f, 0.21f) << "it reached the enemy through the fence";
}

struct RayCase {
    const char* name;
    glm::vec3 origin, direction;
    float maxDistance;
    int mask;
    bool hitTriggers;
    const char* expected;  // entity hit, or nullptr
    float distance;
};

// Stacks a trigger, a node, an enemy and the ground under one vertical ray, so that the mask and
// the trigger flag alone decide which is first. From y = 10 the tops lie at 7.5, 5.5, 2.5 and 0,
// giving distances 2.5, 4.5, 7.5 and 10. A ray of length 9 therefore stops short of the ground,
// and one with direction (0, -2, 0) still reports 4.5, since distance is in metres and not in
// multiples of the direction.
TEST_F(ContactTest, RaysHitTheFirstColliderOnTheirLayers) {
    Entity* ground = Ground();
    ground->SetName("Ground");
    Entity* enemy = At("Enemy", {0, 2, 0});
    enemy->SetLayer(13);
    Body(enemy, true);
    Box(enemy, {1, 1, 1});
    Entity* node = At("Node", {0, 5, 0});
    node->SetLayer(10);
    Sphere(node, 0.5f);
    Entity* zone = At("Zone", {0, 7, 0});
    Sphere(zone, 0.5f, true);
    // A body whose child collider carries another layer.
    Entity* cart = At("Cart", {5, 1, 0});
    Body(cart, true);
    Box(cart, {1, 1, 1});
    Entity* wheel = At("Wheel", {6, 1, 0}, cart);
    // The child's collider belongs to the cart's body but keeps its own layer. Along the ray from
    // x = 10 its face is at 6.25 and the cart's at 5.5, so the mask decides between distances 3.75
    // and 4.5.
    wheel->SetLayer(12);
    Box(wheel, {0.5f, 0.5f, 0.5f});

    const int everything = LayerMask::kEverything;
    const int defaultMask = LayerMask::GetMask({"Default"});
    const RayCase cases[] = {
        {"down from above hits the node first", {0, 10, 0}, {0, -1, 0}, 100, everything, false, "Node", 4.5f},
        {"triggers only when asked", {0, 10, 0}, {0, -1, 0}, 100, everything, true, "Zone", 2.5f},
        {"the enemy layer alone", {0, 10, 0}, {0, -1, 0}, 100, LayerMask::Of(13), false, "Enemy", 7.5f},
        {"Default by name reaches the ground", {0, 10, 0}, {0, -1, 0}, 100, defaultMask, false, "Ground", 10},
        {"too short", {0, 10, 0}, {0, -1, 0}, 9, defaultMask, false, nullptr, 0},
        {"two layers, nearer wins", {0, 10, 0}, {0, -2, 0}, 100, LayerMask::Of(13) | LayerMask::Of(10), false, "Node", 4.5f},
        {"no layer", {0, 10, 0}, {0, -1, 0}, 100, 0, false, nullptr, 0},
        {"starting inside the enemy it is skipped", {0, 2, 0}, {0, -1, 0}, 100, everything, false, "Ground", 2},
        {"upward misses everything", {0, 0.5f, 3}, {0, 1, 0}, 100, everything, false, nullptr, 0},
        {"a child collider's own layer", {10, 1, 0}, {-1, 0, 0}, 100, LayerMask::Of(12), false, "Wheel", 3.75f},
        {"the body's layer skips the child", {10, 1, 0}, {-1, 0, 0}, 100, defaultMask, false, "Cart", 4.5f},
        {"zero direction", {0, 10, 0}, {0, 0, 0}, 100, everything, false, nullptr, 0},
    };
    Step();
    for (const RayCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        RaycastHit hit;
        bool found = physics.Raycast(rc.origin, rc.direction, rc.maxDistance, rc.mask, &hit, rc.hitTriggers);
        ASSERT_EQ(found, rc.expected != nullptr);
        // After a miss there is no collider to read, and the zero direction among the cases could
        // not be normalized below.
        if (!found) continue;
        EXPECT_EQ(hit.collider->GetEntity().Name(), rc.expected);
        EXPECT_NEAR(hit.distance, rc.distance, 1e-3f);
        // The direction is normalized because one case passes a vector of length 2.
        EXPECT_NEAR(glm::distance(hit.point, rc.origin + glm::normalize(rc.direction) * rc.distance), 0, 1e-3f);
        // Each ray that hits meets a face or a sphere's top head on, so the normal points straight
        // back along it.
        EXPECT_NEAR(glm::dot(hit.normal, glm::normalize(rc.direction)), -1, 1e-3f);
    }
}

// Rays that skip triggers search a tree of the solid objects alone: it must follow solids
// that move, turn into triggers or back, and leave.
TEST_F(ContactTest, RaysThatSkipTriggersFollowSolidsThatMoveChangeOrLeave) {
    Ground();
    Entity* cart = At("Cart", {0, 1, 0});
    Body(cart, true);
    Box(cart, {1, 1, 1});
    Entity* crate = At("Crate", {4, 3, 0});
    Body(crate);
    Box(crate, {1, 1, 1});
    Entity* wall = At("Wall", {8, 1, 0});
    Box(wall, {1, 2, 1});
    Entity* screen = At("Screen", {12, 1, 0});
    BoxCollider* screenBox = Box(screen, {1, 2, 1}, true);
    Entity* post = At("Post", {16, 1, 0});
    BoxCollider* postBox = Box(post, {1, 2, 1});
    Entity* rock = At("Rock", {20, 1, 0});
    Box(rock, {1, 2, 1});
    // Registers everything in its first place and role, so that what follows is a change to
    // existing entries and not a first insertion.
    Step();
    cart->SetPosition({30, 1, 0});    // a kinematic body carried far
    wall->SetPosition({34, 1, 0});    // a static collider moved by code
    screenBox->SetTrigger(false);     // a trigger made solid
    postBox->SetTrigger(true);        // a solid made a trigger
    scene.Destroy(rock);
    Step(60);                         // the crate falls onto the ground

    const struct {
        const char* name;
        float x;
        const char* expected;
        float height;  // of the hit point
    } cases[] = {
        {"the cart where it went", 30, "Cart", 1.5f},
        {"nothing where the cart was", 0, "Ground", 0},
        {"the crate where it fell", 4, "Crate", 1},
        {"the wall where it went", 34, "Wall", 2},
        {"nothing where the wall was", 8, "Ground", 0},
        {"the screen made solid", 12, "Screen", 2},
        {"not the post made a trigger", 16, "Ground", 0},
        {"not the destroyed rock", 20, "Ground", 0},
    };
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.name);
        RaycastHit hit;
        // The ground lies under every ray, so each of them hits something. An entry left behind or
        // lost shows up as a wrong name, or as height 0 where a top was expected.
        ASSERT_TRUE(physics.Raycast({rc.x, 10, 0}, {0, -1, 0}, 100, LayerMask::kEverything, &hit));
        EXPECT_EQ(hit.collider->GetEntity().Name(), rc.expected);
        EXPECT_NEAR(hit.point.y, rc.height, 0.05f);
    }
}

// No step runs between adding the box and casting the ray, so the query itself has to take the new
// collider in. At scale 2 the 1 m box is 2 m wide and its near face lies at 5 - 1 = 4; unscaled it
// would be 4.5.
TEST_F(ContactTest, RaysSeeCollidersAddedSinceTheLastStepWithTheirScale) {
    Entity* rock = At("Rock", {0, 0, 5});
    rock->SetLocalScale({2, 2, 2});
    Box(rock, {1, 1, 1});
    RaycastHit hit;
    ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, 10, LayerMask::kEverything, &hit));
    EXPECT_NEAR(hit.distance, 4, 1e-3f);
}

// Sphere queries: exact against each shape kind as the last step placed it, on the layers asked
// for, triggers only when asked, a body's parts each by its own layer, in creation order.
TEST_F(ContactTest, SpheresFindTheCollidersTheyMeet) {
    Ground();
    Entity* enemy = At("Enemy", {0, 0, 0});
    enemy->SetLayer(13);
    auto* capsule = enemy->AddComponent<CapsuleCollider>();
    capsule->isTrigger = true;
    capsule->radius = 0.35f;
    capsule->height = 1.6f;
    capsule->center = {0, 1, 0};
    Entity* crate = At("Crate", {5, 1, 0});
    crate->SetLayer(10);
    // Turned by 45 degrees, the crate points an edge along x and reaches 0.707 that way instead of
    // 0.5.
    crate->SetRotation(glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0)));
    Box(crate, {1, 1, 1});
    Entity* zone = At("Zone", {10, 1, 0});
    Sphere(zone, 0.5f, true);
    Entity* cart = At("Cart", {15, 1, 0});
    Body(cart, true);
    Box(cart, {1, 1, 1});
    Entity* wheel = At("Wheel", {16, 1, 0}, cart);
    wheel->SetLayer(12);
    Box(wheel, {0.5f, 0.5f, 0.5f});
    Step();

    const float diagonal = std::sqrt(0.5f);  // the turned crate's reach along x
    const int everything = LayerMask::kEverything;
    const struct {
        const char* name;
        glm::vec3 center;
        float radius;
        int mask;
        bool triggers;
        const char* expected;  // names in creation order, comma separated
    } cases[] = {
        {"a capsule's side, a hair inside", {0.6f - 0.01f, 1, 0}, 0.25f, LayerMask::Of(13), true, "Enemy"},
        {"a capsule's side, a hair apart", {0.6f + 0.01f, 1, 0}, 0.25f, LayerMask::Of(13), true, ""},
        {"above a capsule's cap", {0, 1.8f + 0.24f, 0}, 0.25f, everything, true, "Enemy"},
        {"a turned box's edge, a hair inside", {5 + diagonal + 0.19f, 1, 0}, 0.2f, everything, false, "Crate"},
        {"a turned box's edge, a hair apart", {5 + diagonal + 0.21f, 1, 0}, 0.2f, everything, false, ""},
        {"a trigger only when asked", {10, 1, 0}, 0.1f, everything, false, ""},
        {"the ground, from above", {20, 0.15f, 0}, 0.2f, LayerMask::Of(0), false, "Ground"},
        {"a body's part on its own layer", {16, 1, 0}, 0.1f, LayerMask::Of(12), false, "Wheel"},
        {"not the body on the other layer", {16, 1, 0}, 0.1f, LayerMask::Of(0), false, ""},
        {"several, in creation order", {0.3f, 0.2f, 0}, 0.5f, everything, true, "Ground,Enemy"},
        {"the layers asked for only", {0.3f, 0.2f, 0}, 0.5f, LayerMask::Of(13), true, "Enemy"},
        {"no radius", {0, 1, 0}, 0, everything, true, ""},
        {"not a number", {NAN, 1, 0}, 1, everything, true, ""},
    };
    // Starts with a stale entry, so a query that returned early without clearing the list would
    // show it.
    std::vector<Collider*> hits{capsule};  // cleared by the query
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int n = physics.OverlapSphere(c.center, c.radius, c.mask, hits, c.triggers);
        std::string names;
        // Joining the names checks the order as well as the set, so results must not come out in
        // whatever order the search tree yields them.
        for (Collider* hit : hits) names += (names.empty() ? "" : ",") + hit->GetEntity().Name();
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(n, static_cast<int>(hits.size()));
    }

    // Where the last step put them, and those added since.
    enemy->SetPosition({0, 0, 5});
    Entity* rock = At("Rock", {0, 1, -5});
    Box(rock, {1, 1, 1});
    // The trigger flag is left out here and the enemy's capsule is a trigger, so by default sphere
    // queries include triggers, unlike raycasts.
    EXPECT_EQ(physics.OverlapSphere({0, 1, 0}, 0.1f, LayerMask::Of(13), hits), 1) << "the enemy as the step left it";
    EXPECT_EQ(physics.OverlapSphere({0, 1, -5}, 0.1f, everything, hits), 1) << "the rock added since";
    Step();
    EXPECT_EQ(physics.OverlapSphere({0, 1, 5}, 0.1f, LayerMask::Of(13), hits), 1) << "the enemy where it went";
}

TEST_F(ContactTest, LayerNamesMapToMasks) {
    EXPECT_EQ(LayerMask::NameToLayer("Default"), 0);
    EXPECT_EQ(LayerMask::GetMask({"Default"}), 1);
    LayerMask::SetName(13, "Enemy");
    // A name without a layer adds no bit, so the result is 1 + 8192 and the known names still
    // count.
    EXPECT_EQ(LayerMask::GetMask({"Default", "Enemy", "Nope"}), 1 | (1 << 13));
    EXPECT_EQ(LayerMask::Of(13), 1 << 13);
    // Layers are bits of an int, so a number beyond its width gives an empty mask; shifting by 40
    // would be undefined.
    EXPECT_EQ(LayerMask::Of(40), 0);
    EXPECT_EQ(LayerMask::LayerToName(13), "Enemy");
    LayerMask::SetName(13, "");
    // The layer has been given another name, so the old one no longer resolves and yields -1.
    EXPECT_EQ(LayerMask::NameToLayer("Enemy"), -1);
}

// One query point and the expected answer in world space. An expected point equal to the query
// means that the query lies inside the shape.
struct ClosestCase {
    const char* name;
    int kind;  // 0 box, 1 sphere, 2 capsule, 3 ground
    glm::vec3 query, expected;
};

TEST_F(ContactTest, ClosestPointOfEachColliderKind) {
    // Each collider sits at (10, 0, 0), turned 90 degrees about y, with a centre offset of
    // (0, 1, 0) and a uniform scale of 2.
    const ClosestCase cases[] = {
        {"box, outside along its turned x", 0, {10, 1, 5}, {10, 1, 0.5f}},
        {"box, corner", 0, {20, 5, 20}, {11.5f, 1.5f, 0.5f}},
        {"box, inside", 0, {10.2f, 1.2f, 0.3f}, {10.2f, 1.2f, 0.3f}},
        {"sphere, outside", 1, {10, 1, 5}, {10, 1, 1}},
        {"sphere, inside", 1, {10, 1.5f, 0}, {10, 1.5f, 0}},
        {"capsule, beside", 2, {13, 1, 0}, {11, 1, 0}},
        {"capsule, above the cap", 2, {10, 10, 0}, {10, 3, 0}},
        {"ground, above", 3, {3, 7, 4}, {3, 1, 4}},
        {"ground, below", 3, {3, -7, 4}, {3, -7, 4}},
    };
    for (const ClosestCase& cc : cases) {
        SCOPED_TRACE(cc.name);
        // Every case builds a fresh shape in an empty scene, and the point is asked for without a
        // step, so the answer has to come from the entity's current transform.
        scene.Clear();
        Entity* e = At("Shape", {10, 0, 0});
        e->SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
        e->SetLocalScale({2, 2, 2});
        // Every kind used in the table needs a branch below, since the pointer is used right after
        // the switch.
        Collider* c = nullptr;
        switch (cc.kind) {
            case 0: c = Box(e, {0.5f, 0.5f, 1.5f}); break;  // world extents 3 along x, 1 along y and z
            case 1: c = Sphere(e, 0.5f); break;
            case 2: c = e->AddComponent<CapsuleCollider>(); break;  // radius 1, height 4
            case 3: c = e->AddComponent<GroundCollider>(); break;
        }
        // The offset is local: 0.5 times the scale of 2 lifts the shape's centre to (10, 1, 0).
        // For the ground this makes the surface y = 1, and points below it count as inside. For
        // the capsule the top is at 1 + 2 = 3.
        c->center = {0, 0.5f, 0};
        glm::vec3 p = c->ClosestPoint(cc.query);
        EXPECT_NEAR(glm::distance(p, cc.expected), 0, 1e-4f) << p.x << " " << p.y << " " << p.z;
    }
}

}  // namespace
}  // namespace th::test
