// The frame's call order and the scene's component lists, kept change by change, against a
// fresh walk of the scene after every kind of change.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/Scene.h"

namespace th::test {
namespace {

std::vector<Component*>& Calls() {
    static std::vector<Component*> calls;
    return calls;
}

class Recorder final : public Component {
    TH_COMPONENT(Recorder)
public:
    void Update() override { Calls().push_back(this); }
};

class Quiet final : public Component {
    TH_COMPONENT(Quiet)
};

class Waker final : public Component {
    TH_COMPONENT(Waker)
public:
    Entity* target = nullptr;
    void Update() override { target->SetActive(true); }
};

// Active, enabled recorders in scene order: what Update must reach.
std::vector<Component*> Walk(const Scene& scene) {
    std::vector<Recorder*> found;
    for (size_t i = 0; i < scene.RootCount(); ++i) scene.Root(i)->GetComponentsInChildren(found);
    std::vector<Component*> out;
    for (Recorder* r : found)
        if (r->IsActiveAndEnabled()) out.push_back(r);
    return out;
}

TEST(SceneOrder, UpdatesFollowTheSceneOrderAfterEveryKindOfChange) {
    Scene scene;
    Entity* tmpl = scene.CreateTemplateEntity("T");
    tmpl->AddComponent<Recorder>();
    scene.CreateTemplateEntity("TC", tmpl)->AddComponent<Recorder>();
    std::vector<Entity*> roots;
    for (int i = 0; i < 6; ++i) {
        Entity* e = scene.CreateEntity("r");
        e->AddComponent<Recorder>();
        e->AddComponent<Quiet>();
        scene.CreateEntity("c", e)->AddComponent<Recorder>();
        roots.push_back(e);
    }
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"clones as roots", [&] { for (int i = 0; i < 3; ++i) scene.Instantiate(*tmpl); }},
        {"a clone under an early entity", [&] { scene.Instantiate(*tmpl, roots[0]); }},
        {"many clones at one place", [&] { for (int i = 0; i < 40; ++i) scene.Instantiate(*tmpl, roots[1]->Child(0)); }},
        {"a component added to an early entity", [&] { roots[0]->AddComponent<Recorder>(); }},
        {"an early entity destroyed", [&] { scene.Destroy(roots[2]); }},
        {"a component destroyed", [&] { scene.Destroy(roots[3]->GetComponent<Recorder>()); }},
        {"a deactivation", [&] { roots[4]->SetActive(false); }},
        {"a child deactivated", [&] { roots[5]->Child(0)->SetActive(false); }},
        {"a re-activation", [&] { roots[4]->SetActive(true); }},
        {"a late root moved under an early one", [&] { roots[5]->SetParent(roots[0]); }},
        {"an early child made a root", [&] { roots[1]->Child(0)->SetParent(nullptr); }},
        {"a component disabled", [&] { roots[0]->GetComponent<Recorder>()->SetEnabled(false); }},
        {"a clear and a new scene", [&] {
             scene.Clear();
             roots.clear();
             Entity* e = scene.CreateEntity("again");
             e->AddComponent<Recorder>();
             roots.push_back(e);
         }},
    };
    for (auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        Calls().clear();
        scene.Frame(0.01f);
        EXPECT_EQ(Calls(), Walk(scene));
        std::vector<Component*> all, walked;
        scene.FindComponents(all, true);
        for (size_t i = 0; i < scene.RootCount(); ++i) scene.Root(i)->GetComponentsInChildren(walked, true);
        EXPECT_EQ(all, walked);
    }
}

// A type asked for once, at set-up, while its members come and go for many frames (arrows
// released under towers and destroyed on landing): the list the scene keeps for it folds its
// newcomers in between frames and still answers in scene order.
TEST(SceneOrder, ATypeAskedForOnceStaysInOrderWhileItsMembersComeAndGo) {
    Scene scene;
    Entity* tmpl = scene.CreateTemplateEntity("Arrow");
    tmpl->AddComponent<Quiet>();
    std::vector<Entity*> towers;
    for (int i = 0; i < 5; ++i) towers.push_back(scene.CreateEntity("Tower"));
    std::vector<Quiet*> found;
    scene.FindComponents(found);
    EXPECT_TRUE(found.empty());
    std::vector<Entity*> flying;
    for (int frame = 0; frame < 120; ++frame) {
        for (int k = 0; k < 3; ++k) flying.push_back(scene.Instantiate(*tmpl, towers[(frame + k) % towers.size()]));
        if (flying.size() > 40) {
            scene.Destroy(flying.front());
            flying.erase(flying.begin());
            scene.Destroy(flying[flying.size() / 2]);
            flying.erase(flying.begin() + static_cast<long>(flying.size() / 2));
        }
        scene.Frame(0.01f);
    }
    std::vector<Quiet*> all, walked;
    scene.FindComponents(all, true);
    for (size_t i = 0; i < scene.RootCount(); ++i) scene.Root(i)->GetComponentsInChildren(walked, true);
    EXPECT_EQ(all.size(), flying.size());
    EXPECT_EQ(all, walked);
}

// Toggled during a walk: an entity counts as it was when the walk began.
TEST(SceneOrder, AnEntityActivatedDuringUpdateWaitsForTheNextPhase) {
    Scene scene;
    Entity* late = scene.CreateEntity("late");
    Recorder* recorder = late->AddComponent<Recorder>();
    scene.Frame(0.01f);
    late->SetActive(false);
    Entity* first = scene.CreateEntity("first");
    scene.Root(0)->SetParent(first);  // the recorder now comes after the waker
    first->AddComponent<Waker>()->target = late;
    Calls().clear();
    scene.Frame(0.01f);
    EXPECT_TRUE(Calls().empty());
    scene.Frame(0.01f);
    EXPECT_EQ(Calls(), std::vector<Component*>{recorder});
}

}  // namespace
}  // namespace th::test
