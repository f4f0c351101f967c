/*
 * Drives the player and enemy animator controllers through a real scene, a sixtieth of a second at
 * a time, and checks which state they are in after each trigger. Spawn builds the bare entity tree
 * that a controller's clips bind to and puts an Animator on it; a test then sets triggers and
 * calls Run to let frames pass before it looks. A log sink counts warnings for the fixture, so a
 * test can also demand a silent log.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace th {
namespace {

// Answers the mining swing's event, as the player's PlayerMineCallback does.
class CallbackCounter : public Component {
    TH_COMPONENT(CallbackCounter)
public:
    int calls = 0;
    bool Invoke(std::string_view operation) override {
        if (operation != "Callback") return false;
        ++calls;
        return true;
    }
};

// The game's controllers (assets/animators) on an entity holding every child their clips name.
struct CharacterControllerTest : testing::Test {
    Scene scene;
    int warnings = 0;
    int sink = -1;

    void SetUp() override {
        AnimatorController::SetAssetsDir(std::string(TH_SOURCE_DIR) + "/assets");
        // The bool adds 1 for a warning or worse and 0 otherwise. The lambda holds this, so
        // TearDown has to remove the sink before the fixture is destroyed.
        sink = Log::AddSink([this](LogLevel level, std::string_view) { warnings += level >= LogLevel::Warning; });
    }
    void TearDown() override { Log::RemoveSink(sink); }

    Animator* Spawn(const char* controller) {
        Entity* root = scene.CreateEntity(controller);
        auto c = AnimatorController::Load(controller);
        EXPECT_NE(c, nullptr) << controller;
        if (c)
            for (const AnimatorBinding& b : c->bindings) {
                Entity* at = root;
                size_t pos = 0;
                // Walks one path segment at a time and reuses a child made for an earlier binding,
                // so "Hips" and "Hips/Body" share one Hips. An empty path skips the loop and stays
                // on the root.
                while (pos < b.path.size()) {
                    size_t end = std::min(b.path.find('/', pos), b.path.size());
                    std::string name = b.path.substr(pos, end - pos);
                    at = at->FindChild(name) ? at->FindChild(name) : scene.CreateEntity(name, at);
                    pos = end + 1;
                }
            }
        auto* animator = root->AddComponent<Animator>();
        animator->controller = controller;
        return animator;
    }
    void Run(float seconds) {
        // Rounds to whole frames, so 0.25 s gives 15; truncation could drop a frame when the float
        // product lands just under a whole number.
        for (int i = 0, n = static_cast<int>(std::lround(seconds * 60)); i < n; ++i) scene.Frame(1.0f / 60);
    }
};

TEST_F(CharacterControllerTest, PlayerReachesEachStateByItsTriggerFromEveryState) {
    const char* names[] = {"idle", "run", "mining", "attack", "hit"};
    for (const char* from : names)
        for (const char* to : names) {
            SCOPED_TRACE(std::string(from) + " -> " + to);
            Animator* a = Spawn("player");
            a->SetTrigger(from);
            // 15 frames are fewer than the shortest one-shot lasts (0.4 s for hit, 24 frames), so
            // attack and hit are still current here and have not gone back to idle.
            Run(0.25f);
            ASSERT_EQ(a->CurrentStateName(), from);
            a->SetTrigger(to);
            Run(0.25f);
            EXPECT_EQ(a->CurrentStateName(), to);
            EXPECT_FALSE(a->IsTriggerSet(to));  // consumed, also when already there
            scene.Destroy(&a->GetEntity());
            scene.Frame(0);
        }
    EXPECT_EQ(warnings, 0);
}

TEST_F(CharacterControllerTest, PlayerMiningLoopsWithOneCallbackPerSecond) {
    Animator* a = Spawn("player");
    auto* counter = a->GetEntity().AddComponent<CallbackCounter>();
    a->SetTrigger("mining");
    Run(10.0f);
    EXPECT_EQ(a->CurrentStateName(), "mining");
    EXPECT_EQ(counter->calls, 10);
    // The axe lands a little after the middle of the swing.
    const AnimatorController* c = a->Controller();
    const AnimationClip& clip = c->clips[static_cast<size_t>(c->states[static_cast<size_t>(c->FindState("mining"))].clip)];
    EXPECT_EQ(clip.length, 1.0f);
    ASSERT_EQ(clip.events.size(), 1u);
    EXPECT_EQ(clip.events[0].name, "Callback");
}

TEST_F(CharacterControllerTest, PlayerOneShotsReturnToIdle) {
    struct Case {
        const char* trigger;
        float length;
    };
    for (Case c : {Case{"attack", 0.5f}, Case{"hit", 0.4f}}) {
        SCOPED_TRACE(c.trigger);
        Animator* a = Spawn("player");
        // Starting from run shows that a one-shot ends in idle and not in the state it
        // interrupted.
        a->SetTrigger("run");
        Run(0.5f);
        a->SetTrigger(c.trigger);
        Run(c.length - 0.05f);
        EXPECT_EQ(a->CurrentStateName(), c.trigger);
        // For attack, 27 frames stop just short of its 0.5 s; these 18 more reach 0.75 s, well
        // past the end.
        Run(0.3f);
        EXPECT_EQ(a->CurrentStateName(), "idle");
    }
}

TEST_F(CharacterControllerTest, PlayerRunPlaysAtTheSpeedParameter) {
    Animator* a = Spawn("player");
    a->SetTrigger("run");
    Run(0.5f);
    a->SetFloat("speed", 0.5f);
    // Taking the difference leaves out the time gathered before speed was set; 60 frames at 0.5
    // then add 0.5 s.
    double before = a->CurrentStateTime();
    Run(1.0f);
    EXPECT_NEAR(a->CurrentStateTime() - before, 0.5, 1e-3);
}

TEST_F(CharacterControllerTest, EnemyRunsAndRestartsItsAttackOnEveryStrike) {
    Animator* a = Spawn("enemy");
    EXPECT_EQ(a->CurrentStateName(), "Run");
    a->SetTrigger("Attack");
    Run(1.0f);
    EXPECT_EQ(a->CurrentStateName(), "Attack");
    a->SetTrigger("Attack");
    scene.Frame(1.0f / 60);
    EXPECT_EQ(a->CurrentStateName(), "Attack");
    // Attack is both current and next: the trigger has begun a transition from the state into
    // itself, which is how a new strike restarts the swing.
    EXPECT_EQ(a->NextStateName(), "Attack");
    Run(3.0f);
    EXPECT_EQ(a->CurrentStateName(), "Attack");  // guards between strikes
    a->SetTrigger("Run");
    Run(0.3f);
    EXPECT_EQ(a->CurrentStateName(), "Run");
    EXPECT_EQ(warnings, 0);
}

}  // namespace
}  // namespace th
