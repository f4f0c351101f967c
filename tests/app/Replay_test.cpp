/*
 * Records games as they are played, replays them in a fresh session and compares the hashes of the
 * two end states. Recording drives a live session and its recorder frame by frame, mostly with the
 * autoplay bot; ThroughFile passes the result through the JSON file, and PlayBack runs it. A
 * recording is closed before its playback opens, because the development keys switch and game
 * objects such as SpawnTimer::instance are shared by the whole process. The last tests feed in
 * replays that must be refused, both through the functions and through the command line with its
 * exit code.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/AutoplayBot.h"
#include "app/GameSession.h"
#include "app/Modes.h"
#include "app/Replay.h"
#include "engine/core/Entity.h"
#include "engine/input/Input.h"
#include "engine/level/StateHash.h"
#include "engine/ui/RectTransform.h"
#include "game/DevKeys.h"
#include "hud/PauseMenu.h"
#include "hud/SpawnTimer.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test processes running side by side apart. The same name gives the same
// path again within one process, so the tests remove their files when they are done.
std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("timberhold-replay-" + std::to_string(::getpid()) + "-" + name)).string();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// caller reads the file. An existing file is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A game played by the bot, recorded as the window records it; the hash of its end state.
struct RecordedGame {
    th::Replay replay;
    uint64_t hash = 0;
};

// A live game together with its recorder. Frames have to go through Frame or PlayBot, since a
// frame run directly on the session would be missing from the recording.
class Recording {
public:
    explicit Recording(uint64_t seed, bool dev = false) {
        // Set before the session exists, and passed to the recorder as well, so that PlayBack can
        // read it from the replay and switch the keys the same way.
        th::SetDevKeysEnabled(dev);
        prefs_ = TempPath("prefs.json");
        th::SessionConfig config;
        config.seed = seed;
        config.prefsPath = prefs_;
        config.screenSize = {540, 960};
        session_ = std::make_unique<th::GameSession>(config);
        std::string error;
        started_ = session_->Start(&error);
        EXPECT_TRUE(started_) << error;
        // Made after Start but before the first frame, so the recording begins with frame 0 of a
        // loaded level.
        recorder_ = std::make_unique<th::ReplayRecorder>(*session_, dev);
    }
    ~Recording() {
        // The switch belongs to the process, so it is turned off again here for the tests that
        // follow.
        th::SetDevKeysEnabled(false);
        fs::remove(prefs_);
    }

    th::Scene& Scene() { return session_->GetScene(); }
    th::Input& Input() { return Scene().GetSystem<th::Input>(); }
    void Frame() {
        // The recorder goes first and gets the same dt, so it takes down the input this frame is
        // about to play with, not what is left after it.
        recorder_->BeforeFrame(1.0f / 60);
        session_->Frame(1.0f / 60);
    }
    void PlayBot(double seconds) {
        th::AutoplayBot bot(Scene());
        // One bot step before each frame, 60 frames to the second: PlayBot(40) plays 2400 frames.
        // Each call starts with a new bot.
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            bot.Step();
            Frame();
        }
    }
    // As the window does when it loses focus.
    void WindowPauses() {
        th::PauseGame(Scene());
        // The pause does not come from the input, so the recorder has to be told of it separately.
        recorder_->GamePaused();
    }
    // No frame runs between taking the recording and hashing the scene, so the hash belongs to the
    // state after the last recorded frame.
    RecordedGame Finish() { return {recorder_->Recording(), th::StateHash(Scene())}; }

private:
    std::string prefs_;
    // Declared before the recorder, which refers to the session, so the recorder is destroyed
    // first.
    std::unique_ptr<th::GameSession> session_;
    std::unique_ptr<th::ReplayRecorder> recorder_;
    bool started_ = false;
};

// Builds the session from what the replay holds and returns the hash of the state it ends in. The
// development keys are set as they were in the recorded game before the session is made, and
// turned off before returning.
uint64_t PlayBack(const th::Replay& replay) {
    th::SessionConfig config;
    std::string error;
    EXPECT_TRUE(th::ReplaySessionConfig(replay, "", &config, &error)) << error;
    th::SetDevKeysEnabled(replay.dev);
    th::GameSession session(config);
    EXPECT_TRUE(session.Start(&error)) << error;
    th::PlayReplay(replay, session);
    th::SetDevKeysEnabled(false);
    return th::StateHash(session.GetScene());
}

// Through the file: what the window writes is what the headless replay reads.
th::Replay ThroughFile(const th::Replay& replay) {
    std::string path = TempPath("game.replay.json"), error;
    EXPECT_TRUE(th::WriteReplay(path, replay, &error)) << error;
    th::Replay read;
    EXPECT_TRUE(th::ReadReplay(path, &read, &error)) << error;
    fs::remove(path);
    return read;
}

int RunCommandLine(std::vector<std::string> args) {
    // The program name takes the place of argv[0]. It goes in before the pointers are collected,
    // because inserting moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "timberhold");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    th::Options options;
    std::string error;
    // Options that do not parse give -1, so a mistyped argument in a test is not taken for one of
    // the exit codes it expects from Run.
    if (!th::ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) return -1;
    return th::Run(options);
}

TEST(Replay, ABotGameReplaysHeadlessToTheSameHash) {
    RecordedGame game;
    {
        // The inner block destroys the recording session before a playback opens its own.
        Recording recording(7);
        recording.PlayBot(40);
        game = recording.Finish();
    }
    th::Replay read = ThroughFile(game.replay);
    // Each frame played makes one entry in the replay.
    ASSERT_EQ(read.frames.size(), 40u * 60);
    EXPECT_EQ(read.frames, game.replay.frames);
    EXPECT_EQ(PlayBack(read), game.hash);

    // The same through the command line, which prints the hash and exits with 0 when it is the
    // one the recorded game ended with, and with 1 when the playback went elsewhere.
    th::Replay ended = game.replay;
    ended.endHash = th::FormatStateHash(game.hash);
    std::string path = TempPath("cli.replay.json"), error;
    ASSERT_TRUE(th::WriteReplay(path, ended, &error)) << error;
    testing::internal::CaptureStdout();
    int code = RunCommandLine({"--headless", "--replay", path, "--hash"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, th::kExitOk);
    EXPECT_NE(out.find("state hash: " + th::FormatStateHash(game.hash)), std::string::npos) << out;

    // The replay still reads, as only the hash differs, so the run gets as far as the comparison
    // and exits with kExitFailure instead of kExitBadInput.
    ended.endHash = "0123456789abcdef";
    ASSERT_TRUE(th::WriteReplay(path, ended, &error)) << error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCommandLine({"--headless", "--replay", path}), th::kExitFailure);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the recorded game ended at 0123456789abcdef"),
              std::string::npos);
    fs::remove(path);
}

// The bot calls a wave early by tapping the spawn button with the pointer, as a person does: the
// tap is recorded input, so the game replays to the same state past it.
TEST(Replay, ABotGameThatCallsAWaveEarlyReplaysToTheSameHash) {
    RecordedGame game;
    {
        Recording recording(7);
        // One bot is kept for the whole search instead of calling PlayBot, because the loop has to
        // look at the timer after each frame and the failure message needs the bot's progress.
        th::AutoplayBot bot(recording.Scene());
        bool calledEarly = false, waveWasOn = false;
        // Gives up after 150 seconds of play, 9000 frames.
        for (int i = 0; i < 150 * 60 && !calledEarly; ++i) {
            bot.Step();
            recording.Frame();
            th::SpawnTimer* timer = th::SpawnTimer::instance.Get();
            ASSERT_NE(timer, nullptr);
            // A wave that starts while the countdown still has time left was called by the button.
            calledEarly = !waveWasOn && timer->waveSpawned && timer->cdTimer > 1;
            // Updated after the check, so the check compares this frame with the one before. With
            // no wave on before, a wave on now and 12 seconds left on the countdown, the wave
            // counts as called early; if the countdown had run down to 0.5, it would not.
            waveWasOn = timer->waveSpawned;
        }
        ASSERT_TRUE(calledEarly) << "the bot never called a wave early: " << bot.ProgressLine();
        // Plays on past the tap, so a replay that lost it has time to drift away from the recorded
        // game.
        recording.PlayBot(10);
        game = recording.Finish();
    }
    EXPECT_EQ(PlayBack(ThroughFile(game.replay)), game.hash);
}

// Fails the level with the development key, presses the end screen's restart button with the
// pointer and plays on: the restart is part of the recorded input like anything else.
TEST(Replay, AGameRestartedThroughItsEndScreenReplaysToTheSameHash) {
    RecordedGame game;
    {
        Recording recording(11, /*dev=*/true);
        recording.PlayBot(10);
        // Clears the scripted joystick, as the bot no longer steps from here on.
        recording.Input().SetScriptedJoystick(std::nullopt);
        recording.Input().FeedKeyDown(th::Key::L);
        recording.Frame();
        // Released only after a frame has run, so that the frame sees the key down.
        recording.Input().FeedKeyUp(th::Key::L);
        const char* kButton = "/HUD/LevelFailedUI/RestartButton";
        th::Entity* button = recording.Scene().FindByPath(kButton);
        ASSERT_NE(button, nullptr);
        // Waits at most 600 frames, ten seconds, and stops as soon as the button is active.
        for (int i = 0; i < 600 && !button->ActiveInHierarchy(); ++i) recording.Frame();
        ASSERT_TRUE(button->ActiveInHierarchy()) << "the failed level shows no restart button";
        for (int i = 0; i < 180; ++i) recording.Frame();  // the screen slides in
        // Measured only after the slide, since a centre taken earlier would be where the button no
        // longer is.
        glm::vec2 center = button->GetComponent<th::RectTransform>()->ScreenRect().Center();
        recording.Input().FeedPointer(true, center);
        recording.Frame();
        // Press and release get a frame each, so that both are seen and both are recorded as
        // separate steps.
        recording.Input().FeedPointer(false, center);
        recording.Frame();
        recording.Frame();
        // Looked up again because a restart loads the level afresh and the old pointer may refer
        // to a destroyed entity.
        button = recording.Scene().FindByPath(kButton);
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->ActiveInHierarchy()) << "the restart button did not restart the level";
        recording.PlayBot(10);
        game = recording.Finish();
    }
    EXPECT_EQ(PlayBack(ThroughFile(game.replay)), game.hash);
}

// The window pauses the game by itself, outside the input; the replay pauses it at that frame.
TEST(Replay, AGamePausedByTheWindowReplaysToTheSameHash) {
    RecordedGame game;
    {
        Recording recording(13);
        recording.PlayBot(5);
        recording.WindowPauses();
        recording.PlayBot(3);
        // The bot went on stepping for 180 frames after the pause. A time scale still at 0 shows
        // that the game stayed paused throughout its last frames and that the bot did not resume
        // it.
        ASSERT_EQ(recording.Scene().GetTime().timeScale, 0) << "the game did not pause";
        game = recording.Finish();
    }
    EXPECT_EQ(PlayBack(ThroughFile(game.replay)), game.hash);
}

TEST(Replay, AReplayOfAnotherLevelIsRefusedWithExitTwo) {
    RecordedGame game;
    {
        Recording recording(3);
        recording.PlayBot(1);
        game = recording.Finish();
    }
    std::string path = TempPath("short.replay.json"), other = TempPath("other-level.json"), error;
    ASSERT_TRUE(th::WriteReplay(path, game.replay, &error)) << error;
    // The same level with one changed byte is another level.
    std::string level = ReadText(game.replay.level);
    ASSERT_FALSE(level.empty()) << game.replay.level;
    // The space follows the end of the JSON, so the level would load just the same; it is the
    // file's bytes that no longer match.
    WriteText(other, level + " ");
    th::SessionConfig config;
    EXPECT_FALSE(th::ReplaySessionConfig(game.replay, other, &config, &error));
    EXPECT_NE(error.find("recorded on another level"), std::string::npos) << error;
    EXPECT_EQ(RunCommandLine({"--headless", "--replay", path, "--level", other}), th::kExitBadInput);
    fs::remove(path);
    fs::remove(other);
}

TEST(Replay, DamagedOrForeignReplaysAreRefusedWithAMessageAndExitTwo) {
    RecordedGame game;
    {
        Recording recording(5);
        recording.PlayBot(1);
        game = recording.Finish();
    }
    // The window clamps a stalled frame to 0.1f, a float just above 0.1: such a frame reads.
    th::Replay stalled = game.replay, read;
    // As a double, 0.1f is about 0.1000000015, so a limit of exactly 0.1 would turn this frame
    // down.
    stalled.frames[0].dt = 0.1f;
    std::string stalledError;
    EXPECT_TRUE(th::ReplayFromJson(th::ReplayToJson(stalled), &read, &stalledError)) << stalledError;

    const nlohmann::json good = th::ReplayToJson(game.replay);
    const std::string text = good.dump(1);
    // Edits a copy of the good replay, so each case has a single fault and its message can come
    // from nothing else.
    auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json j = good;
        edit(j);
        return j.dump(1);
    };
    struct Case {
        const char* name;
        std::string text;
        // A part of the expected error, not the whole text. For faults inside the replay it often
        // names the place, such as replay.frames[3].
        const char* message;
    };
    const Case cases[] = {
        {"truncated", text.substr(0, text.size() / 2), "damaged replay"},
        {"empty", "", "damaged replay"},
        {"not a replay", "{\"frames\": []}", "not a Timberhold replay"},
        {"another version", edited([](auto& j) { j["version"] = 2; }), "format version 2"},
        {"another game version", edited([](auto& j) { j["game"] = "0.0.1"; }), "recorded by Timberhold 0.0.1"},
        {"no game version", edited([](auto& j) { j.erase("game"); }), "recorded by an older Timberhold"},
        {"an end hash that is no hash", edited([](auto& j) { j["endHash"] = 7; }), "replay.endHash"},
        {"a frame that is no object", edited([](auto& j) { j["frames"][3] = 7; }), "replay.frames[3]: expected an object"},
        {"a frame too long", edited([](auto& j) { j["frames"][0]["dt"] = 5; }), "replay.frames[0].dt"},
        {"a frame without length", edited([](auto& j) { j["frames"][2].erase("dt"); }), "replay.frames[2].dt"},
        {"a screen size that is no number", edited([](auto& j) { j["frames"][0]["size"] = {540, "x"}; }), "replay.frames[0].size"},
        {"no screen size to start", edited([](auto& j) { j["frames"][0].erase("size"); }), "replay.frames[0].size"},
        {"an unknown key", edited([](auto& j) { j["frames"][1]["keys"] = {"Bogus"}; }), "unknown key \"Bogus\""},
        {"an unknown entry", edited([](auto& j) { j["frames"][1]["teleport"] = 1; }), "replay.frames[1].teleport: unknown entry"},
        {"a joystick off its range", edited([](auto& j) { j["frames"][1]["joystick"] = {0, 9}; }), "replay.frames[1].joystick"},
        {"a store entry that is no number", edited([](auto& j) { j["store"]["Level"] = "x"; }), "replay.store.Level"},
        {"a seed that is no number", edited([](auto& j) { j["seed"] = -1; }), "replay.seed"},
    };
    std::string path = TempPath("damaged.replay.json");
    // Each text is tried twice from the same file: read directly, for the message in error, and
    // through the command line, which has to print that message to stderr and exit with
    // kExitBadInput.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.text);
        th::Replay replay;
        std::string error;
        EXPECT_FALSE(th::ReadReplay(path, &replay, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCommandLine({"--headless", "--replay", path, "--hash"}), th::kExitBadInput);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
    fs::remove(path);
}

}  // namespace
