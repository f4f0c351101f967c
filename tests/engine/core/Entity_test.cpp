// Placement, hierarchy and finding entities.
#include <algorithm>
#include <functional>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/core/Probe.h"
#include "engine/core/Scene.h"

namespace th::test {
namespace {

// Compares by distance with an absolute tolerance of 1e-4, because positions and axes that went
// through quaternions carry rounding errors. Both vectors are printed on failure.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, const std::string& what) {
    EXPECT_NEAR(glm::distance(a, b), 0.0f, 1e-4f) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                                  << b.x << ", " << b.y << ", " << b.z << ")";
}

// A positive angle turns +z toward +x: Yaw(90) maps (x, y, z) to (z, y, -x). The expected numbers
// below rest on this.
glm::quat Yaw(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }

// The test framework builds a new fixture for each test, so no entity carries over from one test
// to the next.
struct EntityTest : testing::Test {
    Scene scene;
};

TEST_F(EntityTest, AxesFollowThePlusZForwardConvention) {
    Entity* e = scene.CreateEntity("e");
    ExpectNear(e->Forward(), {0, 0, 1}, "forward");
    ExpectNear(e->Right(), {1, 0, 0}, "right");
    ExpectNear(e->Up(), {0, 1, 0}, "up");
    e->Rotate({0, 90, 0});  // a quarter turn to the right
    ExpectNear(e->Forward(), {1, 0, 0}, "forward after yaw");
    ExpectNear(e->Right(), {0, 0, -1}, "right after yaw");
    // Without a space argument the offset is turned by the entity's rotation: two units along
    // local z become (2, 0, 0).
    e->Translate({0, 0, 2});  // along its own forward
    ExpectNear(e->Position(), {2, 0, 0}, "translate in own space");
    // The same offset in world space ignores the rotation and adds to z, giving (2, 0, 2).
    e->Translate({0, 0, 2}, Space::World);
    ExpectNear(e->Position(), {2, 0, 2}, "translate in world space");
}

TEST_F(EntityTest, LookAtTurnsTheForwardAxisTowardTheTarget) {
    struct Case {
        glm::vec3 from, target, forward, right, up;
    };
    // The directions follow from target minus start, so the fourth row looks along (0, 0, -5). In
    // the last row the forward axis tilts up by 45°, right stays level at +x, and up is forward ×
    // right = (0, 0.707, -0.707).
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {5, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, 0}, {-3, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{1, 1, 1}, {1, 1, -4}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 3, 3}, {0, 0.70710678f, 0.70710678f}, {1, 0, 0}, {0, 0.70710678f, -0.70710678f}},
    };
    for (const Case& c : cases) {
        // A new entity per case, so that the rotation left by the previous case cannot influence
        // this one.
        Entity* e = scene.CreateEntity("e");
        e->SetPosition(c.from);
        e->LookAt(c.target);
        std::string at = "looking at (" + std::to_string(c.target.x) + ", " + std::to_string(c.target.y) + ", " +
                         std::to_string(c.target.z) + ")";
        ExpectNear(e->Forward(), c.forward, at + " forward");
        ExpectNear(e->Right(), c.right, at + " right");
        ExpectNear(e->Up(), c.up, at + " up");
    }
}

TEST_F(EntityTest, LookAtStraightUpOrAtItselfStaysWellFormed) {
    Entity* e = scene.CreateEntity("e");
    // The view direction is parallel to the up axis here, so no single right axis is the correct
    // one. The checks therefore ask only for a right angle between the axes and a rotation of unit
    // length.
    e->LookAt({0, 10, 0});
    ExpectNear(e->Forward(), {0, 1, 0}, "forward");
    EXPECT_NEAR(glm::dot(e->Right(), e->Up()), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(e->Rotation()), 1.0f, 1e-5f);
    glm::quat before = e->Rotation();
    // Looking at its own position gives no direction at all. The rotation must stay exactly as it
    // was, hence the comparison without a tolerance; a NaN from normalizing a zero vector would
    // fail it as well.
    e->LookAt(e->Position());
    EXPECT_EQ(e->Rotation(), before);
}

TEST_F(EntityTest, LookAtUnderATurnedParentPointsInWorldSpace) {
    Entity* parent = scene.CreateEntity("parent");
    parent->SetRotation(Yaw(90));
    parent->SetPosition({3, 0, 0});
    Entity* child = scene.CreateEntity("child", parent);
    child->SetLocalPosition({0, 0, 1});  // world (4, 0, 0)
    // The target lies straight along world +z, although the parent has turned the child's own
    // space by 90°. The child's local rotation has to cancel that turn, and its position must not
    // move.
    child->LookAt({4, 0, 10});
    ExpectNear(child->Forward(), {0, 0, 1}, "forward");
    ExpectNear(child->Position(), {4, 0, 0}, "position unchanged");
}

TEST_F(EntityTest, ChildPlacementComposesWithItsParents) {
    Entity* parent = scene.CreateEntity("parent");
    parent->SetPosition({10, 0, 0});
    parent->SetRotation(Yaw(90));
    parent->SetLocalScale(glm::vec3(2));
    Entity* child = scene.CreateEntity("child", parent);
    child->SetLocalPosition({0, 0, 1});
    // Scale applies first, then rotation, then translation: (0, 0, 1) becomes (0, 0, 2), turns to
    // (2, 0, 0) and lands at (12, 0, 0).
    ExpectNear(child->Position(), {12, 0, 0}, "world position");
    ExpectNear(child->LossyScale(), glm::vec3(2), "scale");
    child->SetPosition({10, 4, 0});
    // Setting a world position runs the same chain backwards: the offset (0, 4, 0) is unaffected
    // by the yaw and is halved by the scale.
    ExpectNear(child->LocalPosition(), {0, 2, 0}, "local from world");
    parent->SetPosition({0, 0, 0});
    // The stored local position (0, 2, 0) survives the parent's move, so the doubled offset now
    // starts at the origin.
    ExpectNear(child->Position(), {0, 4, 0}, "follows its parent");
    child->SetRotation(Yaw(0));
    // A world yaw of 0 under a parent turned by 90° needs a local turn of -90°.
    ExpectNear(child->Forward(), {0, 0, 1}, "world rotation");
}

// World rotations are kept between reads: every change of an ancestor, made before or after
// a read of the middle of the chain, must reach the leaf.
TEST_F(EntityTest, WorldRotationFollowsEachChangeOfAnAncestor) {
    Entity* a = scene.CreateEntity("a");
    Entity* b = scene.CreateEntity("b", a);
    Entity* c = scene.CreateEntity("c", b);
    for (Entity* e : {a, b, c}) e->SetLocalRotation(Yaw(30));
    // The angle carries no sign, which is enough here because each turn is about +y and the sums
    // stay between 0° and 180°.
    auto yawOf = [](const Entity* e) { return glm::degrees(glm::angle(e->Rotation())); };
    EXPECT_NEAR(yawOf(c), 90, 1e-3f);
    a->SetLocalRotation(Yaw(0));
    // The leaf was read just before the root changed, so its kept 90° must be dropped: 0 + 30 + 30
    // = 60.
    EXPECT_NEAR(yawOf(c), 60, 1e-3f);
    EXPECT_NEAR(yawOf(b), 30, 1e-3f);  // the middle read first, the leaf still stale
    b->SetLocalRotation(Yaw(0));
    // Reading the middle must not mark the leaf as up to date. After this second change the sum is
    // 0 + 0 + 30.
    EXPECT_NEAR(yawOf(c), 30, 1e-3f);
    Entity* turned = scene.CreateEntity("turned");
    turned->SetLocalRotation(Yaw(45));
    // With false the local rotations are kept, so the leaf becomes 45 + 0 + 30 = 75.
    b->SetParent(turned, false);
    EXPECT_NEAR(yawOf(c), 75, 1e-3f);
    ExpectNear(c->Forward(), Yaw(75) * glm::vec3(0, 0, 1), "forward from the kept rotation");
    // Drawing reads the matrices alone; a rotation asked for afterwards still follows.
    turned->SetLocalRotation(Yaw(5));
    // Brings the matrices up to date without asking for a rotation. The next read must still
    // notice the change: 5 + 0 + 30 = 35.
    c->LocalToWorld();
    EXPECT_NEAR(yawOf(c), 35, 1e-3f);
    EXPECT_NEAR(yawOf(b), 5, 1e-3f);
}

TEST_F(EntityTest, SetParentKeepsTheWorldOrTheLocalPlacement) {
    struct Case {
        bool keepWorld;
        glm::vec3 position, forward, scale;
    };
    const Case cases[] = {
        {true, {1, 2, 3}, {0, 0, 1}, {1, 1, 1}},
        {false, {5 + 3 * 2, 2 * 2, -1 * 2}, {1, 0, 0}, {2, 2, 2}},  // (1, 2, 3) local, yawed 90°, scaled 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepWorld ? "keep world" : "keep local");
        Scene s;
        Entity* parent = s.CreateEntity("parent");
        parent->SetPosition({5, 0, 0});
        parent->SetRotation(Yaw(90));
        parent->SetLocalScale(glm::vec3(2));
        Entity* e = s.CreateEntity("e");
        e->SetPosition({1, 2, 3});
        e->SetParent(parent, c.keepWorld);
        EXPECT_EQ(e->Parent(), parent);
        EXPECT_EQ(parent->Child(0), e);
        // Moving under a parent must also take the entity off the list of roots.
        EXPECT_EQ(s.RootCount(), 1u);
        ExpectNear(e->Position(), c.position, "position");
        ExpectNear(e->Forward(), c.forward, "forward");
        ExpectNear(e->LossyScale(), c.scale, "scale");
        // And back to the root, keeping the world placement.
        glm::vec3 world = e->Position();
        // The second argument is left at its default, which keeps the world placement.
        e->SetParent(nullptr);
        EXPECT_EQ(s.RootCount(), 2u);
        ExpectNear(e->Position(), world, "back at the root");
    }
}

TEST_F(EntityTest, SetParentUnderAnInactiveParentDisablesAndBackEnables) {
    // The journal is shared between tests, so entries from earlier ones have to go first.
    Journal().clear();
    Entity* off = scene.CreateEntity("off");
    off->SetActive(false);
    Entity* e = scene.CreateEntity("e");
    AddProbe(e, "A");
    // The move alone changes whether the entity is active, so OnDisable comes at once without a
    // frame, and moving back enables again without a second Awake.
    e->SetParent(off);
    EXPECT_FALSE(e->ActiveInHierarchy());
    e->SetParent(nullptr);
    EXPECT_TRUE(e->ActiveInHierarchy());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.Awake", "A.OnEnable", "A.OnDisable", "A.OnEnable"}));
}

TEST_F(EntityTest, FindReturnsTheFirstActiveEntityInSceneOrderAndPathsReachInactiveOnes) {
    Entity* level = scene.CreateEntity("Level");
    Entity* sites = scene.CreateEntity("Sites", level);
    Entity* site1 = scene.CreateEntity("Site", sites);
    Entity* site2 = scene.CreateEntity("Site", sites);
    Entity* later = scene.CreateEntity("Site");
    // Scene order goes depth first: the tree of Level, with both of its sites, comes before the
    // later root of the same name.
    EXPECT_EQ(scene.Find("Site"), site1);
    site1->SetActive(false);
    EXPECT_EQ(scene.Find("Site"), site2);
    sites->SetActive(false);
    // The second site is still active itself, but its parent no longer is, so the search goes on
    // to the root.
    EXPECT_EQ(scene.Find("Site"), later);
    // A path ignores the active state, and of two siblings with the same path the first wins.
    EXPECT_EQ(scene.FindByPath("/Level/Sites/Site"), site1);
    EXPECT_EQ(site2->Path(), "/Level/Sites/Site");
    EXPECT_EQ(scene.FindByPath("/Level/Nope"), nullptr);
    // A path has to begin with a slash; a bare name gives null, even though a root called Level
    // exists.
    EXPECT_EQ(scene.FindByPath("Level"), nullptr);
    EXPECT_EQ(scene.FindByPath(""), nullptr);
    // No frame runs after this, so the entity still exists and only its pending destruction hides
    // it.
    scene.Destroy(later);
    EXPECT_EQ(scene.Find("Site"), nullptr) << "waiting for destruction is not found";
}

TEST_F(EntityTest, ComponentQueriesWalkOwnAncestorsDescendantsAndTheScene) {
    Entity* root = scene.CreateEntity("root");
    Entity* mid = scene.CreateEntity("mid", root);
    Entity* leaf = scene.CreateEntity("leaf", mid);
    Entity* off = scene.CreateEntity("off", root);
    Probe* r = AddProbe(root, "r");
    Probe* l = AddProbe(leaf, "l");
    Probe* o = AddProbe(off, "o");
    off->SetActive(false);
    // The search upward starts at the entity itself, so the leaf finds its own probe before that
    // of the root.
    EXPECT_EQ(leaf->GetComponentInParent<Probe>(), l);
    EXPECT_EQ(mid->GetComponentInParent<Probe>(), r);
    EXPECT_EQ(mid->GetComponentInChildren<Probe>(), l);
    std::vector<Probe*> found;
    root->GetComponentsInChildren(found);
    // Inactive entities are left out unless the query asks for them, so the third probe is missing
    // here and appears in the scene query with true below.
    EXPECT_EQ(found, (std::vector<Probe*>{r, l}));
    found.clear();
    scene.FindComponents(found, true);
    EXPECT_EQ(found, (std::vector<Probe*>{r, l, o}));
    EXPECT_EQ(scene.FindComponent<Probe>(), r);
}

// The scene keeps its answers between changes; after each change they match a fresh walk.
TEST_F(EntityTest, SceneQueriesFollowEveryChangeOfTheStructure) {
    // The reference answer, built anew from the roots on each call. GetComponentsInChildren
    // appends, so the results of successive roots join up in scene order. Templates are not among
    // the roots and stay out.
    auto walk = [&](bool inactive) {
        std::vector<Probe*> out;
        for (size_t i = 0; i < scene.RootCount(); ++i) scene.Root(i)->GetComponentsInChildren(out, inactive);
        return out;
    };
    Entity* a = scene.CreateEntity("a");
    Entity* b = scene.CreateEntity("b");
    Entity* tmpl = scene.CreateTemplateEntity("t");
    AddProbe(tmpl, "t");
    Probe* doomed = nullptr;
    Probe* late = nullptr;
    std::vector<Probe*> seenFromOnDisable;
    // The steps build on each other and must run in this order: the template gains its child
    // before it is copied, and the deactivation comes before the move beneath the inactive entity.
    // The closures hold the locals above by reference.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a probe on a live entity", [&] { AddProbe(a, "a"); }},
        {"a new entity with a probe", [&] { AddProbe(scene.CreateEntity("c", a), "c"); }},
        {"a template's probe, which stays out", [&] { AddProbe(scene.CreateTemplateEntity("u", tmpl), "u"); }},
        {"a copy of the template", [&] { scene.Instantiate(*tmpl); }},
        {"a deactivation", [&] { a->SetActive(false); }},
        {"a re-parenting under the inactive entity", [&] { b->SetParent(a); }},
        {"a re-activation", [&] { a->SetActive(true); }},
        {"another probe", [&] { doomed = AddProbe(b, "d"); }},
        {"that probe marked for destruction", [&] { scene.Destroy(doomed); }},
        {"the frame's end", [&] { scene.Frame(0.01f); }},
        {"a probe that asks from its OnDisable",
         [&] {
             late = AddProbe(b, "late", [&](Probe& p) {
                 // Asks the scene in the middle of a destruction, when an answer kept from before
                 // could still contain the dying probe.
                 p.onDisable = [&](Probe&) { scene.FindComponents(seenFromOnDisable); };
             });
         }},
        {"its delayed destruction taking effect",
         [&] {
             // The delay is shorter than the frame that follows, so it runs out within that one
             // frame.
             scene.Destroy(late, 0.005f);
             scene.Frame(0.01f);
             EXPECT_EQ(std::count(seenFromOnDisable.begin(), seenFromOnDisable.end(), late), 0);
         }},
        {"an entity marked for destruction", [&] { scene.Destroy(b); }},
        {"a clear", [&] { scene.Clear(); }},
    };
    for (auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        // Both answers are requested after each step, so both have been asked for before the next
        // change has to make them outdated.
        for (bool inactive : {false, true}) {
            std::vector<Probe*> found;
            scene.FindComponents(found, inactive);
            EXPECT_EQ(found, walk(inactive)) << (inactive ? "with inactive ones" : "active ones");
        }
        // The single query must agree with the list: the first active probe, or null once none is
        // left.
        EXPECT_EQ(scene.FindComponent<Probe>(), walk(false).empty() ? nullptr : walk(false).front());
    }
}

}  // namespace
}  // namespace th::test
