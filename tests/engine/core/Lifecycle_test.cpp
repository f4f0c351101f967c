// Orders of the component lifecycle calls, over a probe that records them.
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/core/Probe.h"

namespace th::test {
namespace {

// A scene and frame helpers for one case. Frames default to 5 ms, so no fixed step runs
// unless a case asks for one with Frame(0.02f).
struct World {
    Scene scene;
    // The journal outlives each scene, so it is emptied here before the case adds its first entry.
    World() { Journal().clear(); }
    void Frame(float dt = 0.005f) {
        // The mark goes in before the frame runs. Calls made at once by the case's own code thus
        // stand before it, and calls made by the frame after it.
        Journal().push_back("|");
        scene.Frame(dt);
    }
    Entity* Make(const char* name, Entity* parent = nullptr) { return scene.CreateEntity(name, parent); }
    Entity* Template(const char* name, Entity* parent = nullptr) { return scene.CreateTemplateEntity(name, parent); }
};

// The whole journal is compared with the expected list, so an extra call or a missing one fails
// just like a wrong order.
struct LifecycleCase {
    const char* name;
    std::function<void(World&)> act;
    std::vector<std::string> expected;
};

// Each case gets its own World, so the cases are independent of one another and their order here
// does not matter.
const LifecycleCase kCases[] = {
    {"a component added to an active entity awakes and enables at once, starts before its first update",
     [](World& w) {
         AddProbe(w.Make("e"), "A");
         w.Frame();
         // The second frame shows that Start is not repeated.
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "A.Update", "A.Late", "|", "A.Update", "A.Late"}},

    {"start comes before the first fixed update when a fixed step runs first",
     [](World& w) {
         AddProbe(w.Make("e"), "A");
         // 20 ms is enough for exactly one fixed step, which runs before Update.
         w.Frame(0.02f);
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "A.Fixed", "A.Update", "A.Late"}},

    {"a clone awakes and enables per component inside Instantiate, parents before children; phases run in "
     "scene order",
     [](World& w) {
         Entity* t = w.Template("T");
         AddProbe(t, "P1");
         AddProbe(t, "P2");
         AddProbe(w.Template("C", t), "C");
         w.Frame();  // the template itself never receives calls
         // The first mark has nothing after it, because only the copy made here is live. Its calls
         // come before the second mark, since Instantiate does not wait for a frame.
         w.scene.Instantiate(*t);
         w.Frame();
     },
     {"|", "P1.Awake", "P1.OnEnable", "P2.Awake", "P2.OnEnable", "C.Awake", "C.OnEnable", "|", "P1.Start",
      "P2.Start", "C.Start", "P1.Update", "P2.Update", "C.Update", "P1.Late", "P2.Late", "C.Late"}},

    {"roots run in creation order, each before the next root's tree",
     [](World& w) {
         Entity* a = w.Make("a");
         AddProbe(w.Make("a1", a), "A1");
         AddProbe(w.Make("b"), "B");
         AddProbe(w.Make("a2", a), "A2");  // a later child of the first root still comes before B
         w.Frame();
     },
     {"A1.Awake", "A1.OnEnable", "B.Awake", "B.OnEnable", "A2.Awake", "A2.OnEnable", "|", "A1.Start", "A2.Start",
      "B.Start", "A1.Update", "A2.Update", "B.Update", "A1.Late", "A2.Late", "B.Late"}},

    {"an inactive entity receives nothing until activated",
     [](World& w) {
         Entity* e = w.Make("e");
         // Switched off before the probe is added, so that even Awake is held back. The long frame
         // shows that fixed steps skip it as well.
         e->SetActive(false);
         AddProbe(e, "A");
         w.Frame(0.02f);
         e->SetActive(true);
         w.Frame();
     },
     {"|", "A.Awake", "A.OnEnable", "|", "A.Start", "A.Update", "A.Late"}},

    {"an inactive parent silences a child that is active itself",
     [](World& w) {
         Entity* p = w.Make("p");
         Entity* c = w.Make("c", p);
         p->SetActive(false);
         AddProbe(c, "C");
         w.Frame();
         // The child's own flag never changed; activating the parent is enough to wake it at once.
         p->SetActive(true);
         w.Frame();
     },
     {"|", "C.Awake", "C.OnEnable", "|", "C.Start", "C.Update", "C.Late"}},

    {"a disabled component awakes but neither enables, starts nor updates until enabled",
     [](World& w) {
         // The setup function runs before the component wakes, so there is neither an OnEnable nor
         // an OnDisable before the first mark, only Awake.
         Probe* a = AddProbe(w.Make("e"), "A", [](Probe& p) { p.SetEnabled(false); });
         w.Frame(0.02f);
         // OnEnable comes right here, while Start waits for the next frame.
         a->SetEnabled(true);
         w.Frame();
     },
     {"A.Awake", "|", "A.OnEnable", "|", "A.Start", "A.Update", "A.Late"}},

    {"deactivation disables at once; reactivation enables again without a second Awake or Start",
     [](World& w) {
         Entity* e = w.Make("e");
         AddProbe(e, "A");
         w.Frame();
         e->SetActive(false);
         w.Frame(0.02f);
         e->SetActive(true);
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "A.Update", "A.Late", "A.OnDisable", "|", "A.OnEnable", "|",
      "A.Update", "A.Late"}},

    {"an entity deactivated during Update gets no further calls that frame",
     [](World& w) {
         Entity* a = w.Make("a");
         Entity* b = w.Make("b");
         // A runs first in scene order, so B is switched off before its turn in the same phase.
         // Its OnDisable comes inside A's Update, and both its Update and its LateUpdate are
         // dropped.
         AddProbe(a, "A", [b](Probe& p) { p.onUpdate = Once([b](Probe&) { b->SetActive(false); }); });
         AddProbe(b, "B");
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "|", "A.Start", "B.Start", "A.Update", "B.OnDisable",
      "A.Late"}},

    {"destruction takes effect at the end of the frame and the dying get no further calls",
     [](World& w) {
         Entity* a = w.Make("a");
         Entity* b = w.Make("b");
         AddProbe(a, "A", [a, b](Probe& p) {
             p.onUpdate = [a, b](Probe&) {
                 // Both are only marked here, so the pointers stay usable for the rest of the
                 // callback. A loses its LateUpdate and B even its Update. The sweep at the end
                 // then takes them in the order of the requests.
                 a->GetScene().Destroy(a);
                 a->GetScene().Destroy(b);
             };
         });
         AddProbe(b, "B");
         w.Frame();
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "|", "A.Start", "B.Start", "A.Update", "A.OnDisable",
      "A.OnDestroy", "B.OnDisable", "B.OnDestroy", "|"}},

    {"a component destroyed alone leaves its entity's other components running",
     [](World& w) {
         Entity* e = w.Make("e");
         Probe* a = AddProbe(e, "A");
         AddProbe(e, "B");
         // Marked before its first frame, so A never starts. It was enabled, though, and still
         // gets OnDisable and OnDestroy once that frame ends.
         w.scene.Destroy(a);
         w.Frame();
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "|", "B.Start", "B.Update", "B.Late", "A.OnDisable",
      "A.OnDestroy", "|", "B.Update", "B.Late"}},

    {"a clone made during Update awakes at once and starts before the next phase",
     [](World& w) {
         Entity* t = w.Template("T");
         AddProbe(t, "N");
         AddProbe(w.Make("a"), "A", [t](Probe& p) {
             // Once keeps the second frame from adding another clone. The new probe misses the
             // Update phase that is already running, but it is started before LateUpdate and takes
             // part in that.
             p.onUpdate = Once([t](Probe& self) { self.GetScene().Instantiate(*t); });
         });
         w.Frame();
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "A.Update", "N.Awake", "N.OnEnable", "N.Start", "A.Late", "N.Late",
      "|", "A.Update", "N.Update", "A.Late", "N.Late"}},

    {"a clone made during FixedUpdate starts before Update",
     [](World& w) {
         Entity* t = w.Template("T");
         AddProbe(t, "N");
         AddProbe(w.Make("a"), "A", [t](Probe& p) {
             // The clone misses the fixed step that created it, but it is started in time for the
             // Update of the same frame.
             p.onFixedUpdate = Once([t](Probe& self) { self.GetScene().Instantiate(*t); });
         });
         w.Frame(0.02f);
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "A.Fixed", "N.Awake", "N.OnEnable", "N.Start", "A.Update",
      "N.Update", "A.Late", "N.Late"}},

    {"a component created in Start waits for the next phase",
     [](World& w) {
         AddProbe(w.Make("a"), "A", [](Probe& p) {
             // N awakes inside A's Start, but the pass of starts already under way does not take
             // it in. Its own Start comes after the Update phase, so N has no Update in this
             // frame.
             p.onStart = [](Probe& self) { AddProbe(self.GetScene().CreateEntity("n"), "N"); };
         });
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "N.Awake", "N.OnEnable", "A.Update", "N.Start", "A.Late", "N.Late"}},

    {"StartOrder pins starts across scene order",
     [](World& w) {
         AddProbe(w.Make("a"), "A");
         // Lower values start first: B, then A and D, which keep the default and their scene
         // order, then C. The other phases still run A, B, C, D.
         AddProbe(w.Make("b"), "B", [](Probe& p) { p.startOrder = -1; });
         AddProbe(w.Make("c"), "C", [](Probe& p) { p.startOrder = 1; });
         AddProbe(w.Make("d"), "D");
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "C.Awake", "C.OnEnable", "D.Awake", "D.OnEnable", "|",
      "B.Start", "A.Start", "D.Start", "C.Start", "A.Update", "B.Update", "C.Update", "D.Update", "A.Late",
      "B.Late", "C.Late", "D.Late"}},

    // Faults from callbacks acting on the scene while it walks its entities.
    {"a Destroy requested in OnDestroy takes effect in the same sweep",
     [](World& w) {
         // The entity to be destroyed second is created first, so it comes earlier in scene order.
         // The sweep must still reach it when the request arrives from A's OnDestroy.
         Entity* b = w.Make("b");
         Entity* a = w.Make("a");
         AddProbe(a, "A", [b](Probe& p) { p.onDestroy = [b](Probe& self) { self.GetScene().Destroy(b); }; });
         // B asks for its own destruction while it is being destroyed; this must not lead to a
         // second OnDestroy.
         AddProbe(b, "B", [](Probe& p) { p.onDestroy = [](Probe& self) { self.GetScene().Destroy(&self.GetEntity()); }; });
         w.scene.Destroy(a);
         w.Frame();
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "|", "B.Start", "B.Update", "B.Late", "A.OnDisable",
      "A.OnDestroy", "B.OnDisable", "B.OnDestroy", "|"}},

    {"SetActive(false) inside OnEnable leaves the rest of the tree asleep until the next activation",
     [](World& w) {
         Entity* t = w.Template("T");
         AddProbe(t, "R1", [](Probe& p) {
             // Activation stops in the middle: R1 has woken, while R2 and the child have not. Once
             // lets the later activation go through, where R1 is only enabled again and the other
             // two awake for the first time.
             p.onEnable = Once([](Probe& self) { self.GetEntity().SetActive(false); });
         });
         AddProbe(t, "R2");
         AddProbe(w.Template("C", t), "C");
         Entity* copy = w.scene.Instantiate(*t);
         w.Frame();
         copy->SetActive(true);
         w.Frame();
     },
     {"R1.Awake", "R1.OnEnable", "R1.OnDisable", "|", "R1.OnEnable", "R2.Awake", "R2.OnEnable", "C.Awake",
      "C.OnEnable", "|", "R1.Start", "R2.Start", "C.Start", "R1.Update", "R2.Update", "C.Update", "R1.Late",
      "R2.Late", "C.Late"}},

    {"SetActive(true) inside OnDisable keeps the other components enabled",
     [](World& w) {
         Entity* e = w.Make("e");
         AddProbe(e, "A", [](Probe& p) {
             // The entity is active again before B's turn to be disabled, so B sees neither
             // OnDisable nor a second OnEnable. Only A is disabled and enabled again.
             p.onDisable = Once([](Probe& self) { self.GetEntity().SetActive(true); });
         });
         AddProbe(e, "B");
         e->SetActive(false);
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "A.OnDisable", "A.OnEnable", "|", "A.Start", "B.Start",
      "A.Update", "B.Update", "A.Late", "B.Late"}},

    {"Instantiate from inside Awake, as a root or under the awakening entity",
     [](World& w) {
         Entity* u = w.Template("U");
         AddProbe(u, "Y");
         Entity* t = w.Template("T");
         AddProbe(t, "X", [u](Probe& p) {
             p.onAwake = [u](Probe& self) {
                 // Both copies awake and enable fully inside X's Awake, so their calls stand
                 // before X's own OnEnable. In the second call the parent is itself still being
                 // activated.
                 self.GetScene().Instantiate(*u);
                 self.GetScene().Instantiate(*u, &self.GetEntity());
             };
         });
         w.scene.Instantiate(*t);
         w.Frame();
     },
     {"X.Awake", "Y.Awake", "Y.OnEnable", "Y.Awake", "Y.OnEnable", "X.OnEnable", "|", "X.Start", "Y.Start",
      "Y.Start", "X.Update", "Y.Update", "Y.Update", "X.Late", "Y.Late", "Y.Late"}},

    {"a child re-parented during its tree's activation does not make its sibling miss the activation",
     [](World& w) {
         Entity* t = w.Template("T");
         AddProbe(w.Template("C1", t), "C1", [](Probe& p) {
             // Leaving the parent shifts C2 from the second place to the first while the children
             // are being walked. A walk by plain index would then step past it. C1 becomes a later
             // root, which is why C2 starts before it.
             p.onEnable = [](Probe& self) { self.GetEntity().SetParent(nullptr); };
         });
         AddProbe(w.Template("C2", t), "C2");
         w.scene.Instantiate(*t);
         w.Frame();
     },
     {"C1.Awake", "C1.OnEnable", "C2.Awake", "C2.OnEnable", "|", "C2.Start", "C1.Start", "C2.Update", "C1.Update",
      "C2.Late", "C1.Late"}},

    {"a parent and its child destroyed in one frame, child first, are each destroyed once",
     [](World& w) {
         Entity* p = w.Make("p");
         Entity* c = w.Make("c", p);
         AddProbe(p, "P");
         AddProbe(c, "C");
         // The child is requested by itself and is also part of its parent's tree. The sweep
         // follows the requests, so the child goes first and must not be visited again along with
         // the parent.
         w.scene.Destroy(c);
         w.scene.Destroy(p);
         w.Frame();
         w.Frame();
     },
     {"P.Awake", "P.OnEnable", "C.Awake", "C.OnEnable", "|", "C.OnDisable", "C.OnDestroy", "P.OnDisable",
      "P.OnDestroy", "|"}},

    {"a parent and its child destroyed in one frame, parent first, are each destroyed once",
     [](World& w) {
         Entity* p = w.Make("p");
         Entity* c = w.Make("c", p);
         AddProbe(p, "P");
         AddProbe(c, "C");
         w.scene.Destroy(p);
         // The delay runs out within the 5 ms frame, so both destructions fall into the same one,
         // this time with the parent leading.
         w.scene.Destroy(c, 0.001f);
         w.Frame();
         w.Frame();
     },
     {"P.Awake", "P.OnEnable", "C.Awake", "C.OnEnable", "|", "P.OnDisable", "P.OnDestroy", "C.OnDisable",
      "C.OnDestroy", "|"}},

    {"an entity waiting for its destruction is not woken by SetActive or SetEnabled",
     [](World& w) {
         Entity* e = w.Make("e");
         e->SetActive(false);
         Probe* a = AddProbe(e, "A");
         Entity* f = w.Make("f");
         Probe* b = AddProbe(f, "B", [](Probe& p) { p.SetEnabled(false); });
         w.scene.Destroy(e);
         w.scene.Destroy(f);
         // A would awake here if it were not waiting for destruction. As it never woke, it gets no
         // OnDestroy either.
         e->SetActive(true);
         // B woke while disabled and stays so. It gets OnDestroy, but no OnDisable, because it was
         // never enabled.
         b->SetEnabled(true);
         (void)a;
         w.Frame();
     },
     {"B.Awake", "|", "B.OnDestroy"}},

    {"Clear destroys everything at once, also what OnDestroy creates meanwhile",
     [](World& w) {
         AddProbe(w.Make("a"), "A", [](Probe& p) {
             // N's whole life, from Awake to OnDestroy, takes place inside the Clear call below,
             // so the clearing has to look again for entities that appeared meanwhile.
             p.onDestroy = [](Probe& self) { AddProbe(self.GetScene().CreateEntity("n"), "N"); };
         });
         w.Frame();
         // Called between frames, so it acts at once: the calls it causes stand before the next
         // mark.
         w.scene.Clear();
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "|", "A.Start", "A.Update", "A.Late", "A.OnDisable", "A.OnDestroy", "N.Awake",
      "N.OnEnable", "N.OnDisable", "N.OnDestroy", "|"}},

    {"Clear asked for during a frame, or again from OnDestroy, waits for the end of the frame",
     [](World& w) {
         AddProbe(w.Make("a"), "A", [](Probe& p) {
             // Unlike Destroy, a waiting Clear does not silence the entities: B still gets its
             // Update and both get LateUpdate before the end of the frame.
             p.onUpdate = [](Probe& self) { self.GetScene().Clear(); };
             // Asking again while the clearing is under way adds no further calls, and the next
             // frame finds nothing left.
             p.onDestroy = [](Probe& self) { self.GetScene().Clear(); };
         });
         AddProbe(w.Make("b"), "B");
         w.Frame();
         w.Frame();
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "|", "A.Start", "B.Start", "A.Update", "B.Update", "A.Late",
      "B.Late", "A.OnDisable", "A.OnDestroy", "B.OnDisable", "B.OnDestroy", "|"}},
};

TEST(Lifecycle, CallsComeInTheDocumentedOrder) {
    for (const LifecycleCase& c : kCases) {
        World world;
        c.act(world);
        // Compared while the world still exists, so nothing its destruction might record can get
        // into the list.
        EXPECT_EQ(Journal(), c.expected) << c.name;
    }
}

TEST(Lifecycle, OnDestroyCreatingEntitiesForeverCannotHoldAClear) {
    World world;
    std::function<void(Probe&)> respawn;
    // Each probe that dies creates another with the same callback. The function refers to itself
    // by reference, because it is assigned only after its declaration, so it must outlive the
    // Clear below.
    respawn = [&respawn](Probe& self) {
        AddProbe(self.GetScene().CreateEntity("again"), "R", [&respawn](Probe& p) { p.onDestroy = respawn; });
    };
    AddProbe(world.Make("a"), "R", [&respawn](Probe& p) { p.onDestroy = respawn; });
    // A loop that ran until no entity was left would never return here. The call has to give up at
    // some point and still leave no root behind.
    world.scene.Clear();
    EXPECT_EQ(world.scene.RootCount(), 0u);
}

}  // namespace
}  // namespace th::test
