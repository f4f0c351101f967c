// Waiting routines: real seconds, and stopping with their entity.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Probe.h"
#include "engine/core/Scene.h"

namespace th::test {
namespace {

// Notes the real time at each resume: after 1 s, then after 0.5 s more.
Routine OneAndAHalf(Scene* scene, std::vector<double>* marks) {
    // The pointer parameters are copied into the coroutine's own frame, so the scene and the list
    // they point at must outlive the last resume.
    co_await WaitRealSeconds{1.0};
    Journal().push_back("resumed");
    marks->push_back(scene->GetTime().realTime);
    co_await WaitRealSeconds{0.5};
    marks->push_back(scene->GetTime().realTime);
}

TEST(Routine, CountsRealSecondsWhateverTheTimeScaleAndResumesAfterUpdate) {
    // A scale of 0 stops scaled time altogether, and the routine must still wake on schedule.
    for (float timeScale : {0.0f, 0.25f, 1.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "timeScale " << timeScale);
        Scene scene;
        scene.GetTime().timeScale = timeScale;
        Probe* p = AddProbe(scene.CreateEntity("e"), "A");
        std::vector<double> marks;
        p->StartRoutine(OneAndAHalf(&scene, &marks));
        // Three frames make 0.75 s, short of the first wait. The fourth reaches exactly 1.0 s.
        for (int frame = 1; frame <= 3; ++frame) scene.Frame(0.25f);
        EXPECT_TRUE(marks.empty());
        Journal().clear();
        scene.Frame(0.25f);
        std::vector<std::string> fourth;
        // How many fixed updates a frame runs depends on the time scale, so they are left out to
        // make one expected order fit all four scales.
        for (auto& line : Journal())
            if (line != "A.Fixed") fourth.push_back(line);
        EXPECT_EQ(fourth, (std::vector<std::string>{"A.Update", "resumed", "A.Late"}));
        for (int frame = 5; frame <= 8; ++frame) scene.Frame(0.25f);
        // The second wait ends on frame 6. Multiples of 0.25 are exact in binary, so the doubles
        // can be compared for equality.
        EXPECT_EQ(marks, (std::vector<double>{1.0, 1.5}));
    }
}

// A paused game's frames do not count: the routine wakes as much later as the pause lasted.
TEST(Routine, APausedSceneHoldsItsRoutines) {
    Scene scene;
    Probe* p = AddProbe(scene.CreateEntity("e"), "A");
    std::vector<double> marks;
    p->StartRoutine(OneAndAHalf(&scene, &marks));
    scene.Frame(0.25f);
    scene.GetTime().paused = true;
    for (int frame = 0; frame < 8; ++frame) scene.Frame(0.25f);
    EXPECT_TRUE(marks.empty());
    scene.GetTime().paused = false;
    for (int frame = 0; frame < 6; ++frame) scene.Frame(0.25f);
    // The real clock runs on while paused but the wait does not: 0.25 s before the pause, 2 s
    // paused and 0.75 s after it give 3.0, and the second wait adds 0.5.
    EXPECT_EQ(marks, (std::vector<double>{3.0, 3.5}));
}

// Each case acts halfway through the first wait, so a stopped routine leaves no marks at all and a
// surviving one leaves both.
TEST(Routine, StopsForGoodWhenItsEntityIsDeactivatedOrDestroyed) {
    struct Case {
        const char* name;
        std::function<void(Scene&, Entity& parent, Probe& owner)> act;  // done at 0.5 s
        bool resumes;
    };
    const Case cases[] = {
        {"nothing happens", [](Scene&, Entity&, Probe&) {}, true},
        {"the component is disabled (the routine runs on)", [](Scene&, Entity&, Probe& p) { p.SetEnabled(false); },
         true},
        {"the entity is deactivated", [](Scene&, Entity&, Probe& p) { p.GetEntity().SetActive(false); }, false},
        {"the entity is deactivated and reactivated at once",
         [](Scene&, Entity&, Probe& p) {
             // Deactivation ends the routine for good, so switching the entity back on in the same
             // call does not revive it.
             p.GetEntity().SetActive(false);
             p.GetEntity().SetActive(true);
         },
         false},
        {"the parent is deactivated", [](Scene&, Entity& parent, Probe&) { parent.SetActive(false); }, false},
        {"the entity is destroyed", [](Scene& s, Entity&, Probe& p) { s.Destroy(&p.GetEntity()); }, false},
        {"the component is destroyed", [](Scene& s, Entity&, Probe& p) { s.Destroy(&p); }, false},
        {"the entity is destroyed later, after the wake",
         [](Scene& s, Entity&, Probe& p) { s.Destroy(&p.GetEntity(), 5); }, true},
    };
    for (const Case& c : cases) {
        Scene scene;
        Entity* parent = scene.CreateEntity("parent");
        Probe* p = AddProbe(scene.CreateEntity("e", parent), "A");
        std::vector<double> marks;
        p->StartRoutine(OneAndAHalf(&scene, &marks));
        scene.Frame(0.25f);
        scene.Frame(0.25f);
        c.act(scene, *parent, *p);
        // Eight more frames bring the clock to 2.5 s, past both wakes at 1.0 and 1.5 but before
        // the destruction delayed by 5 s takes effect.
        for (int frame = 0; frame < 8; ++frame) scene.Frame(0.25f);
        if (c.resumes) {
            EXPECT_EQ(marks.size(), 2u) << c.name;
        } else {
            EXPECT_TRUE(marks.empty()) << c.name;
        }
    }
}

TEST(Routine, OnAnInactiveEntityItNeverRunsAndAWarningSaysSo) {
    Scene scene;
    Entity* e = scene.CreateEntity("Sleeper");
    Probe* p = AddProbe(e, "A");
    e->SetActive(false);
    std::vector<std::string> warnings;
    int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Warning) warnings.emplace_back(text);
    });
    bool ran = false;
    // The flag is passed as a parameter because parameters are copied into the coroutine's frame,
    // while captures would stay in the lambda object.
    auto body = [](bool* flag) -> Routine {
        *flag = true;
        co_return;
    };
    p->StartRoutine(body(&ran));
    // The sink holds a reference to the local list of warnings, so it must be removed before the
    // test returns.
    Log::RemoveSink(sink);
    EXPECT_FALSE(ran);
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names the entity by its path, here "/Sleeper" for a root.
    EXPECT_NE(warnings[0].find("/Sleeper"), std::string::npos);
}

TEST(Routine, RunsAtOnceUpToItsFirstWaitAndAZeroWaitResumesNextFrame) {
    Scene scene;
    Probe* p = AddProbe(scene.CreateEntity("e"), "A");
    std::vector<long> frames;
    auto body = [](Scene* s, std::vector<long>* out) -> Routine {
        out->push_back(s->GetTime().frameCount);
        co_await WaitRealSeconds{0};
        out->push_back(s->GetTime().frameCount);
        co_await WaitRealSeconds{0};
        out->push_back(s->GetTime().frameCount);
    };
    p->StartRoutine(body(&scene, &frames));
    EXPECT_EQ(frames, std::vector<long>{0});
    scene.Frame(0.01f);
    scene.Frame(0.01f);
    scene.Frame(0.01f);
    // The first 0 is noted inside StartRoutine. The first Frame resumes the routine before its
    // count goes up, giving 0 again, and the second gives 1. The third adds nothing, as the
    // routine has ended.
    EXPECT_EQ(frames, (std::vector<long>{0, 0, 1})) << "frameCount counts completed frames";
}

}  // namespace
}  // namespace th::test
