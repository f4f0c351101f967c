// Cloning templates: reference remapping and the three placements.
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/core/Probe.h"
#include "engine/core/Scene.h"

namespace th::test {
namespace {

// A record holding a reference, as table rows do.
struct Slot {
    Ref<Entity> target;
    int weight = 0;
    // References are found through this visit, so a field left out here would not be offered to
    // the visitor and its copy could not be pointed at the new entities.
    void Visit(FieldVisitor& visitor) {
        TH_FIELD(target);
        TH_FIELD(weight);
    }
};

// Holds references in each form the copy has to handle here: to entities, to a component by its
// own type and by its base, in a list, and inside records in a list.
class Linker final : public Component {
    TH_COMPONENT(Linker)
public:
    Ref<Entity> self, child, outside;
    Ref<Probe> childProbe;
    Ref<Component> anyComponent;
    std::vector<Ref<Entity>> list;
    std::vector<Slot> slots;
    void Visit(FieldVisitor& visitor) override {
        // The base goes first, so that its own fields reach the visitor as well.
        Component::Visit(visitor);
        TH_FIELD(self);
        TH_FIELD(child);
        TH_FIELD(outside);
        TH_FIELD(childProbe);
        TH_FIELD(anyComponent);
        TH_FIELD(list);
        TH_FIELD(slots);
    }
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b, const char* what) {
    EXPECT_NEAR(glm::distance(a, b), 0.0f, 1e-4f) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                                  << b.x << ", " << b.y << ", " << b.z << ")";
}

TEST(Instantiate, RefsInsideTheTemplatePointToTheCopyAndOthersAreKept) {
    Scene scene;
    Entity* outside = scene.CreateEntity("Outside");
    Entity* tmpl = scene.CreateTemplateEntity("Tower");
    Entity* child = scene.CreateTemplateEntity("Head", tmpl);
    Probe* childProbe = AddProbe(child, "head");
    Linker* link = tmpl->AddComponent<Linker>();
    link->self = tmpl;
    link->child = child;
    link->outside = outside;
    link->childProbe = childProbe;
    link->anyComponent = childProbe;
    // Mixes targets inside and outside the template with an empty reference, so that the position
    // of each element in the copy can be checked too.
    link->list = {child, outside, nullptr, tmpl};
    link->slots = {{child, 1}, {outside, 2}};

    Entity* copy = scene.Instantiate(*tmpl);
    Entity* copyChild = copy->FindChild("Head");
    ASSERT_NE(copyChild, nullptr);
    // Makes sure the lookup gave a new entity; otherwise the comparisons below could pass with the
    // template's own parts.
    ASSERT_NE(copyChild, child);
    auto* copyLink = copy->GetComponent<Linker>();
    ASSERT_NE(copyLink, nullptr);
    EXPECT_EQ(copyLink->self.Get(), copy);
    EXPECT_EQ(copyLink->child.Get(), copyChild);
    EXPECT_EQ(copyLink->outside.Get(), outside);
    // A component reference must lead to the matching component on the copied child, and the next
    // check asks the same through the base type.
    EXPECT_EQ(copyLink->childProbe.Get(), copyChild->GetComponent<Probe>());
    EXPECT_EQ(copyLink->anyComponent.Get(), copyChild->GetComponent<Probe>());
    ASSERT_EQ(copyLink->list.size(), 4u);
    EXPECT_EQ(copyLink->list[0].Get(), copyChild);
    EXPECT_EQ(copyLink->list[1].Get(), outside);
    // An empty reference stays empty and keeps its place, so the entries after it do not shift.
    EXPECT_TRUE(copyLink->list[2] == nullptr);
    EXPECT_EQ(copyLink->list[3].Get(), copy);
    ASSERT_EQ(copyLink->slots.size(), 2u);
    EXPECT_EQ(copyLink->slots[0].target.Get(), copyChild);
    EXPECT_EQ(copyLink->slots[0].weight, 1);
    EXPECT_EQ(copyLink->slots[1].target.Get(), outside);

    // The template is untouched, and a copy of the copy maps to its own parts.
    EXPECT_EQ(link->child.Get(), child);
    EXPECT_EQ(link->list[0].Get(), child);
    // The source is now a live copy whose references already point to its own parts. They must be
    // mapped once more, not left on the first copy.
    Entity* second = scene.Instantiate(*copy);
    EXPECT_EQ(second->GetComponent<Linker>()->child.Get(), second->FindChild("Head"));
    EXPECT_EQ(second->GetComponent<Linker>()->outside.Get(), outside);
    EXPECT_TRUE(copy->IsLive());
    EXPECT_FALSE(tmpl->IsLive());
    // The roots are Outside and the two copies. The template is counted apart, and its child is
    // not counted because it is no root.
    EXPECT_EQ(scene.RootCount(), 3u);
    EXPECT_EQ(scene.TemplateCount(), 1u);
}

TEST(Instantiate, CopiesTheEntityDataAndSkipsWhatIsWaitingForDestruction) {
    Scene scene;
    Entity* source = scene.CreateEntity("Source");
    source->SetLayer(13);
    Entity* gone = scene.CreateEntity("Gone", source);
    Entity* off = scene.CreateEntity("Off", source);
    off->SetActive(false);
    AddProbe(off, "off");
    // No frame runs before the copy is made, so this child is still in memory and Instantiate has
    // to leave it out by its pending destruction.
    scene.Destroy(gone);
    Journal().clear();
    Entity* copy = scene.Instantiate(*source);
    EXPECT_EQ(copy->Name(), "Source");
    EXPECT_EQ(copy->Layer(), 13);
    EXPECT_EQ(copy->FindChild("Gone"), nullptr);
    ASSERT_NE(copy->FindChild("Off"), nullptr);
    // The copy takes over each entity's own active flag, so this part stays off under an active
    // root.
    EXPECT_FALSE(copy->FindChild("Off")->ActiveSelf());
    EXPECT_TRUE(Journal().empty()) << "an inactive part of a copy does not awake";
}

// Template: at (1, 2, 3), turned 90° about y, scale 2, with a child one unit ahead of it.
struct PlacementCase {
    const char* name;
    // Makes the copy by one of the three overloads; it gets the scene as well, since one case
    // first has to build a parent there.
    std::function<Entity*(Scene&, Entity& tmpl)> make;
    glm::vec3 rootPosition;
    glm::vec3 rootForward;
    glm::vec3 childPosition;
    glm::vec3 rootLocalPosition;
};

TEST(Instantiate, PlacesTheCopyAtItsOwnPlacementAtAGivenPoseOrUnderAParent) {
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));  // forward becomes +x
    // The child sits one unit ahead, doubled by the scale. In its own placement: (1, 2, 3) + (2,
    // 0, 0) = (3, 2, 3). With the identity rotation forward is +z again, giving (10, 0, 2). Under
    // the parent turned by 180°, (1, 2, 3) becomes (-1, 2, -3), plus (5, 0, 0) gives (4, 2, -3),
    // and the child lies two units along -x from there.
    const PlacementCase cases[] = {
        {"template's own placement", [](Scene& s, Entity& t) { return s.Instantiate(t); }, {1, 2, 3}, {1, 0, 0},
         {3, 2, 3}, {1, 2, 3}},
        {"position and rotation",
         [](Scene& s, Entity& t) { return s.Instantiate(t, glm::vec3(10, 0, 0), glm::quat(1, 0, 0, 0)); },
         {10, 0, 0}, {0, 0, 1}, {10, 0, 2}, {10, 0, 0}},
        {"under a parent, keeping the local placement",
         [](Scene& s, Entity& t) {
             Entity* parent = s.CreateEntity("Parent");
             parent->SetPosition({5, 0, 0});
             parent->SetRotation(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0)));
             return s.Instantiate(t, parent);
         },
         {4, 2, -3}, {-1, 0, 0}, {2, 2, -3}, {1, 2, 3}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Entity* tmpl = scene.CreateTemplateEntity("T");
        tmpl->SetLocalPosition({1, 2, 3});
        tmpl->SetLocalRotation(turned);
        tmpl->SetLocalScale(glm::vec3(2));
        scene.CreateTemplateEntity("Child", tmpl)->SetLocalPosition({0, 0, 1});
        // No case expects this value, so the check below also fails if Awake never ran.
        glm::vec3 positionAtAwake(-99);
        // The callback is set on the template's probe but fires on the copy's, so Awake must
        // already see the final position, not one that is corrected after Instantiate.
        AddProbe(tmpl, "t", [&](Probe& p) { p.onAwake = [&](Probe& self) { positionAtAwake = self.GetEntity().Position(); }; });

        Entity* copy = c.make(scene, *tmpl);
        ExpectNear(copy->Position(), c.rootPosition, "root position");
        ExpectNear(positionAtAwake, c.rootPosition, "position seen by Awake");
        ExpectNear(copy->Forward(), c.rootForward, "root forward");
        ExpectNear(copy->LocalPosition(), c.rootLocalPosition, "root local position");
        ExpectNear(copy->LossyScale(), glm::vec3(2), "scale");
        ExpectNear(copy->FindChild("Child")->Position(), c.childPosition, "child position");
    }
}

TEST(Instantiate, AChildOfATemplateIsCopiedAtItsWorldPlacementAsANewRoot) {
    Scene scene;
    Entity* tmpl = scene.CreateTemplateEntity("T");
    tmpl->SetLocalPosition({0, 5, 0});
    Entity* child = scene.CreateTemplateEntity("Arrow", tmpl);
    child->SetLocalPosition({1, 0, 0});
    // The template parent is not copied along, so its offset goes into the copy: (0, 5, 0) + (1,
    // 0, 0). The local position alone would give (1, 0, 0).
    Entity* copy = scene.Instantiate(*child);
    EXPECT_EQ(copy->Parent(), nullptr);
    ExpectNear(copy->Position(), {1, 5, 0}, "position");
}

TEST(Instantiate, UnderATemplateParentTheCopyStaysATemplate) {
    Scene scene;
    Entity* holder = scene.CreateTemplateEntity("Holder");
    Entity* part = scene.CreateTemplateEntity("Part");
    Journal().clear();
    AddProbe(part, "part");
    // The parent decides whether the copy is live: under a template it remains one and is not
    // awakened.
    Entity* copy = scene.Instantiate(*part, holder);
    EXPECT_FALSE(copy->IsLive());
    EXPECT_EQ(copy->Parent(), holder);
    // Long enough for a fixed step too, so the empty journal covers each phase of a frame.
    scene.Frame(0.02f);
    EXPECT_TRUE(Journal().empty());
}

}  // namespace
}  // namespace th::test
