/*
 * Places colliders and triggers in a scene and compares the enter and stay reports they cause with
 * the expected counts. The usual course is to build the pair, step, change one thing, step again
 * and read the probes. A step that finds a new overlap reports an enter and also a stay, so three
 * overlapping steps give one enter and three stays. Table-driven tests reuse one scene and empty
 * it at the start of each round, so entities and probes belong to a single round. Later tests
 * cover report order, exact shape borders and callbacks that change the scene during a report.
 */
#include "PhysicsFixture.h"

#include <functional>

namespace th::test {
namespace {

using TriggerTest = PhysicsTest;

// What the other side of the overlap is.
enum class Other { DynamicSphere, KinematicBody, StaticCollider, Trigger, BodyWithChildTrigger, KinematicBodyWithChildTrigger };
// What happens after three overlapping steps.
// SlideOff: the sphere ends just off the box's corner, their bounding boxes still overlapping.
enum class Then { Nothing, DisableCollider, DeactivateEntity, DisableThenEnable, MoveAway, SlideOff };

// One row of the table below. The stays follow from the steps spent overlapping: 3 + 2 = 5 if
// nothing happens, 3 if the overlap ends after the third step, and 4 with a second enter if the
// collider is off for one step and back for one.
struct TriggerCase {
    const char* name;
    Other other;
    bool triggerMoves;  // the trigger (on an entity without a body) moves in, not the other side
    Then then;
    int enters, stays;  // expected on each side after 3 + 2 steps
};

const TriggerCase kTriggerCases[] = {
    {"a dynamic sphere entering a box trigger", Other::DynamicSphere, false, Then::Nothing, 1, 5},
    {"a kinematic body entering", Other::KinematicBody, false, Then::Nothing, 1, 5},
    {"a moving trigger reaching a static collider", Other::StaticCollider, true, Then::Nothing, 1, 5},
    {"a static collider moved into the trigger", Other::StaticCollider, false, Then::Nothing, 1, 5},
    {"two triggers", Other::Trigger, false, Then::Nothing, 1, 5},
    {"a body's child trigger entering a static box trigger", Other::BodyWithChildTrigger, false, Then::Nothing, 1, 5},
    {"a kinematic body's child trigger entering", Other::KinematicBodyWithChildTrigger, false, Then::Nothing, 1, 5},
    {"leaving ends the stays", Other::DynamicSphere, false, Then::MoveAway, 1, 3},
    // Still pairs without a body keep their last test; a small move must still end them.
    {"a static collider slid off", Other::StaticCollider, false, Then::SlideOff, 1, 3},
    {"a trigger sliding off a static collider", Other::StaticCollider, true, Then::SlideOff, 1, 3},
    {"two triggers sliding apart", Other::Trigger, false, Then::SlideOff, 1, 3},
    {"a disabled collider", Other::DynamicSphere, false, Then::DisableCollider, 1, 3},
    {"a disabled static collider", Other::StaticCollider, true, Then::DisableCollider, 1, 3},
    {"a deactivated entity", Other::KinematicBody, false, Then::DeactivateEntity, 1, 3},
    {"re-enabled while overlapping", Other::DynamicSphere, false, Then::DisableThenEnable, 2, 4},
    {"a static collider re-enabled while overlapping", Other::StaticCollider, true, Then::DisableThenEnable, 2, 4},
};

TEST_F(TriggerTest, EntersAndStaysAreCountedOnBothSidesForEveryKindOfOverlap) {
    for (const TriggerCase& tc : kTriggerCases) {
        SCOPED_TRACE(tc.name);
        scene.Clear();
        // Whichever side is to move starts at x = 10, well clear of the other, which already
        // stands in its final place.
        Entity* trigger = At("Trigger", tc.triggerMoves ? glm::vec3(10, 0, 0) : glm::vec3(0));
        Box(trigger, {2, 2, 2}, true);
        auto* triggerProbe = trigger->AddComponent<Probe>();

        Entity* other = At("Other", tc.triggerMoves ? glm::vec3(0.5f, 0, 0) : glm::vec3(10, 0, 0));
        Collider* otherCollider = nullptr;
        Entity* otherProbeEntity = other;
        switch (tc.other) {
            case Other::DynamicSphere:
                // Gravity is off, so the sphere stays where the test puts it and the number of
                // overlapping steps is exact.
                Body(other, false, false);
                otherCollider = Sphere(other, 0.5f);
                break;
            case Other::KinematicBody:
                Body(other, true);
                otherCollider = Box(other, {1, 1, 1});
                break;
            case Other::StaticCollider: otherCollider = Sphere(other, 0.5f); break;
            case Other::Trigger: otherCollider = Sphere(other, 0.5f, true); break;
            case Other::BodyWithChildTrigger:
            case Other::KinematicBodyWithChildTrigger: {
                Body(other, tc.other == Other::KinematicBodyWithChildTrigger, false);
                // The volume is placed in world space, 0.3 above its parent, and follows when the
                // parent is moved. It carries the probe, since it is the collider that overlaps.
                Entity* child = At("Volume", other->Position() + glm::vec3(0, 0.3f, 0), other);
                otherCollider = Sphere(child, 0.4f, true);
                otherProbeEntity = child;
                break;
            }
        }
        auto* otherProbe = otherProbeEntity->AddComponent<Probe>();

        Step();
        // The pair has been through a step while apart, so the enter counted later comes from the
        // move and not from the first sight of the colliders.
        ASSERT_EQ(triggerProbe->stays, 0);
        (tc.triggerMoves ? trigger : other)->SetPosition({tc.triggerMoves ? 0.0f : 0.5f, 0, 0});
        Step(3);
        EXPECT_EQ(triggerProbe->enters, 1);
        EXPECT_EQ(triggerProbe->stays, 3);
        switch (tc.then) {
            case Then::Nothing: break;
            case Then::DisableCollider: otherCollider->SetEnabled(false); break;
            case Then::DeactivateEntity: other->SetActive(false); break;
            case Then::DisableThenEnable:
                otherCollider->SetEnabled(false);
                // The step in between lets the overlap end. Switching back on then counts as a new
                // overlap, with a second enter.
                Step();
                otherCollider->SetEnabled(true);
                break;
            case Then::MoveAway: (tc.triggerMoves ? trigger : other)->SetPosition({-10, 0, 0}); break;
            // The box reaches to 1 on both axes and the sphere's centre goes to 1.4. The corner is
            // 0.4 * sqrt(2) = 0.57 away, beyond the radius of 0.5, yet the sphere's bounding box
            // starts at 0.9 and still cuts into the box's.
            case Then::SlideOff:
                if (tc.triggerMoves)
                    trigger->SetPosition(other->Position() - glm::vec3(1.4f, 1.4f, 0));
                else
                    other->SetPosition(trigger->Position() + glm::vec3(1.4f, 1.4f, 0));
                break;
        }
        // DisableThenEnable has already used one of its two steps above.
        Step(tc.then == Then::DisableThenEnable ? 1 : 2);
        EXPECT_EQ(triggerProbe->enters, tc.enters);
        EXPECT_EQ(triggerProbe->stays, tc.stays);
        // After deactivation the other side's probe sits on the inactive entity, so only the
        // trigger's counts are compared.
        if (tc.then != Then::DeactivateEntity) {
            EXPECT_EQ(otherProbe->enters, tc.enters);
            EXPECT_EQ(otherProbe->stays, tc.stays);
        }
    }
}

// Layers kept apart by the matrix keep triggers from hearing each other too; other layers still do.
TEST_F(TriggerTest, TriggersObeyTheLayerMatrix) {
    struct Case {
        const char* name;
        bool otherIsTrigger;
        int otherLayer;
        int laterLayer;  // the other's layer from the fourth step on, -1 to keep it
        int enters;
    };
    const Case cases[] = {
        {"a body on a layer kept apart", false, 21, -1, 0},
        {"a trigger on a layer kept apart", true, 21, -1, 0},
        {"a body on another layer", false, 22, -1, 1},
        {"a trigger on another layer", true, 22, -1, 1},
        // Nothing moves: the change of layer alone must bring the pair about.
        {"a body moved off a layer kept apart", false, 21, 22, 1},
        {"a trigger moved off a layer kept apart", true, 21, 22, 1},
    };
    // Set once for all cases, which therefore rely on the layer matrix surviving scene.Clear().
    physics.IgnoreLayerCollision(20, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.Clear();
        Entity* radar = At("Radar", {0, 0, 0});
        radar->SetLayer(20);
        Sphere(radar, 2, true);
        auto* heard = radar->AddComponent<Probe>();
        Entity* other = At("Other", {0.5f, 0, 0});
        other->SetLayer(c.otherLayer);
        if (!c.otherIsTrigger) Body(other, true);
        Sphere(other, 0.5f, c.otherIsTrigger);
        auto* felt = other->AddComponent<Probe>();
        Step(3);
        if (c.laterLayer >= 0) {
            // For the first three steps the layers are still kept apart. This proves that the
            // enter found at the end came from the change of layer.
            EXPECT_EQ(heard->enters, 0);
            other->SetLayer(c.laterLayer);
            Step(3);
        }
        EXPECT_EQ(heard->enters, c.enters);
        EXPECT_EQ(felt->enters, c.enters);
        // enters is 0 or 1, and an allowed pair overlaps for exactly three steps: the first three,
        // or the three after the change of layer. So stays must be 0 or 3.
        EXPECT_EQ(heard->stays, 3 * c.enters);
    }
}

// Overlaps nobody listens to are not looked for; a listener added later, with nothing moving,
// still hears the overlap from the next step on, wherever on either side it is added.
TEST_F(TriggerTest, AListenerAddedToStillOverlappingCollidersHearsThemFromTheNextStep) {
    // Where the late listener goes. The choice also decides which side gets a kinematic body, so
    // Other and PartOfOtherBody put the probe on the same entity but differ in whether its parent
    // has a body.
    enum class Where { Trigger, BodyOfTrigger, Other, BodyOfOther, PartOfOtherBody };
    struct Case {
        const char* name;
        Where where;
    };
    const Case cases[] = {
        {"on the trigger's entity", Where::Trigger},
        {"on the kinematic body a trigger follows", Where::BodyOfTrigger},
        {"on a static collider's entity", Where::Other},
        {"on the body a solid child collider belongs to", Where::BodyOfOther},
        {"on a solid child collider of a body", Where::PartOfOtherBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.Clear();
        bool triggerOnBody = c.where == Where::BodyOfTrigger;
        bool otherOnBody = c.where == Where::BodyOfOther || c.where == Where::PartOfOtherBody;
        Entity* triggerBody = At("TriggerBody", {0, 0, 0});
        if (triggerOnBody) Body(triggerBody, true);
        // The parent entity is there in every case, and only the body on it varies. The hierarchy
        // is thus the same whether the trigger is static or follows a body.
        Entity* trigger = At("Trigger", {0, 0, 0}, triggerBody);
        Sphere(trigger, 1, true);
        Entity* otherBody = At("OtherBody", {0.3f, 0, 0});
        if (otherOnBody) Body(otherBody, true);
        Entity* other = At("Other", {0.3f, 0, 0}, otherBody);
        Box(other, {0.5f, 0.5f, 0.5f});
        // Three steps pass with nobody listening and nothing moving. An overlap test that was
        // skipped or remembered in this time must be taken up again when the probe appears.
        Step(3);
        Entity* listener = c.where == Where::Trigger         ? trigger
                           : c.where == Where::BodyOfTrigger ? triggerBody
                           : c.where == Where::BodyOfOther   ? otherBody
                                                             : other;
        auto* probe = listener->AddComponent<Probe>();
        Step();
        // The overlap is older than the probe, but the listener still gets an enter first and then
        // one stay per step: 1 here, 3 after two more.
        EXPECT_EQ(probe->enters, 1);
        EXPECT_EQ(probe->stays, 1);
        Step(2);
        EXPECT_EQ(probe->enters, 1);
        EXPECT_EQ(probe->stays, 3);
    }
}

TEST_F(TriggerTest, ReportsOfOneStepFollowTheCollidersCreationOrder) {
    std::vector<std::string> log;
    // Created in the order C, A, B; the trigger T last.
    for (const char* name : {"C", "A", "B"}) {
        Entity* e = At(name, {0, 0, 0});
        Sphere(e, 0.3f);
        // All probes write to one log, so the order of calls across entities can be compared and
        // not just the counts.
        e->AddComponent<Probe>()->log = &log;
    }
    Entity* t = At("T", {0, 0, 0});
    Sphere(t, 1, true);
    t->AddComponent<Probe>()->log = &log;
    Step();
    // Static colliders do not overlap each other; each pairs with the trigger, lower index first.
    std::vector<std::string> expected = {
        "enter C<T", "enter T<C", "stay C<T", "stay T<C", "enter A<T", "enter T<A",
        "stay A<T",  "stay T<A",  "enter B<T", "enter T<B", "stay B<T", "stay T<B",
    };
    EXPECT_EQ(log, expected);
    log.clear();
    Step();
    // Three pairs with two sides each, and no enters any more.
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.front(), "stay C<T");
    // An overlap that ends and comes back takes its place among those that went on.
    Entity* a = scene.Find("A");
    a->SetPosition({10, 0, 0});
    Step();
    a->SetPosition({0, 0, 0});
    // Drops what was logged while A was away, so the comparison covers just the step in which it
    // returns. A's pair is new in that step but must still come between those of C and B.
    log.clear();
    Step();
    expected = {"stay C<T", "stay T<C", "enter A<T", "enter T<A", "stay A<T", "stay T<A", "stay B<T", "stay T<B"};
    EXPECT_EQ(log, expected);
}

// Round and box triggers are decided without Bullet's narrow phase: a shape pair a hair inside
// must overlap and one a hair apart must not, whatever the shapes' axes and turns.
TEST_F(TriggerTest, TriggerShapesOverlapUpToTheirSurfaces) {
    enum class Shape { Sphere, CapsuleY, CapsuleX, Box };
    // One of the two shapes. Turns are applied about the entity's own centre, so position stays
    // the centre of the shape.
    struct Side {
        Shape shape;
        float radius;  // sphere and capsule; a box's edge length
        float height;  // capsule
        glm::vec3 position;
        float turnZ = 0, turnY = 0;  // degrees
    };
    struct Case {
        const char* name;
        Side a, b;
        glm::vec3 apart;  // b moves this far from a when the surfaces just touch
    };
    // Half a hair's error in a surface would pass. b is shifted by this much both ways along
    // apart, which is why apart has length one.
    constexpr float kHair = 0.02f;
    // Each b is placed where the surfaces touch. Two spheres: 0.5 + 0.3 = 0.8. Height includes a
    // capsule's round ends, so a sphere on the end sits at 1.6 / 2 + 0.5 = 1.3. At its side the
    // distance is 0.35 + 0.5 = 0.85, nearly the length of (0.6, 0.6). The box of edge 2 turned by
    // 45 degrees reaches sqrt(2) along x.
    const Case cases[] = {
        {"two spheres", {Shape::Sphere, 0.5f, 0, {0, 0, 0}}, {Shape::Sphere, 0.3f, 0, {0.8f, 0, 0}}, {1, 0, 0}},
        {"a sphere on a capsule's end", {Shape::CapsuleY, 0.35f, 1.6f, {0, 0, 0}},
         {Shape::Sphere, 0.5f, 0, {0, 1.3f, 0}}, {0, 1, 0}},
        {"a sphere at a capsule's side", {Shape::CapsuleY, 0.35f, 1.6f, {0, 0, 0}},
         {Shape::Sphere, 0.5f, 0, {0.6f, 0.4f, 0.6f}}, glm::normalize(glm::vec3(1, 0, 1))},
        {"a sphere on the end of a turned sideways capsule", {Shape::CapsuleX, 0.2f, 2, {0, 0, 0}, 90},
         {Shape::Sphere, 0.2f, 0, {0, 1.2f, 0}}, {0, 1, 0}},
        {"two crossing capsules", {Shape::CapsuleY, 0.2f, 2, {0, 0, 0}}, {Shape::CapsuleX, 0.2f, 2, {0, 0.3f, 0.4f}},
         {0, 0, 1}},
        {"two parallel capsules", {Shape::CapsuleY, 0.2f, 2, {0, 0, 0}}, {Shape::CapsuleY, 0.3f, 2, {0.5f, 0.5f, 0}},
         {1, 0, 0}},
        {"a sphere at a turned box's edge", {Shape::Box, 2, 0, {0, 0, 0}, 0, 45},
         {Shape::Sphere, 0.3f, 0, {std::sqrt(2.0f) + 0.3f, 0, 0}}, {1, 0, 0}},
        {"a capsule at a box's face (Bullet's test)", {Shape::Box, 2, 0, {0, 0, 0}},
         {Shape::CapsuleY, 0.3f, 1, {1.3f, 0, 0}}, {1, 0, 0}},
    };
    for (const Case& tc : cases) {
        for (float off : {-kHair, kHair}) {
            SCOPED_TRACE(std::string(tc.name) + (off < 0 ? ", a hair inside" : ", a hair apart"));
            scene.Clear();
            Probe* probe = nullptr;
            for (const Side* side : {&tc.a, &tc.b}) {
                // Only b is shifted. For the two spheres it lands at x = 0.78, overlapping, or at
                // 0.82, apart.
                glm::vec3 at = side->position + (side == &tc.b ? tc.apart * off : glm::vec3(0));
                Entity* e = At(side == &tc.a ? "A" : "B", at);
                // The vector holds Euler angles in radians, about x, y and z.
                e->SetRotation(glm::quat(glm::radians(glm::vec3(0, side->turnY, side->turnZ))));
                if (side->shape == Shape::Sphere) {
                    Sphere(e, side->radius, true);
                } else if (side->shape == Shape::Box) {
                    Box(e, glm::vec3(side->radius), true);
                } else {
                    auto* capsule = e->AddComponent<CapsuleCollider>();
                    capsule->radius = side->radius;
                    capsule->height = side->height;
                    // 0 lays the capsule along its local x axis, 1 along y.
                    capsule->direction = side->shape == Shape::CapsuleX ? 0 : 1;
                    capsule->isTrigger = true;
                }
                // The first side alone gets a probe. Both shapes are triggers, and one listener is
                // enough to count the overlap.
                if (!probe) probe = e->AddComponent<Probe>();
            }
            Step();
            EXPECT_EQ(probe->enters, off < 0 ? 1 : 0);
        }
    }
}

// Destroys or deactivates things from inside the reports.
class Grabber final : public Component {
    // Changes the scene while physics is still delivering the reports of a step. It shows that the
    // remaining reports cope with entities being destroyed or switched off under them.
    TH_COMPONENT(Grabber)
public:
    bool destroyOther = false, deactivateSelf = false;
    int calls = 0;
    void OnTriggerEnter(Collider& other) override {
        ++calls;
        if (destroyOther) {
            // The collider is still used on the next line, so Destroy must not free it at once.
            // Switching it off is what silences the coin's own call in the same step.
            GetScene().Destroy(&other.GetEntity());
            other.SetEnabled(false);
        }
        if (deactivateSelf) GetEntity().SetActive(false);
    }
};

TEST_F(TriggerTest, CallbacksMayDestroyOrDeactivateWhatTheyTouch) {
    Entity* trigger = At("Magnet", {0, 0, 0});
    Sphere(trigger, 2, true);
    auto* grabber = trigger->AddComponent<Grabber>();
    grabber->destroyOther = true;
    std::vector<std::string> coinLog;
    // The coins lie at 0, 0.3 and 0.6, all well inside the magnet's radius of 2, so a single step
    // has to report all three although each call destroys its coin.
    for (int i = 0; i < 3; ++i) {
        Entity* coin = At("Coin", {0.3f * static_cast<float>(i), 0, 0});
        Body(coin, false, false);
        Sphere(coin, 0.2f);
        coin->AddComponent<Probe>()->log = &coinLog;
    }
    Step();
    EXPECT_EQ(grabber->calls, 3);
    // A coin's own calls are skipped once its collider was switched off by the magnet's call.
    EXPECT_TRUE(coinLog.empty());
    // More steps must bring no further calls, and the destroyed coins' bodies must be gone from
    // the simulation.
    Step(2);
    EXPECT_EQ(grabber->calls, 3);
    EXPECT_EQ(physics.BodyCount(), 0);

    Entity* box = At("Box", {0, 0, 0});
    Box(box, {1, 1, 1});
    auto* probe = box->AddComponent<Probe>();
    // The same magnet now switches itself off instead. Its collider is older than the box's, so
    // its call comes first and the box's probe hears nothing.
    grabber->destroyOther = false;
    grabber->deactivateSelf = true;
    Step();
    EXPECT_FALSE(trigger->ActiveSelf());
    EXPECT_EQ(probe->enters, 0) << "the other side's calls stop once the trigger is inactive";
}

TEST_F(TriggerTest, ATriggerUnderARisingEntityWithoutABodyFollowsIt) {
    Entity* tower = At("Tower", {0, -5, 0});
    // Placed at the tower's own world position, so it ends up at the origin when the tower is
    // moved there.
    Entity* radar = At("Radar", {0, -5, 0}, tower);
    auto* dome = Sphere(radar, 1, true);
    auto* probe = radar->AddComponent<Probe>();
    Entity* enemy = At("Enemy", {0, 1.5f, 0});
    Body(enemy, true);
    Box(enemy, {0.5f, 0.5f, 0.5f});
    Step(2);
    EXPECT_EQ(probe->enters, 0);
    tower->SetPosition({0, 0, 0});
    Step();
    EXPECT_EQ(probe->enters, 0) << "the enemy is 1.5 m away, the dome 1 m";
    // The enemy's box reaches down to 1.5 - 0.25 = 1.25, so a radius of 1 misses it and 1.5 meets
    // it. A dome left behind at y = -5 would miss it with either radius, so this enter proves that
    // it followed the tower.
    dome->SetRadius(1.5f);
    Step();
    EXPECT_EQ(probe->enters, 1);
}

// The capsule and the child trigger overlap from the start but belong to one body, so neither
// probe may hear of it.
TEST_F(TriggerTest, ABodysOwnTriggerDoesNotReportItsOwnBody) {
    Entity* player = At("Player", {0, 0, 0});
    Body(player, false, false);
    player->AddComponent<CapsuleCollider>();
    auto* rootProbe = player->AddComponent<Probe>();
    Entity* volume = At("Reach", {0, 0, 0}, player);
    Sphere(volume, 1, true);
    auto* volumeProbe = volume->AddComponent<Probe>();
    Step(3);
    EXPECT_EQ(volumeProbe->stays, 0);
    EXPECT_EQ(rootProbe->stays, 0);

    // The tree spans x from 0.55 to 1.05 and so reaches into the volume of radius 1. This shows
    // that the silence before came from the shared body and not from a dead trigger.
    Entity* node = At("Tree", {0.8f, 0, 0});
    Box(node, {0.5f, 2, 0.5f});
    Step();
    EXPECT_EQ(volumeProbe->enters, 1);
    EXPECT_EQ(rootProbe->enters, 1) << "the body's entity hears its child volumes too";
}

}  // namespace
}  // namespace th::test
