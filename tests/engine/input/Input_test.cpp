/*
 * Feeds key, pointer and stick events into a scene's input system and reads the state back after
 * each frame. Fed events wait until the next frame, which turns them into down, held and up
 * states; down and up last for that single frame. Keys and stick merge into one pair of axes,
 * clamped to the range -1 to 1, while the scripted joystick is kept apart and stays until it is
 * changed. Tests must therefore run a frame between feeding and reading.
 */
#include "engine/input/Input.h"

#include <vector>

#include <gtest/gtest.h>

namespace th {
namespace {

constexpr float kDt = 1.0f / 60;

struct InputTest : testing::Test {
    Scene scene;
    // Declared after scene, because the reference comes from it during construction.
    Input& input = scene.GetSystem<Input>();
    void Frame() { scene.Frame(kDt); }
};

// Reads the input from inside Update, where the game reads it.
class InputReader final : public Component {
    TH_COMPONENT(InputReader)
public:
    // Recorded during Update, so the list shows whether the press was already visible to
    // components in that frame.
    void Update() override { downSeen.push_back(GetScene().GetSystem<Input>().GetKeyDown(Key::M)); }
    std::vector<bool> downSeen;
};

TEST_F(InputTest, KeyDownHoldsForTheWholeFrameAfterTheFeedAndOnlyThatFrame) {
    auto* reader = scene.CreateEntity("reader")->AddComponent<InputReader>();
    input.FeedKeyDown(Key::M);
    EXPECT_FALSE(input.GetKeyDown(Key::M)) << "fed input waits for the next frame";
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::M));
    EXPECT_TRUE(input.GetKey(Key::M));
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::M));
    // The press is over but the key is still held.
    EXPECT_TRUE(input.GetKey(Key::M));
    input.FeedKeyDown(Key::M);  // auto-repeat while held is not a new press
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::M));
    input.FeedKeyUp(Key::M);
    Frame();
    EXPECT_FALSE(input.GetKey(Key::M));
    // One entry for each of the four frames; neither the repeat nor the release adds a press.
    EXPECT_EQ(reader->downSeen, (std::vector<bool>{true, false, false, false}));
}

TEST_F(InputTest, KeyFedDownAndUpWithinOneFrameStillReadsAsDownInThatFrame) {
    input.FeedKeyDown(Key::KeypadPlus);
    input.FeedKeyUp(Key::KeypadPlus);
    Frame();
    // The release arrives before the frame, yet the press must not be lost.
    EXPECT_TRUE(input.GetKeyDown(Key::KeypadPlus));
    EXPECT_FALSE(input.GetKeyDown(Key::KeypadMinus));
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::KeypadPlus));
    // Nothing stays held afterwards, since the release was taken in the same frame.
    EXPECT_FALSE(input.GetKey(Key::KeypadPlus));
}

TEST_F(InputTest, PointerReportsDownHeldAndUpInTheirFrames) {
    struct Step {
        std::vector<bool> feeds;  // pointer states fed before the frame
        bool down, held, up;
    };
    // The steps run in order on one input, so each starts from the state the last one left.
    const Step steps[] = {
        {{true}, true, true, false},          // press
        {{}, false, true, false},             // hold
        {{true}, false, true, false},         // a move while held is no new press
        {{false}, false, false, true},        // release
        {{}, false, false, false},            // idle
        {{true, false}, true, true, true},    // a tap within one frame
        {{}, false, false, false},
    };
    int frame = 0;
    for (const Step& step : steps) {
        // Events go in one by one within the same frame; x moves by 10 per step, so a position
        // change alone must not count as a press.
        for (bool down : step.feeds) input.FeedPointer(down, {10.0f * frame, 20});
        Frame();
        EXPECT_EQ(input.PointerDown(), step.down) << "frame " << frame;
        EXPECT_EQ(input.PointerHeld(), step.held) << "frame " << frame;
        EXPECT_EQ(input.PointerUp(), step.up) << "frame " << frame;
        ++frame;
    }
    input.FeedPointer(true, {300, 400});
    Frame();
    EXPECT_EQ(input.PointerPosition(), glm::vec2(300, 400));
}

TEST_F(InputTest, KeyboardAxesCombineWasdArrowsAndStickClampedToOne) {
    struct Case {
        std::vector<Key> keys;
        glm::vec2 stick;
        glm::vec2 expected;
    };
    // Each axis is clamped by itself, so two keys give (1, 1), not a vector of length one.
    const Case cases[] = {
        {{}, {0, 0}, {0, 0}},
        {{Key::W}, {0, 0}, {0, 1}},
        {{Key::S}, {0, 0}, {0, -1}},
        {{Key::A}, {0, 0}, {-1, 0}},
        {{Key::D}, {0, 0}, {1, 0}},
        {{Key::Up, Key::Right}, {0, 0}, {1, 1}},
        {{Key::Down, Key::Left}, {0, 0}, {-1, -1}},
        {{Key::W, Key::Up}, {0, 0}, {0, 1}},           // same direction twice stays at 1
        {{Key::A, Key::D}, {0, 0}, {0, 0}},            // opposite keys cancel
        {{Key::Left, Key::D}, {0, 0}, {0, 0}},
        {{Key::D}, {1, 0}, {1, 0}},                    // key and stick together are clamped
        {{Key::A}, {1, 0}, {0, 0}},
        {{}, {0, -1}, {0, -1}},
        {{Key::W}, {-1, 0}, {-1, 1}},
    };
    for (const Case& c : cases) {
        // A fresh scene for each case keeps keys held in one from leaking into the next.
        Scene s;
        Input& in = s.GetSystem<Input>();
        for (Key k : c.keys) in.FeedKeyDown(k);
        in.FeedGamepadAxes(c.stick);
        s.Frame(kDt);
        glm::vec2 axes = in.KeyboardAxes();
        // The pointer difference is the index of the case in the array.
        EXPECT_NEAR(axes.x, c.expected.x, 1e-6f) << "case " << (&c - cases);
        EXPECT_NEAR(axes.y, c.expected.y, 1e-6f) << "case " << (&c - cases);
    }
}

TEST_F(InputTest, GamepadStickInsideTheDeadZoneReadsAsZeroAndRisesSmoothlyBeyondIt) {
    struct Case {
        glm::vec2 stick;
        glm::vec2 expected;
    };
    // The dead zone is measured on the stick's length, not per axis. Beyond 0.2 the rest is
    // stretched to the full range, so there is no jump at the edge.
    const Case cases[] = {
        {{0.15f, 0}, {0, 0}},
        {{0.1f, 0.1f}, {0, 0}},       // length 0.14
        {{0, -0.2f}, {0, 0}},         // the edge of the zone
        {{0.6f, 0}, {0.5f, 0}},       // (0.6 - 0.2) / 0.8
        {{0, 1}, {0, 1}},
        {{-1, 0}, {-1, 0}},
        {{2, 0}, {1, 0}},             // over-deflection is capped
    };
    for (const Case& c : cases) {
        // One scene serves all cases, because each feed replaces the previous stick position.
        input.FeedGamepadAxes(c.stick);
        Frame();
        glm::vec2 axes = input.KeyboardAxes();
        EXPECT_NEAR(axes.x, c.expected.x, 1e-5f) << "stick " << c.stick.x << ", " << c.stick.y;
        EXPECT_NEAR(axes.y, c.expected.y, 1e-5f) << "stick " << c.stick.x << ", " << c.stick.y;
    }
    input.FeedGamepadAxes({0.21f, 0});
    Frame();
    EXPECT_GT(input.KeyboardAxes().x, 0.0f);
    // (0.21 - 0.2) / 0.8 = 0.0125, just above zero.
    EXPECT_LT(input.KeyboardAxes().x, 0.02f);
}

TEST_F(InputTest, ReleasingEverythingLetsGoOfKeysPointerAndStick) {
    input.FeedKeyDown(Key::W);
    input.FeedPointer(true, {5, 5});
    input.FeedGamepadAxes({1, 0});
    Frame();
    // Like fed events, the release shows after the next frame, where the held pointer reports an
    // up.
    input.ReleaseAll();
    Frame();
    EXPECT_FALSE(input.GetKey(Key::W));
    EXPECT_TRUE(input.PointerUp());
    EXPECT_FALSE(input.PointerHeld());
    EXPECT_EQ(input.KeyboardAxes(), glm::vec2(0));
}

TEST_F(InputTest, ScriptedJoystickHoldsUntilChanged) {
    // The value is optional: empty means no script is steering, which differs from a script
    // holding the stick at zero.
    EXPECT_FALSE(input.ScriptedJoystick());
    input.SetScriptedJoystick(glm::vec2(1, 0));
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_TRUE(input.ScriptedJoystick());
    EXPECT_EQ(*input.ScriptedJoystick(), glm::vec2(1, 0));
    input.SetScriptedJoystick(glm::vec2(0, 0));
    Frame();
    EXPECT_EQ(*input.ScriptedJoystick(), glm::vec2(0, 0)) << "a zero joystick is still a scripted one";
    // Only nullopt hands control back.
    input.SetScriptedJoystick(std::nullopt);
    Frame();
    EXPECT_FALSE(input.ScriptedJoystick());
}

TEST(KeyNames, ScenarioAndEnumeratorSpellingsBothName) {
    EXPECT_EQ(KeyFromName("W"), Key::W);
    EXPECT_EQ(KeyFromName("KP_PLUS"), Key::KeypadPlus);
    EXPECT_EQ(KeyFromName("KP_MINUS"), Key::KeypadMinus);
    EXPECT_EQ(KeyFromName("KeypadMinus"), Key::KeypadMinus);
    EXPECT_EQ(KeyFromName("F1"), Key::F1);
    // Names are case sensitive, and an unknown or empty name gives no key.
    EXPECT_FALSE(KeyFromName("w"));
    EXPECT_FALSE(KeyFromName(""));
    // Converting each key to its name and back also shows that no two keys share a name.
    for (int i = 0; i < kKeyCount; ++i) EXPECT_EQ(KeyFromName(KeyName(static_cast<Key>(i))), static_cast<Key>(i));
}

}  // namespace
}  // namespace th
