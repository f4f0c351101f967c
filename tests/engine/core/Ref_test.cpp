// References going to none, destruction now or later, and reloading a scene.
#include <gtest/gtest.h>

#include "engine/core/Probe.h"
#include "engine/core/Scene.h"

namespace th::test {
namespace {

// Each test gets a fresh scene, but the Journal is one static list shared by all tests, so it is
// emptied before each one.
struct RefTest : testing::Test {
    Scene scene;
    void SetUp() override { Journal().clear(); }
};

TEST_F(RefTest, RefsGoToNoneWhenTheDestructionTakesEffectAtTheEndOfTheFrame) {
    Entity* parent = scene.CreateEntity("parent");
    Entity* child = scene.CreateEntity("child", parent);
    Probe* parentProbe = AddProbe(parent, "P");
    Probe* childProbe = AddProbe(child, "C");
    Entity* bystander = scene.CreateEntity("bystander");

    Ref<Entity> toParent = parent;
    Ref<Entity> toChild = child;
    Ref<Probe> toParentProbe = parentProbe;
    Ref<Component> toChildProbe = childProbe;
    // Refs stored in a container must be cleared like local ones, and the bystander in the middle
    // shows that only refs to destroyed entities change.
    std::vector<Ref<Entity>> list{parent, bystander, child};
    Ref<Entity> copied = toChild;

    scene.Frame(0.01f);
    // Called between frames, this only schedules the destruction. The next Frame carries it out
    // and takes the child and both probes along with the parent.
    scene.Destroy(parent);
    EXPECT_TRUE(toParent) << "still there until the end of the frame";
    EXPECT_EQ(toChildProbe.Get(), childProbe);
    scene.Frame(0.01f);

    EXPECT_TRUE(toParent == nullptr);
    EXPECT_FALSE(toChild);
    EXPECT_EQ(toParentProbe.Get(), nullptr);
    EXPECT_TRUE(toChildProbe == nullptr);
    EXPECT_TRUE(copied == nullptr);
    EXPECT_TRUE(list[0] == nullptr);
    EXPECT_EQ(list[1].Get(), bystander);
    EXPECT_TRUE(list[2] == nullptr);
    EXPECT_EQ(scene.RootCount(), 1u);
    EXPECT_EQ(scene.Find("child"), nullptr);
}

TEST_F(RefTest, ADestroyedComponentGoesToNoneWhileItsEntityStays) {
    Entity* e = scene.CreateEntity("e");
    Ref<Probe> probe = AddProbe(e, "A");
    // From here the two ways of reaching the component differ: GetComponent stops finding it at
    // once, while a Ref is expected to be none only after the next Frame.
    scene.Destroy(probe.Get());
    EXPECT_EQ(e->GetComponent<Probe>(), nullptr) << "a component waiting for destruction is not found";
    scene.Frame(0.01f);
    EXPECT_TRUE(probe == nullptr);
    EXPECT_EQ(e->ComponentCount(), 0u);
    EXPECT_EQ(scene.Find("e"), e);
}

// The managers' static instance fields outlive every scene they were registered from.
Ref<Probe> g_instance;

TEST_F(RefTest, AStaticRefSurvivesAClearAndTheSceneItself) {
    {
        // The inner scope ends the scene before the static ref. The first probe goes through
        // Clear, the second through the scene's destructor, and the ref must read as none after
        // both.
        Scene local;
        g_instance = AddProbe(local.CreateEntity("manager"), "M");
        local.Clear();
        EXPECT_TRUE(g_instance == nullptr);
        g_instance = AddProbe(local.CreateEntity("manager"), "M");
        EXPECT_TRUE(g_instance);
    }
    EXPECT_TRUE(g_instance == nullptr);
    g_instance = nullptr;
}

TEST_F(RefTest, ADelayedDestroyWaitsForItsScaledSecondsAndTheEntityKeepsRunningMeanwhile) {
    scene.GetTime().timeScale = 0.5f;
    Entity* e = scene.CreateEntity("e");
    Ref<Probe> probe = AddProbe(e, "A");
    scene.Destroy(e, 1.0f);  // two real seconds at half speed
    // Each frame adds 0.25 * 0.5 = 0.125 scaled seconds, so the delay of 1.0 is reached on frame 8
    // and the probe must still exist after frame 7.
    for (int frame = 1; frame <= 7; ++frame) {
        scene.Frame(0.25f);
        ASSERT_TRUE(probe) << "gone too early at frame " << frame;
    }
    Journal().clear();
    scene.Frame(0.25f);
    EXPECT_TRUE(probe == nullptr);
    // The last frame runs in full, and only then is the probe disabled and destroyed.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.Fixed", "A.Fixed", "A.Fixed", "A.Fixed", "A.Update", "A.Late",
                                                   "A.OnDisable", "A.OnDestroy"}));
}

TEST_F(RefTest, LoadSceneRecreatesEveryEntityThroughTheLoader) {
    std::vector<int> loads;
    Ref<Probe> manager;  // as a manager's static instance field
    scene.SetSceneLoader([&](Scene& s, int index) {
        loads.push_back(index);
        Entity* root = s.CreateEntity("Level");
        s.CreateEntity("Sites", root);
        // The hook is set before the probe is added, so Awake already runs it and each load points
        // manager at the newly made probe.
        AddProbe(s.CreateEntity("Manager"), "M", [&](Probe& p) { p.onAwake = [&](Probe& self) { manager = &self; }; });
        // A probe on a template gets no callbacks itself, which is why no "E.Awake" follows the
        // reload below. Only the clone made by Instantiate runs.
        Entity* t = s.CreateTemplateEntity("Enemy");
        AddProbe(t, "E");
    });
    scene.LoadScene(0);
    scene.Frame(0.01f);
    ASSERT_EQ(loads, std::vector<int>{0});
    // The old objects are held through Refs because they are tested after the reload has destroyed
    // them, when raw pointers would dangle.
    Ref<Entity> oldLevel = scene.Find("Level");
    Ref<Probe> oldManager = manager;
    Ref<Entity> spawned = scene.Instantiate(*scene.FindTemplate("Enemy"));
    scene.Destroy(scene.Find("Sites"), 5.0f);  // a pending delayed destroy does not survive the reload
    scene.Frame(0.01f);
    double realTimeBefore = scene.GetTime().realTime;

    Journal().clear();
    // Asks for the reload in the middle of a frame. The hook belongs to the old probe and goes
    // with it, so the new manager does not load again.
    manager->onUpdate = [](Probe& self) { self.GetScene().LoadScene(3); };
    scene.Frame(0.01f);

    EXPECT_EQ(loads, (std::vector<int>{0, 3}));
    EXPECT_TRUE(oldLevel == nullptr);
    EXPECT_TRUE(oldManager == nullptr);
    EXPECT_TRUE(spawned == nullptr);
    ASSERT_TRUE(manager);
    EXPECT_NE(manager.Get(), oldManager.Get());
    // The roots are Level and Manager. Sites is a child, the clone went with the old scene, and
    // the template is counted separately.
    EXPECT_EQ(scene.RootCount(), 2u);
    EXPECT_EQ(scene.TemplateCount(), 1u);
    ASSERT_NE(scene.FindByPath("/Level/Sites"), nullptr);
    EXPECT_GT(scene.GetTime().realTime, realTimeBefore) << "time runs on across the reload";
    // The old scene finished its frame, went, and the new one awoke; it starts on the next frame.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"M.Update", "E.Update", "M.Late", "E.Late", "M.OnDisable",
                                                   "M.OnDestroy", "E.OnDisable", "E.OnDestroy", "M.Awake",
                                                   "M.OnEnable"}));
    Journal().clear();
    scene.Frame(0.01f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"M.Start", "M.Fixed", "M.Update", "M.Late"}));
    // 400 frames of 0.02 s make 8 s, well past the 5 s delay set before the reload, so a leftover
    // timer would have fired by now.
    for (int i = 0; i < 400; ++i) scene.Frame(0.02f);
    EXPECT_NE(scene.FindByPath("/Level/Sites"), nullptr);
}

}  // namespace
}  // namespace th::test
