/*
 * Drives the animator through a small test controller, "machine", and checks state names, blends,
 * triggers, events and the pose of the model's one child, the arm. A trigger is only a request: it
 * takes effect in a later frame, so tests set it, step the scene with chosen frame lengths and
 * then read the result. The asset directory and the cache of parsed controllers are shared by all
 * animators, so whoever changes the directory clears the cache too and puts both back afterwards.
 * The last tests write faulty controller files to a temporary directory and read the log.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"

namespace th {
namespace {

// Records the animation events it answers, with the animator's play time at that moment.
class EventProbe : public Component {
    TH_COMPONENT(EventProbe)
public:
    // The two lists grow together: times[i] belongs to names[i].
    std::vector<std::string> names;
    std::vector<double> times;
    bool Invoke(std::string_view operation) override {
        // Returning false tells the caller that this component does not answer the operation.
        if (operation != "Callback" && operation != "ShotEnd") return false;
        names.emplace_back(operation);
        // The clock has already been moved to the end of the frame when this is read, so the value
        // can lie past the event's own time.
        times.push_back(GetEntity().GetComponent<Animator>()->CurrentStateTime());
        return true;
    }
};

// Collects log lines of warning level and above.
struct LogCapture {
    std::vector<std::string> lines;
    int id;
    // The sink keeps a pointer to this object, so a capture must stay where it was built and must
    // remove the sink when it ends.
    LogCapture() {
        id = Log::AddSink([this](LogLevel level, std::string_view text) {
            if (level >= LogLevel::Warning) lines.emplace_back(text);
        });
    }
    ~LogCapture() { Log::RemoveSink(id); }
    std::string All() const {
        std::string all;
        for (auto& l : lines) all += l + "\n";
        return all;
    }
};

// Meaningful for turns about the z axis alone; the other two angles are dropped.
float ZDegrees(const glm::quat& q) { return glm::degrees(glm::eulerAngles(q).z); }

struct AnimatorTest : testing::Test {
    Scene scene;
    Entity* model = nullptr;
    Entity* arm = nullptr;
    Animator* animator = nullptr;
    EventProbe* probe = nullptr;

    void SetUp() override {
        AnimatorController::SetAssetsDir(std::string(TH_TEST_DATA_DIR) + "/anim");
        // A controller of the same name parsed from another directory would otherwise be served
        // from the cache.
        AnimatorController::ClearCache();
        model = scene.CreateEntity("Model");
        arm = scene.CreateEntity("Arm", model);
        arm->SetLocalPosition({0, 1, 0});
        animator = model->AddComponent<Animator>();
        animator->controller = "machine";
        probe = model->AddComponent<EventProbe>();
    }
    void TearDown() override {
        // The directory is not part of the scene and would stay set for the tests that run after
        // this one.
        AnimatorController::SetAssetsDir(std::string(TH_SOURCE_DIR) + "/assets");
        AnimatorController::ClearCache();
    }
    // Runs frames of dt until about `seconds` have passed.
    void Run(float seconds, float dt = 1.0f / 60) {
        // Rounding matters: 0.29 / 0.01 may come out just under 29, and cutting it off would lose
        // a frame.
        int frames = static_cast<int>(std::lround(seconds / dt));
        for (int i = 0; i < frames; ++i) scene.Frame(dt);
    }
};

TEST_F(AnimatorTest, StartsInTheDefaultStateWithNoBlend) {
    // Asked before any frame has run, so the animator has to have its controller loaded by the
    // time of the first question.
    EXPECT_EQ(animator->CurrentStateName(), "idle");
    EXPECT_EQ(animator->NextStateName(), "");
    EXPECT_TRUE(animator->IsInState("idle"));
    scene.Frame(0.1f);
    EXPECT_NEAR(ZDegrees(arm->LocalRotation()), 10, 1e-3);
}

TEST_F(AnimatorTest, TriggerBlendsIntoItsStateReportingOldAndNextUntilTheBlendEnds) {
    Run(0.5f);
    // The blend into "run" lasts 0.2 s and begins in the frame that takes the trigger, whose own
    // time counts: 0.1 s is half, 0.15 s is still blending, 0.2 s is done.
    animator->SetTrigger("run");
    scene.Frame(0.1f);
    EXPECT_EQ(animator->CurrentStateName(), "idle");
    EXPECT_EQ(animator->NextStateName(), "run");
    // The trigger is used up when the blend begins, not when it ends.
    EXPECT_FALSE(animator->IsTriggerSet("run"));
    // Halfway: the arm is halfway between idle's 10 degrees and run's 0.
    EXPECT_NEAR(ZDegrees(arm->LocalRotation()), 5, 0.05);
    scene.Frame(0.05f);
    EXPECT_EQ(animator->NextStateName(), "run");
    scene.Frame(0.05f);
    EXPECT_EQ(animator->CurrentStateName(), "run");
    EXPECT_EQ(animator->NextStateName(), "");
    EXPECT_TRUE(animator->IsInState("run"));
    // The run clip started with the blend: 0.2 s in, the arm has slid 0.2 units.
    EXPECT_NEAR(arm->LocalPosition().x, 0.2f, 1e-4);
    EXPECT_NEAR(ZDegrees(arm->LocalRotation()), 0, 1e-3);  // run leaves the arm's rotation as authored
}

TEST_F(AnimatorTest, ZeroBlendSwitchesAtOnce) {
    animator->SetTrigger("runNow");
    scene.Frame(0.1f);
    EXPECT_EQ(animator->CurrentStateName(), "run");
    EXPECT_EQ(animator->NextStateName(), "");
    // The frame that switches also plays its full 0.1 s of the new state.
    EXPECT_NEAR(arm->LocalPosition().x, 0.1f, 1e-4);
}

TEST_F(AnimatorTest, TriggerWithoutATransitionFromTheCurrentStateStaysSetUntilOneUsesIt) {
    animator->SetTrigger("stopRunning");  // only leaves "run"
    Run(1.0f);
    EXPECT_TRUE(animator->IsTriggerSet("stopRunning"));
    EXPECT_EQ(animator->CurrentStateName(), "idle");

    animator->SetTrigger("run");
    scene.Frame(0.1f);
    // Triggers wait while a blend runs.
    EXPECT_EQ(animator->NextStateName(), "run");
    EXPECT_TRUE(animator->IsTriggerSet("stopRunning"));
    // This brings the blend to 0.25 s, past its end at 0.2 s. The frame that ends a blend does not
    // yet look at waiting triggers, so "run" is current here and the trigger needs the short frame
    // below.
    scene.Frame(0.15f);
    EXPECT_EQ(animator->CurrentStateName(), "run");
    scene.Frame(0.01f);
    EXPECT_FALSE(animator->IsTriggerSet("stopRunning"));
    EXPECT_EQ(animator->CurrentStateName(), "idle");
}

TEST_F(AnimatorTest, ResetTriggerClearsAPendingTrigger) {
    animator->SetTrigger("stopRunning");
    // Without this the pending trigger would take the animator out of "run" again as soon as it
    // got there, as the test above shows.
    animator->ResetTrigger("stopRunning");
    animator->SetTrigger("runNow");
    Run(0.5f);
    EXPECT_EQ(animator->CurrentStateName(), "run");
}

TEST_F(AnimatorTest, TriggerOfTheStateAlreadyPlayingFollowsItsSelfRule) {
    // The enter trigger brings the animator into a state, and the second trigger then asks for
    // that same state again. The outcome depends on the transition's rule: next is empty where the
    // state just plays on.
    struct Case {
        const char* enter;
        const char* trigger;
        bool staysSet;
        const char* next;
    };
    const Case cases[] = {
        {"runNow", "run", false, ""},       // consume: used up, run plays on
        {"runNow", "runNow", true, ""},     // none: not taken, stays set
        {"shot", "shot", false, "shot"},    // restart: blends into a fresh start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        // A scene for each case keeps triggers and play time from leaking into the next.
        Scene fresh;
        Entity* m = fresh.CreateEntity("Model");
        fresh.CreateEntity("Arm", m);
        auto* a = m->AddComponent<Animator>();
        a->controller = "machine";
        a->SetTrigger(c.enter);
        for (int i = 0; i < 12; ++i) fresh.Frame(1.0f / 60);  // 0.2 s: past any entry blend
        std::string state = a->CurrentStateName();
        a->SetTrigger(c.trigger);
        fresh.Frame(1.0f / 60);
        EXPECT_EQ(a->CurrentStateName(), state);
        EXPECT_EQ(a->NextStateName(), c.next);
        EXPECT_EQ(a->IsTriggerSet(c.trigger), c.staysSet);
        // The state being left (or kept) plays on undisturbed.
        EXPECT_NEAR(a->CurrentStateTime(), 13.0 / 60, 1e-4);
    }
}

TEST_F(AnimatorTest, LoopingClipRaisesItsEventOncePerCycle) {
    struct Case {
        const char* name;
        std::vector<float> frames;  // frame lengths, seconds
        int events;
    };
    std::vector<float> sixty(180, 1.0f / 60);
    // The clip is 1 s long with its event at 0.5 s. Three seconds pass 0.5, 1.5 and 2.5, whether
    // in 180 frames or in one. 0.4 + 3.2 = 3.6 s also passes 3.5, which makes four. Three frames
    // of 0.5 s end at 0.5, 1.0 and 1.5: an event exactly at a frame's end fires in that frame and
    // not again in the next one, which starts there, so there are two.
    const Case cases[] = {
        {"60 frames per second for three seconds", sixty, 3},
        {"one frame spanning three cycles", {3.0f}, 3},
        {"a small frame, then one spanning three cycles and more", {0.4f, 3.2f}, 4},
        {"frames that end exactly on the event", {0.5f, 0.5f, 0.5f}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene fresh;
        Entity* m = fresh.CreateEntity("Model");
        fresh.CreateEntity("Arm", m);
        auto* a = m->AddComponent<Animator>();
        a->controller = "machine";
        auto* p = m->AddComponent<EventProbe>();
        a->SetTrigger("swing");
        for (float dt : c.frames) fresh.Frame(dt);
        EXPECT_EQ(static_cast<int>(p->names.size()), c.events);
    }
}

TEST_F(AnimatorTest, EventFiresInTheFrameWhosePlaybackPassesItsTime) {
    animator->SetTrigger("swing");
    // Stopping at 2.4 s leaves out the third event, due at 2.5 s.
    Run(2.4f);
    ASSERT_EQ(probe->names.size(), 2u);
    // The probe reads the play time at the end of the frame that reached 0.5 and 1.5.
    EXPECT_GE(probe->times[0], 0.5);
    EXPECT_LT(probe->times[0], 0.5 + 1.0 / 60);
    // The play time of a looping state runs on across cycles; it reads 1.5 here and does not fall
    // back to 0.5.
    EXPECT_GE(probe->times[1], 1.5);
    EXPECT_LT(probe->times[1], 1.5 + 1.0 / 60);
}

TEST_F(AnimatorTest, SpeedParameterScalesTheClip) {
    const float speeds[] = {0.0f, 0.5f, 1.0f, 2.0f};
    for (float speed : speeds) {
        SCOPED_TRACE(speed);
        Scene fresh;
        Entity* m = fresh.CreateEntity("Model");
        Entity* a2 = fresh.CreateEntity("Arm", m);
        auto* a = m->AddComponent<Animator>();
        a->controller = "machine";
        a->SetTrigger("runNow");
        a->SetFloat("speed", speed);
        EXPECT_EQ(a->GetFloat("speed"), speed);
        for (int i = 0; i < 24; ++i) fresh.Frame(1.0f / 60);  // 0.4 s
        // The parameter scales the state's clock itself, and the pose follows: at speed 2, 0.4 s
        // of frames give 0.8 s of play and, at one unit per second, a slide of 0.8. Speed 0 stands
        // still.
        EXPECT_NEAR(a->CurrentStateTime(), 0.4 * speed, 1e-4);
        EXPECT_NEAR(a2->LocalPosition().x, 0.4f * speed, 1e-4);
    }
}

TEST_F(AnimatorTest, SpeedParameterDefaultsFromTheControllerAndUnknownFloatsReadZero) {
    EXPECT_EQ(animator->GetFloat("speed"), 1.0f);
    EXPECT_EQ(animator->GetFloat("nothing"), 0.0f);
}

TEST_F(AnimatorTest, OneShotClipExitsToItsExitStateAfterItEnds) {
    // The entry blend takes 0.1 s and the clip plays during it. The 0.29 s after that reach 0.39 s
    // of the clip's 0.4, and the frame of 0.02 s goes over the end, which raises the event and
    // starts the exit blend.
    animator->SetTrigger("shot");
    scene.Frame(0.05f);
    EXPECT_EQ(animator->NextStateName(), "shot");
    scene.Frame(0.05f);
    EXPECT_EQ(animator->CurrentStateName(), "shot");
    Run(0.29f, 0.01f);
    EXPECT_EQ(animator->CurrentStateName(), "shot");
    EXPECT_EQ(animator->NextStateName(), "");
    scene.Frame(0.02f);  // past 0.4 s of clip
    EXPECT_EQ(animator->CurrentStateName(), "shot");
    EXPECT_EQ(animator->NextStateName(), "idle");
    ASSERT_EQ(probe->names.size(), 1u);
    EXPECT_EQ(probe->names[0], "ShotEnd");
    // The ended clip holds its last pose, the exit blend moves toward idle's 10 degrees.
    scene.Frame(0.05f);
    EXPECT_NEAR(ZDegrees(arm->LocalRotation()), 45, 0.5);
    // 0.05 + 0.06 s completes the exit blend of 0.1 s.
    scene.Frame(0.06f);
    EXPECT_EQ(animator->CurrentStateName(), "idle");
    EXPECT_EQ(animator->NextStateName(), "");
    Run(1.0f);
    EXPECT_EQ(probe->names.size(), 1u);  // a one-shot's event fires once
}

TEST_F(AnimatorTest, RestartingAOneShotPlaysItAgainFromTheStart) {
    animator->SetTrigger("shot");
    Run(0.3f, 0.01f);
    animator->SetTrigger("shot");
    scene.Frame(0.01f);
    EXPECT_EQ(animator->CurrentStateName(), "shot");
    // Current and next carry the same name because the old playing fades out while a fresh one
    // fades in.
    EXPECT_EQ(animator->NextStateName(), "shot");
    // Long enough for the new playing's 0.4 s and the exit blend after it.
    Run(0.6f, 0.01f);
    EXPECT_EQ(animator->CurrentStateName(), "idle");
    // One event from the playing that was interrupted and one from its successor.
    EXPECT_EQ(probe->names.size(), 2u);
}

TEST_F(AnimatorTest, TriggersWaitUntilTheStateHasPlayedItsHoldTime) {
    animator->SetTrigger("shot");
    Run(0.15f, 0.01f);
    ASSERT_EQ(animator->CurrentStateName(), "shot");
    animator->SetTrigger("idle");
    // A trigger that comes during the hold is kept, not dropped: at 0.19 s it is still set, and by
    // 0.22 s it has been used.
    Run(0.04f, 0.01f);  // 0.19 s of "shot", held for 0.2
    EXPECT_EQ(animator->NextStateName(), "");
    EXPECT_TRUE(animator->IsTriggerSet("idle"));
    Run(0.03f, 0.01f);
    EXPECT_EQ(animator->NextStateName(), "idle");
    EXPECT_FALSE(animator->IsTriggerSet("idle"));
}

TEST_F(AnimatorTest, InactiveOrDisabledAnimatorDoesNotAdvance) {
    animator->SetTrigger("runNow");
    model->SetActive(false);
    Run(0.5f);
    // Enabling the component does not help while its entity is inactive; both have to be on before
    // time moves.
    animator->SetEnabled(true);
    EXPECT_EQ(animator->CurrentStateTime(), 0.0);
    model->SetActive(true);
    animator->SetEnabled(false);
    Run(0.5f);
    EXPECT_EQ(animator->CurrentStateTime(), 0.0);
    animator->SetEnabled(true);
    scene.Frame(0.25f);
    // The trigger set before the two pauses was kept and is used in the first frame that plays.
    EXPECT_EQ(animator->CurrentStateName(), "run");
}

TEST_F(AnimatorTest, CloneStartsAfreshInTheDefaultState) {
    // The original is given a state other than the default and a trigger that is still pending, so
    // that anything carried over to the clone would show.
    animator->SetTrigger("runNow");
    Run(0.3f);
    animator->SetTrigger("stopRunning");
    Entity* copy = scene.Instantiate(*model);
    auto* a = copy->GetComponent<Animator>();
    EXPECT_EQ(a->CurrentStateName(), "idle");
    EXPECT_FALSE(a->IsTriggerSet("stopRunning"));
    EXPECT_EQ(a->Controller(), animator->Controller());  // one parsed controller, shared
}

TEST_F(AnimatorTest, MissingChildIsReportedOnceAndOtherTracksStillPlay) {
    LogCapture log;
    Entity* bare = scene.CreateEntity("Bare");
    auto* a = bare->AddComponent<Animator>();
    a->controller = "machine";
    // Two animators miss the same child, yet one line is expected: the report is made once for the
    // controller file, not once per animator.
    Entity* bare2 = scene.CreateEntity("Bare2");
    bare2->AddComponent<Animator>()->controller = "machine";
    Run(0.2f);
    EXPECT_EQ(a->CurrentStateName(), "idle");
    // Must be fatal, as the lines below index the first entry.
    ASSERT_EQ(log.lines.size(), 1u) << log.All();
    EXPECT_NE(log.lines[0].find("\"Arm\""), std::string::npos);
    EXPECT_NE(log.lines[0].find("machine.json"), std::string::npos);
}

// The animator keeps plain pointers to the children it poses; a child destroyed, or moved out
// from under the model and destroyed there, must never be written again (ASan sees it).
TEST_F(AnimatorTest, APosedChildDestroyedOrMovedAwayAndDestroyedIsLeftAlone) {
    struct Case {
        const char* name;
        bool moveAwayFirst;
    };
    for (const Case& c : {Case{"destroyed in place", false}, Case{"moved away, then destroyed", true}}) {
        SCOPED_TRACE(c.name);
        Entity* m = scene.CreateEntity("Swinger");
        Entity* limb = scene.CreateEntity("Arm", m);
        auto* a = m->AddComponent<Animator>();
        a->controller = "machine";
        a->SetTrigger("swing");
        Run(0.1f);
        if (c.moveAwayFirst) {
            Entity* elsewhere = scene.CreateEntity("Elsewhere");
            // The child is no longer under the model but still exists, so the animator goes on
            // writing its pose until it is destroyed.
            limb->SetParent(elsewhere);
            const float before = ZDegrees(limb->LocalRotation());
            Run(0.2f);
            EXPECT_GT(ZDegrees(limb->LocalRotation()), before + 5) << "still posed through its reference";
        }
        scene.Destroy(limb);
        // These frames are the actual test: the animator must notice that the child is gone and
        // still play its state.
        Run(0.3f);
        EXPECT_EQ(a->CurrentStateName(), "swing");
        // The fixture's model, whose arm stayed, goes on posing it.
        animator->SetTrigger("swing");
        const float armBefore = ZDegrees(arm->LocalRotation());
        Run(0.2f);
        EXPECT_NE(ZDegrees(arm->LocalRotation()), armBefore);
    }
}

TEST(AnimationClipTest, SmoothCurvePassesThroughItsKeysAndLoopsWithoutACorner) {
    AnimationClip clip;
    clip.length = 1;
    clip.loop = true;
    // The last key repeats the first, so the curve closes on itself when the clip loops.
    std::vector<Keyframe> keys = {{0, {0, 0, 0}}, {0.5f, {10, 0, 0}}, {1, {0, 0, 0}}};
    for (const Keyframe& k : keys) EXPECT_NEAR(clip.Sample(keys, k.time, Interpolation::Smooth).x, k.value.x, 1e-4);
    // Symmetric keys give a symmetric curve, and the slope is the same on both sides of the seam.
    EXPECT_NEAR(clip.Sample(keys, 0.25f, Interpolation::Smooth).x, clip.Sample(keys, 0.75f, Interpolation::Smooth).x, 1e-4);
    float before = clip.Sample(keys, 0.99f, Interpolation::Smooth).x;
    float after = clip.Sample(keys, 0.01f, Interpolation::Smooth).x;
    EXPECT_NEAR(before, after, 1e-3);
    // Halfway in time between value 0 at 0 s and value 10 at 0.5 s, a straight line gives 5.
    EXPECT_NEAR(clip.Sample(keys, 0.25f, Interpolation::Linear).x, 5, 1e-4);
}

// Bad files: each gives one message naming the file and the fault; the animator keeps the
// authored pose and reports no state.
TEST(AnimatorControllerTest, BadFilesAreReportedAndLeaveTheEntityInItsAuthoredPose) {
    struct Case {
        // The name serves three times: as the controller's name, as the file's name and as the
        // label of a failure.
        const char* name;
        const char* text;  // null: no file at all
        const char* message;
    };
    // A correct clip that turns the arm by 30 degrees. What is appended to it is the only fault in
    // those files, and a file accepted by mistake would show in the arm's rotation.
    const char* clipOk = R"("clips": { "c": { "length": 1, "tracks": { "Arm": { "rotation": [[0, [0,0,30]]] } } } })";
    // The table below keeps pointers into these strings, so they must stay alive and unchanged
    // until the loop is done.
    std::string s1 = std::string("{ ") + clipOk + R"(, "states": [ { "name": "a", "clip": "missing" } ] })";
    std::string s2 = std::string("{ ") + clipOk + R"(, "states": [ { "name": "a", "clip": "c", "speedParamter": "x" } ] })";
    std::string s3 = std::string("{ ") + clipOk +
                     R"(, "states": [ { "name": "a", "clip": "c" } ], "transitions": [ { "trigger": "t", "to": "b" } ] })";
    const Case cases[] = {
        {"nofile", nullptr, "cannot open"},
        {"notjson", "{ \"clips\": { ", "not valid JSON"},
        {"noclip", s1.c_str(), "states[0].clip: no clip named \"missing\""},
        {"typo", s2.c_str(), "unknown key 'speedParamter'"},
        {"notarget", s3.c_str(), "transitions[0].to: no state named \"b\""},
        {"keysbackwards",
         R"({ "clips": { "c": { "length": 1, "tracks": { "Arm": { "position": [[0.5, [0,0,0]], [0.2, [1,0,0]]] } } } },
              "states": [ { "name": "a", "clip": "c" } ] })",
         "key times must not decrease"},
        {"keyoutside",
         R"({ "clips": { "c": { "length": 1, "tracks": { "Arm": { "position": [[2, [0,0,0]]] } } } },
              "states": [ { "name": "a", "clip": "c" } ] })",
         "outside the clip"},
        {"badvector",
         R"({ "clips": { "c": { "length": 1, "tracks": { "Arm": { "position": [[0, [0,0]]] } } } },
              "states": [ { "name": "a", "clip": "c" } ] })",
         "must be an array of three numbers"},
        {"loopexit",
         R"({ "clips": { "c": { "length": 1, "loop": true } },
              "states": [ { "name": "a", "clip": "c", "exit": "a" } ] })",
         "cannot have an exit"},
        {"nostates", R"({ "clips": { "c": { "length": 1 } } })", "missing \"states\""},
        {"zerolength", R"({ "clips": { "c": { "length": 0 } }, "states": [] })", "length: must be at least 0.001 seconds"},
        // A loop this short overflowed the cycle count as its event fired.
        {"tinylength",
         R"({ "clips": { "c": { "length": 1e-40, "loop": true, "events": [ { "time": 0, "name": "Step" } ] } },
              "states": [ { "name": "a", "clip": "c" } ] })",
         "clips.c.length: must be at least 0.001 seconds"},
        {"hugelength", R"({ "clips": { "c": { "length": 1e300 } }, "states": [ { "name": "a", "clip": "c" } ] })",
         "clips.c.length: is out of range"},
        {"twice", "{ \"clips\": { \"c\": { \"length\": 1 } },\n \"states\": [],\n \"states\": [ { \"name\": \"a\", \"clip\": \"c\" } ] }",
         "twice.json:3: the key \"states\" appears twice in one object"},
        // The parser quotes the bad byte; the log line stays valid UTF-8.
        {"badbyte", "{ \"clips\": \xff }", "not valid JSON"},
    };
    // The process number keeps test processes that run at the same time out of each other's files.
    auto dir = std::filesystem::temp_directory_path() / ("th_anim_bad_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "animators");
    AnimatorController::SetAssetsDir(dir.string());
    AnimatorController::ClearCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // an animator opens it. For the case without text nothing is written.
        if (c.text) std::ofstream(dir / "animators" / (std::string(c.name) + ".json")) << c.text;
        // Built anew for each case and before the animator, so it holds the messages of this file
        // alone.
        LogCapture log;
        Scene scene;
        Entity* model = scene.CreateEntity("Model");
        Entity* arm = scene.CreateEntity("Arm", model);
        auto* a = model->AddComponent<Animator>();
        a->controller = c.name;
        // Setting a trigger must be harmless even though no controller can be loaded to know it.
        a->SetTrigger("t");
        for (int i = 0; i < 3; ++i) scene.Frame(0.1f);
        // A second animator on the same file does not report it again.
        scene.CreateEntity("Other")->AddComponent<Animator>()->controller = c.name;
        // The failure has to be remembered per file: neither the three frames above nor this
        // second animator may add a line to the log.
        scene.Frame(0.1f);
        EXPECT_EQ(a->CurrentStateName(), "");
        EXPECT_EQ(a->NextStateName(), "");
        EXPECT_EQ(a->Controller(), nullptr);
        // Exactly the rotation the arm was created with, so nothing has been written to it.
        EXPECT_EQ(arm->LocalRotation(), glm::quat(1, 0, 0, 0));
        ASSERT_EQ(log.lines.size(), 1u) << log.All();
        EXPECT_NE(log.lines[0].find(c.message), std::string::npos) << log.lines[0];
        EXPECT_TRUE(IsValidUtf8(log.lines[0])) << log.lines[0];
        EXPECT_NE(log.lines[0].find(std::string(c.name) + ".json"), std::string::npos) << log.lines[0];
    }
    std::filesystem::remove_all(dir);
    AnimatorController::SetAssetsDir(std::string(TH_SOURCE_DIR) + "/assets");
    AnimatorController::ClearCache();
}

// An empty name means that no controller is wanted, which is different from a name whose file
// cannot be found: there is no state and also no warning.
TEST(AnimatorControllerTest, EmptyControllerNameIsQuiet) {
    LogCapture log;
    Scene scene;
    auto* a = scene.CreateEntity("Model")->AddComponent<Animator>();
    scene.Frame(0.1f);
    EXPECT_EQ(a->CurrentStateName(), "");
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

}  // namespace
}  // namespace th
