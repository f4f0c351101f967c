/*
 * Runs tweens inside a real scene, frame by frame, and checks when they start, step, complete and
 * stop. A test starts a tween on the box or on a plain value, chains its delay, ease, loop and
 * callbacks, and keeps the id if it wants to query or cancel it. Scene::Frame then advances the
 * tweens by the scaled frame time, which writes the target or calls the step callback and at the
 * end the completion. Much of the code deals with callbacks that start or cancel tweens while the
 * tweens are being advanced, where start order decides what happens within a frame.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"

namespace th {
namespace {

// Durations in the tests turn into frame counts at 60 per second: 0.45 s is 27 frames, 0.1 s is 6.
constexpr float kDt = 1.0f / 60;

struct TweensTest : testing::Test {
    Scene scene;
    // Members are initialized in the order of declaration, so the scene has to stay above the two
    // members made from it.
    Tweens& tweens = GetTweens(scene);
    Entity* box = scene.CreateEntity("box");
    // Goes up after Scene::Frame has returned. A callback running inside frame n therefore still
    // reads n − 1, which is why callbacks record frame + 1.
    int frame = 0;  // frames run so far

    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            scene.Frame(kDt);
            ++frame;
        }
    }
    // Runs frames until done() holds; the number of the frame in which it first did, or −1.
    template <class F>
    int FrameWhen(F done, int limit = 1000) {
        // The condition is tested after a frame, not before the first one, so one that already
        // holds is still reported one frame later. The limit makes a tween that never ends fail
        // the comparison instead of hanging the test.
        for (int i = 0; i < limit; ++i) {
            Frames(1);
            if (done()) return frame;
        }
        return -1;
    }
};

TEST_F(TweensTest, DelayedCallFiresInTheFirstFrameWhoseTimeReachesTheDelay) {
    struct Case {
        float delay;
        int frame;
    };
    // Delays round up to whole frames: 0.01 s is over within frame 1 (0.0167 s), while 0.02 s is
    // not and has to wait for frame 2 (0.0333 s).
    const Case cases[] = {{kDt, 1}, {0.01f, 1}, {0.02f, 2}, {0.5f, 30}, {1.0f, 60}, {2.0f, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        // The cases share one scene, so the count restarts for each delay.
        frame = 0;
        int firedIn = -1;
        int id = tweens.DelayedCall(c.delay, [&] { firedIn = frame + 1; }).Id();
        EXPECT_EQ(FrameWhen([&] { return !tweens.IsTweening(id); }), c.frame);
        EXPECT_EQ(firedIn, c.frame);
    }
}

TEST_F(TweensTest, TweensRunOnScaledTime) {
    // At half speed a frame adds 1/120 s: 59 frames make 0.492 s, and the 60th reaches 0.5 s.
    scene.GetTime().timeScale = 0.5f;
    bool fired = false;
    tweens.DelayedCall(0.5f, [&] { fired = true; });
    Frames(59);
    EXPECT_FALSE(fired);
    Frames(1);
    EXPECT_TRUE(fired);
}

TEST_F(TweensTest, ZeroDurationTweenAppliesItsEndAndCompletesInItsFirstAdvance) {
    bool completed = false;
    int id = tweens.MoveLocalY(*box, -1400, 0).OnComplete([&] { completed = true; }).Id();
    // Calls the scene directly with a time step of 0, which shows that a tween without duration
    // needs an advance but no elapsed time.
    scene.Frame(0);
    EXPECT_EQ(box->LocalPosition().y, -1400);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(tweens.IsTweening(id));
}

TEST_F(TweensTest, TweenEndsExactlyOnItsEndValue) {
    box->SetLocalScale(glm::vec3(0.3f));
    tweens.Scale(*box, glm::vec3(1, 2, 3), 0.45f).SetEase(Ease::OutQuint);
    Frames(27);
    // Exact equality on three different components: the last step must give the end value itself,
    // not an interpolation that comes close to it.
    EXPECT_EQ(box->LocalScale(), glm::vec3(1, 2, 3));
}

TEST_F(TweensTest, DelayedTweenReadsItsFromValueAfterTheDelay) {
    tweens.MoveLocalY(*box, 10, 1).SetDelay(0.5f);
    Frames(15);
    EXPECT_EQ(box->LocalPosition().y, 0) << "untouched during the delay";
    // Moves the box while the delay is still running. The delay ends at frame 30 and 30 more
    // frames are half the duration, so y is 4 + (10 − 4) / 2 = 7. A from value taken at the start
    // of the delay would give 5.
    box->SetLocalPosition({0, 4, 0});
    Frames(15 + 30);
    EXPECT_NEAR(box->LocalPosition().y, 7, 1e-3f) << "halfway from 4, where it was when the delay ended";
}

TEST_F(TweensTest, EndScreenSlideWaitsForItsDelayThenOvershootsAndSettles) {
    std::vector<float> values;
    tweens.Value(-1400, -500, 1.5f).SetDelay(1).SetEase(Ease::OutBack).OnUpdate([&](float v) { values.push_back(v); });
    Frames(59);
    EXPECT_TRUE(values.empty());
    Frames(1 + 90);
    ASSERT_EQ(values.size(), 91u);  // the delay's last frame, then 90 frames of rise
    EXPECT_NEAR(values.front(), -1400, 1e-3f);
    EXPECT_EQ(values.back(), -500);
    float highest = *std::max_element(values.begin(), values.end());
    EXPECT_NEAR(highest, -500 + 0.1f * 900, 1.0f);  // out-back's 10% overshoot
}

TEST_F(TweensTest, HeartBeatScalesUpAndBackInOnePingPongCycle) {
    int completions = 0;
    int id = tweens.Scale(*box, glm::vec3(1.33f), 0.25f).SetLoopPingPong(1).OnComplete([&] { ++completions; }).Id();
    // One cycle is the way up and the way back, 15 frames each. Frame 7 lies 8 frames before the
    // peak at frame 15 and frame 23 lies 8 after it, so both show the same scale.
    Frames(7);
    float rising = box->LocalScale().x;
    Frames(8);
    EXPECT_FLOAT_EQ(box->LocalScale().x, 1.33f) << "at its peak after 0.25 s";
    Frames(8);
    EXPECT_FLOAT_EQ(box->LocalScale().x, rising) << "the way back mirrors the way up";
    EXPECT_TRUE(tweens.IsTweening(id));
    Frames(7);
    EXPECT_EQ(box->LocalScale(), glm::vec3(1)) << "back at the start after 0.5 s";
    EXPECT_FALSE(tweens.IsTweening(id));
    EXPECT_EQ(completions, 1);
}

TEST_F(TweensTest, EasedWayBackMirrorsTheWayOut) {
    // The way back runs the eased curve in reverse and does not ease anew from the far end. At
    // frame 5 the progress is 1/3 and the height 1/9; frame 25 has to give 1/9 again, where a
    // fresh in-quad downwards would give 1 − (2/3)² = 5/9.
    tweens.MoveLocalY(*box, 1, 0.25f).SetEase(Ease::InQuad).SetLoopPingPong();
    Frames(5);
    float out = box->LocalPosition().y;
    Frames(20);  // 10 frames before the turn, then 10 back: the same point of the curve
    EXPECT_NEAR(box->LocalPosition().y, out, 1e-6f);
}

TEST_F(TweensTest, PingPongRunsItsCyclesThenStops) {
    bool completed = false;
    int id = tweens.MoveLocalY(*box, 1, 0.25f).SetLoopPingPong(3).OnComplete([&] { completed = true; }).Id();
    // Three cycles of twice 0.25 s make 1.5 s, or 90 frames, and a whole number of cycles ends at
    // the start value.
    EXPECT_EQ(FrameWhen([&] { return completed; }), 90);
    EXPECT_FALSE(tweens.IsTweening(id));
    EXPECT_EQ(box->LocalPosition().y, 0);
}

TEST_F(TweensTest, EndlessPingPongNeverCompletes) {
    bool completed = false;
    // Without a count the loop has no end, so the completion set here is never reached.
    int id = tweens.RotateZ(*box, 5, 1).SetEase(Ease::InOutSine).SetLoopPingPong().OnComplete([&] { completed = true; }).Id();
    Frames(60 * 20 + 60);  // 10.5 cycles: at the far end
    EXPECT_TRUE(tweens.IsTweening(id));
    EXPECT_FALSE(completed);
    glm::vec3 euler = glm::degrees(glm::eulerAngles(box->LocalRotation()));
    EXPECT_NEAR(euler.z, 5, 1e-3f);
}

// Positive ids leave −1 and 0 free to mean "no tween", which lets callers cancel an id they have
// not set yet. An old id must not reach whichever tween came later, even one stored in the same
// place.
TEST_F(TweensTest, IdsArePositiveAndNeverReused) {
    int first = tweens.Value(0, 1, 0).Id();
    Frames(1);
    int second = tweens.Value(0, 1, 1).Id();
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    EXPECT_FALSE(tweens.IsTweening(first));
    tweens.Cancel(first);  // the finished tween's pool place now holds the second one
    EXPECT_TRUE(tweens.IsTweening(second));
}

TEST_F(TweensTest, CancelStopsATweenWhereItIsWithoutItsCompletion) {
    bool completed = false;
    int id = tweens.MoveLocalY(*box, 60, 1).OnComplete([&] { completed = true; }).Id();
    Frames(30);
    EXPECT_TRUE(tweens.IsTweening(id));
    tweens.Cancel(id);
    EXPECT_FALSE(tweens.IsTweening(id));
    float y = box->LocalPosition().y;
    Frames(60);
    EXPECT_EQ(box->LocalPosition().y, y);
    EXPECT_FALSE(completed);
}

TEST_F(TweensTest, CancelOfNoTweenDoesNothing) {
    int running = tweens.DelayedCall(1, [] {}).Id();
    // Covers the two "no tween" values and a number that has not been handed out yet.
    for (int id : {-1, 0, running + 1000}) {
        EXPECT_FALSE(tweens.IsTweening(id));
        tweens.Cancel(id);
    }
    EXPECT_TRUE(tweens.IsTweening(running));
}

TEST_F(TweensTest, CancelAllStopsEveryTweenWithoutCompletions) {
    int completions = 0;
    std::vector<int> ids;
    // The delays run from 0 to 0.4 s, so without the cancel the five calls would all fire within
    // the 60 frames below.
    for (int i = 0; i < 5; ++i) ids.push_back(tweens.DelayedCall(0.1f * i, [&] { ++completions; }).Id());
    tweens.CancelAll();
    Frames(60);
    EXPECT_EQ(completions, 0);
    for (int id : ids) EXPECT_FALSE(tweens.IsTweening(id));
    EXPECT_EQ(tweens.Count(), 0);
    tweens.DelayedCall(0, [&] { ++completions; });
    Frames(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweensTest, TweenOfADestroyedEntityStillCompletesOnTime) {
    bool completed = false;
    tweens.Move(*box, {10, 0, 0}, 1).OnComplete([&] { completed = true; });
    tweens.Scale(*box, glm::vec3(2), 1);
    Frames(30);
    // Destroyed halfway through. The tweens lose their target but keep their clock, so game logic
    // hanging on a completion still runs at 1 s.
    scene.Destroy(box);
    Frames(29);
    EXPECT_FALSE(completed);
    Frames(1);
    EXPECT_TRUE(completed);
}

TEST_F(TweensTest, TweensSurviveASceneClear) {
    bool completed = false;
    int id = tweens.RotateZ(*box, 90, 1).OnComplete([&] { completed = true; }).Id();
    Frames(10);
    // Clearing happens 10 frames in; the other 50 complete the second, so the tween's time neither
    // restarts nor stops.
    scene.Clear();
    EXPECT_TRUE(tweens.IsTweening(id));
    Frames(50);
    EXPECT_TRUE(completed);
}

TEST_F(TweensTest, TweensAdvanceAndCompleteInTheOrderTheyWereStarted) {
    std::vector<std::string> log;
    tweens.DelayedCall(0.5f, [&] { log.push_back("A"); });
    tweens.Value(0, 1, 0.5f).OnUpdate([&](float) { log.push_back("b"); }).OnComplete([&] { log.push_back("B"); });
    tweens.DelayedCall(0.2f, [&] { log.push_back("C"); });
    tweens.DelayedCall(0.49f, [&] { log.push_back("D"); });  // due in the same frame as A
    Frames(29);
    // Drops C, which fired in frame 12, and the steps logged so far, leaving the log to frame 30
    // alone. D is due at 0.49 s, before A, but was started last and so comes last: start order
    // counts, not due time.
    log.clear();
    Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "b", "B", "D"}));
}

TEST_F(TweensTest, TweenStartedByACompletionFirstAdvancesInTheNextFrame) {
    int innerFrame = -1;
    tweens.DelayedCall(0.1f, [&] {
        tweens.MoveLocalY(*box, 3, 0).OnComplete([&] { innerFrame = frame + 1; });
    });
    // The outer call fires in frame 6. The move it starts has no duration, yet it must not run in
    // that same frame, so the box is still at 0 here and jumps in frame 7.
    Frames(6);
    EXPECT_EQ(box->LocalPosition().y, 0);
    Frames(1);
    EXPECT_EQ(box->LocalPosition().y, 3);
    EXPECT_EQ(innerFrame, 7);
}

TEST_F(TweensTest, CompletionSeesItsOwnTweenRunningAndMayCancelIt) {
    int id = -1;
    bool runningInside = false;
    int completions = 0;
    // The callback captures id by reference because the id is assigned after the lambda is made.
    // It runs during a later frame, when id holds the real value; a copy would still be −1.
    id = tweens.DelayedCall(0.1f, [&] {
                   runningInside = tweens.IsTweening(id);
                   ++completions;
                   tweens.Cancel(id);
               }).Id();
    Frames(20);
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(tweens.IsTweening(id));
}

TEST_F(TweensTest, CompletionMayCancelALaterTweenDueInTheSameFrame) {
    bool laterCompleted = false;
    int later = -1;
    // This call is started first and so runs first in frame 6, before the move takes its final
    // step. The box stays where frame 5 left it, at about 5 · 5/6 = 4.17.
    tweens.DelayedCall(0.1f, [&] { tweens.Cancel(later); });
    later = tweens.MoveLocalY(*box, 5, 0.1f).OnComplete([&] { laterCompleted = true; }).Id();
    Frames(20);
    EXPECT_FALSE(laterCompleted);
    EXPECT_LT(box->LocalPosition().y, 5) << "cancelled before its last step";
}

TEST_F(TweensTest, CompletionMayCancelEverythingAndStartAnew) {
    std::vector<std::string> log;
    tweens.DelayedCall(0.1f, [&] {
        log.push_back("restart");
        // Cancels the list of tweens from inside one of them. The callback goes on using its
        // captures afterwards, so a running callback has to stay alive until it returns. The new
        // call starts in frame 6 and fires in frame 12, while both old ones stay silent.
        tweens.CancelAll();
        tweens.DelayedCall(0.1f, [&] { log.push_back("new level"); });
    });
    tweens.DelayedCall(0.1f, [&] { log.push_back("old level"); });
    tweens.DelayedCall(0.15f, [&] { log.push_back("old level"); });
    Frames(60);
    EXPECT_EQ(log, (std::vector<std::string>{"restart", "new level"}));
    EXPECT_EQ(tweens.Count(), 0);
}

TEST_F(TweensTest, StepCallbackMayCancelItsOwnTween) {
    int steps = 0;
    bool completed = false;
    int id = -1;
    id = tweens.Value(0, 1, 1)
             .OnUpdate([&](float v) {
                 ++steps;
                 // The value reaches 0.5 in frame 30. Exactly 30 steps in the end mean that none
                 // followed the cancel.
                 if (v >= 0.5f) tweens.Cancel(id);
             })
             .OnComplete([&] { completed = true; })
             .Id();
    Frames(90);
    EXPECT_EQ(steps, 30);
    EXPECT_FALSE(completed);
}

TEST_F(TweensTest, ManyStartsFromCallbacksKeepEveryTweenIntact) {
    // Completions and steps that start tweens grow the pool while it is being advanced.
    tweens.Init(2);
    int chainEnds = 0;
    // A std::function, so that the lambda can call itself by name through its reference capture.
    std::function<void(int)> chain = [&](int depth) {
        if (depth == 0) {
            ++chainEnds;
            return;
        }
        // depth is captured by value because this call has returned by the time the tween fires.
        // Each level triples the calls: 3 + 9 + 27 + 81 + 243 tweens, of which the last 243 reach
        // depth 0 in frame 5.
        for (int i = 0; i < 3; ++i) tweens.DelayedCall(kDt, [&, depth] { chain(depth - 1); });
    };
    int warnings = 0;
    int sink = Log::AddSink([&](LogLevel level, std::string_view) { warnings += level == LogLevel::Warning; });
    chain(5);
    Frames(10);
    // The sink writes to a local variable, so it has to be removed before the test returns.
    Log::RemoveSink(sink);
    EXPECT_EQ(chainEnds, 243);
    EXPECT_EQ(warnings, 1) << "one warning when the pool outgrows its capacity";
    EXPECT_EQ(tweens.Count(), 0);
}

TEST_F(TweensTest, MoveYWritesOnlyTheWorldHeight) {
    Entity* parent = scene.CreateEntity("parent");
    parent->SetLocalPosition({0, 10, 0});
    box->SetParent(parent, false);
    tweens.MoveY(*box, 4, 1);
    Frames(30);
    // Moves the box sideways in the middle of the tween. The new x and z must survive, so a step
    // may replace just the y of the current position. The parent sits at height 10, so a tween
    // that wrote local height would end at 14 in the world.
    box->SetPosition({7, box->Position().y, 8});
    Frames(30);
    EXPECT_NEAR(box->Position().x, 7, 1e-5f);
    EXPECT_NEAR(box->Position().y, 4, 1e-5f);
    EXPECT_NEAR(box->Position().z, 8, 1e-5f);
}

TEST_F(TweensTest, MoveReachesTheWorldPositionUnderAMovedParent) {
    Entity* parent = scene.CreateEntity("parent");
    parent->SetLocalPosition({5, 0, 0});
    // The turned parent makes local and world axes differ, so the target is reached only if the
    // world position is converted through the parent's rotation as well as its offset.
    parent->SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    box->SetParent(parent, false);
    tweens.Move(*box, {1, 2, 3}, 0.5f);
    Frames(30);
    glm::vec3 p = box->Position();
    EXPECT_NEAR(p.x, 1, 1e-4f);
    EXPECT_NEAR(p.y, 2, 1e-4f);
    EXPECT_NEAR(p.z, 3, 1e-4f);
}

TEST_F(TweensTest, ScaleZWritesOnlyTheDepth) {
    box->SetLocalScale({1, 2, 3});
    tweens.ScaleZ(*box, 10, 1);
    Frames(60);
    EXPECT_EQ(box->LocalScale(), glm::vec3(1, 2, 10));
}

TEST_F(TweensTest, RotateZKeepsTheTurnAboutUpAndGoesTheShortWay) {
    const glm::quat yaw = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    auto zTurn = [](float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 0, 1)); };
    box->SetLocalRotation(yaw * zTurn(170));
    // From 170 to −170 the short way is 20 degrees through 180, the long way 340 degrees through
    // 0.
    tweens.RotateZ(*box, -170, 1);
    Frames(30);
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(glm::dot(box->LocalRotation(), yaw * zTurn(180))), 1, 1e-5f) << "through 180, not 0";
    Frames(30);
    EXPECT_NEAR(std::abs(glm::dot(box->LocalRotation(), yaw * zTurn(-170))), 1, 1e-5f);
}

TEST_F(TweensTest, ShakeSwingsOutToTheMirroredSideAndBackToRest) {
    box->SetPosition({2, 0, 0});
    // With this ease the given position is the far point of the swing, not its end. The offset
    // from rest is (1, 0, 1): frame 6 of 24 adds it in full, frame 18 subtracts it, giving (1, 0,
    // −1), and frame 24 is back at rest.
    int id = tweens.Move(*box, {3, 0, 1}, 0.4f).SetEase(Ease::Shake).Id();
    Frames(6);
    EXPECT_NEAR(box->Position().x, 3, 1e-4f);
    EXPECT_NEAR(box->Position().z, 1, 1e-4f);
    Frames(12);
    EXPECT_NEAR(box->Position().x, 1, 1e-4f);
    EXPECT_NEAR(box->Position().z, -1, 1e-4f);
    Frames(6);
    EXPECT_EQ(box->Position(), glm::vec3(2, 0, 0));
    EXPECT_FALSE(tweens.IsTweening(id));
}

// The banner: a pop-up whose completion starts the shrink; a new banner cancels the pop-up.
struct BannerTest : TweensTest {
    // Starts as "no tween", so the cancel in the first Play does nothing.
    int scaleID = -1;
    void Play() {
        tweens.Cancel(scaleID);
        // Has to happen before the tween takes its from value; otherwise a banner replayed halfway
        // would grow from its current size.
        box->SetLocalScale(glm::vec3(0));
        scaleID = tweens.Scale(*box, glm::vec3(1), 0.45f).SetEase(Ease::OutQuint).OnComplete([this] { KillMe(); }).Id();
    }
    void KillMe() { tweens.Scale(*box, glm::vec3(0), 0.45f).SetEase(Ease::OutQuint).SetDelay(0.5f); }
    float ScaleAt(int targetFrame) {
        // The target counts from the start of the test, not from the last call, so calls must come
        // in rising order. A frame already passed runs nothing and returns the current scale.
        Frames(targetFrame - frame);
        return box->LocalScale().x;
    }
};

TEST_F(BannerTest, BannerGrowsHoldsAndShrinksAwayByOnePointFourSeconds) {
    // The pop-up takes frames 1 to 27. Its completion starts the shrink, which waits 30 frames
    // until 57 and then needs 27 more, ending at frame 84.
    Play();
    EXPECT_GT(ScaleAt(13), 0.9f) << "out-quint is nearly there halfway";
    EXPECT_LT(ScaleAt(26), 1.0f);
    EXPECT_EQ(ScaleAt(27), 1.0f) << "full size at 0.45 s";
    EXPECT_NEAR(ScaleAt(57), 1.0f, 1e-5f) << "held until 0.95 s";
    EXPECT_LT(ScaleAt(58), 1.0f);
    EXPECT_GT(ScaleAt(83), 0.0f);
    EXPECT_EQ(ScaleAt(84), 0.0f) << "gone at 1.40 s";
    EXPECT_EQ(tweens.Count(), 0);
}

TEST_F(BannerTest, SecondBannerDuringThePopUpStartsFromNothing) {
    Play();
    Frames(12);
    Play();
    // One frame into the second pop-up the progress is 1/27 and the scale 1 − (26/27)⁵, about
    // 0.17. Continuing from the first pop-up would show about 0.95. The first one was cancelled
    // before frame 27, so its completion never adds a second shrink.
    EXPECT_FLOAT_EQ(ScaleAt(13), Evaluate(Ease::OutQuint, kDt / 0.45f));
    EXPECT_NEAR(ScaleAt(12 + 57), 1.0f, 1e-5f) << "one shrink only, from the second pop-up";
    EXPECT_EQ(ScaleAt(12 + 84), 0.0f);
    EXPECT_EQ(tweens.Count(), 0);
}

}  // namespace
}  // namespace th
