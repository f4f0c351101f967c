#include "app/Suspend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AutoplayBot.h"
#include "app/GameSession.h"
#include "app/Replay.h"
#include "defence/Arrow.h"
#include "economy/Coin.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "engine/core/Entity.h"
#include "engine/input/Input.h"
#include "engine/level/StateHash.h"
#include "engine/storage/Storage.h"
#include "game/DevKeys.h"
#include "game/GameManager.h"
#include "hud/PauseMenu.h"
#include "hud/SpawnTimer.h"
#include "player/PlayerController.h"

namespace {

namespace fs = std::filesystem;

std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / ("timberhold-suspend-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A wave played by the bot with the development keys: every build site raised (C), the wave
// called at once (M), the player hurt to death and respawned (keypad minus), the window's pause
// and back; recorded as the window records. Not whole: only the first six seconds.
th::Replay RecordWave(bool whole) {
    const bool dev = th::DevKeysEnabled();
    th::SetDevKeysEnabled(true);
    th::SessionConfig config;
    config.seed = 21;
    config.store = std::map<std::string, int, std::less<>>{};
    config.screenSize = {540, 960};
    th::GameSession session(config);
    std::string error;
    EXPECT_TRUE(session.Start(&error)) << error;
    th::ReplayRecorder recorder(session, true);
    th::Scene& scene = session.GetScene();
    th::Input& input = scene.GetSystem<th::Input>();
    th::AutoplayBot bot(scene);
    auto play = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            bot.Step();
            recorder.BeforeFrame(1.0f / 60);
            session.Frame(1.0f / 60);
        }
    };
    // Runs at the nearest living enemy, where the axe strikes by itself.
    auto chase = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            std::vector<th::EnemyController*> enemies;
            scene.FindComponents(enemies);
            th::PlayerController* player = th::PlayerController::Instance.Get();
            glm::vec2 axes(0);
            float nearest = 1e9f;
            for (th::EnemyController* enemy : enemies) {
                if (enemy->isDead || !player) continue;
                glm::vec3 to = enemy->GetEntity().Position() - player->GetEntity().Position();
                glm::vec2 flat(to.x, to.z);
                if (glm::length(flat) < nearest) {
                    nearest = glm::length(flat);
                    axes = nearest > 1 ? flat / nearest : glm::vec2(0);
                }
            }
            input.SetScriptedJoystick(axes);
            recorder.BeforeFrame(1.0f / 60);
            session.Frame(1.0f / 60);
        }
    };
    auto tap = [&](th::Key key) {
        input.FeedKeyDown(key);
        play(1.0 / 60);
        input.FeedKeyUp(key);
    };
    play(6);
    if (!whole) {
        th::SetDevKeysEnabled(dev);
        return recorder.Recording();
    }
    tap(th::Key::C);
    play(0.5);
    tap(th::Key::M);
    chase(12);
    for (int i = 0; i < 8 && !th::PlayerController::Instance->PlayerDead; ++i) {
        tap(th::Key::KeypadMinus);
        play(0.1);
    }
    play(4);
    th::PauseGame(scene);
    recorder.GamePaused();
    play(0.5);
    tap(th::Key::Escape);
    EXPECT_NE(scene.GetTime().timeScale, 0) << "Escape did not resume the game";
    play(13);  // long enough for every moment and the frames played after it
    th::SetDevKeysEnabled(dev);
    return recorder.Recording();
}

// A moment of the wave: the first frame at which `holds` is true, searched from the frame after
// the moment named `after` on (null: from the start).
struct Moment {
    const char* name;
    const char* after;
    std::function<bool(th::Scene&)> holds;
};

th::PlayerController* Player() {
    return th::PlayerController::Instance.Get();
}

template <class T>
bool Any(th::Scene& scene, const std::function<bool(T&)>& test) {
    std::vector<T*> all;
    scene.FindComponents(all, /*includeInactive=*/true);
    for (T* one : all)
        if (test(*one)) return true;
    return false;
}

const Moment kMoments[] = {
    {"mid-loading", nullptr,
     [](th::Scene& s) { return th::GameManager::Instance->IsLoading() && s.GetTime().unscaledTime > 1; }},
    {"the countdown", nullptr,
     [](th::Scene&) {
         return th::GameManager::Instance->IsPlaying() && th::SpawnTimer::instance->cdTimer > 0;
     }},
    {"mid-chop", nullptr, [](th::Scene&) { return Player()->gatherID >= 0; }},
    {"the wave's start", nullptr, [](th::Scene&) { return th::EnemyManager::instance->IsWaveActive(); }},
    {"mid-swing", nullptr, [](th::Scene&) { return Player()->timeReloadWeapon > 0.1f; }},
    {"mid-arrow", nullptr,
     [](th::Scene& s) {
         return Any<th::Arrow>(s, [](th::Arrow& a) { return a.GetEntity().ActiveInHierarchy(); });
     }},
    {"mid-ragdoll", nullptr,
     [](th::Scene& s) { return Any<th::EnemyController>(s, [](auto& e) { return e.isDead; }); }},
    {"coins lying", nullptr,
     [](th::Scene& s) {
         return Any<th::Coin>(s, [](th::Coin& c) { return c.GetEntity().ActiveInHierarchy(); });
     }},
    {"the countdown after the wave", "mid-ragdoll",
     [](th::Scene&) { return !th::EnemyManager::instance->IsWaveActive(); }},
    {"the player's ragdoll", nullptr,
     [](th::Scene&) { return Player()->PlayerDead && !Player()->teleportedToRespawn; }},
    {"the respawn wait", "the player's ragdoll", [](th::Scene&) { return Player()->teleportedToRespawn; }},
    {"back from the respawn", "the respawn wait", [](th::Scene&) { return !Player()->PlayerDead; }},
    {"paused", nullptr, [](th::Scene& s) { return s.GetTime().timeScale == 0; }},
};

size_t MomentIndex(const char* name) {
    for (size_t m = 0; m < std::size(kMoments); ++m)
        if (std::string_view(kMoments[m].name) == name) return m;
    ADD_FAILURE() << "no moment " << name;
    return 0;
}

constexpr int kPlayOnFrames = 90;  // played after each resume before the hashes are compared
// Each resume re-simulates the wave up to its moment; the sanitizer build (ten times slower)
// resumes every other moment.
#ifdef TH_SANITIZED
constexpr size_t kMomentStride = 2;
#else
constexpr size_t kMomentStride = 1;
#endif

class Suspend : public testing::Test {
  protected:
    // Recorded once per process, when a test first needs it (ctest runs each test alone).
    static const th::Replay& Wave() {
        static const th::Replay wave = RecordWave(/*whole=*/true);
        return wave;
    }
    // The wave's first seconds, for the tests that only need a short game.
    static const th::Replay& WaveStart() {
        static const th::Replay start = RecordWave(/*whole=*/false);
        return start;
    }
    void TearDown() override {
        th::SetDevKeysEnabled(false);
        th::Storage::Default().SetPath({});
        for (const std::string& path : cleanup_) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
    std::string Temp(const std::string& name) {
        cleanup_.push_back(TempPath(name));
        return cleanup_.back();
    }
    static std::unique_ptr<th::GameSession> StartReplaySession(const th::Replay& replay) {
        th::SetDevKeysEnabled(replay.dev);
        th::SessionConfig config;
        std::string error;
        EXPECT_TRUE(th::ReplaySessionConfig(replay, "", &config, &error)) << error;
        auto session = std::make_unique<th::GameSession>(config);
        EXPECT_TRUE(session->Start(&error)) << error;
        return session;
    }
    // The save of the wave's first `frames` frames, as the window writes it then.
    static th::SuspendSave SaveAt(const th::Replay& game, size_t frames, const std::string& hash) {
        th::SuspendSave save;
        save.replay = game;
        save.replay.frames.resize(frames);
        save.stateHash = hash;
        return save;
    }
    std::string WriteSave(const th::SuspendSave& save, const std::string& name) {
        std::string path = Temp(name), error;
        EXPECT_TRUE(th::WriteSuspend(path, save, &error)) << error;
        return path;
    }

    std::vector<std::string> cleanup_;
};

// The wave played once without a stop finds each moment and the state a little later; a game
// suspended at each moment (through the file) resumes and, played on with the same input,
// reaches that same state.
TEST_F(Suspend, AWaveSuspendedAtEachMomentResumesToTheSameHashAsPlayedThrough) {
    const th::Replay& wave = Wave();
    constexpr size_t kCount = std::size(kMoments);
    std::vector<int> at(kCount, -1);
    std::vector<std::string> hashAt(kCount), hashLater(kCount);
    {
        auto session = StartReplaySession(wave);
        for (size_t i = 0; i < wave.frames.size(); ++i) {
            std::string hash;
            bool started = th::GameManager::Instance && th::SpawnTimer::instance &&
                           th::EnemyManager::instance && Player();
            for (size_t m = 0; started && m < kCount; ++m) {
                int after = kMoments[m].after ? at[MomentIndex(kMoments[m].after)] : 0;
                if (at[m] >= 0 || after < 0 || (kMoments[m].after && after == static_cast<int>(i))) continue;
                if (!kMoments[m].holds(session->GetScene())) continue;
                at[m] = static_cast<int>(i);
                if (hash.empty()) hash = th::FormatStateHash(th::StateHash(session->GetScene()));
                hashAt[m] = hash;
            }
            for (size_t m = 0; m < kCount; ++m)
                if (at[m] >= 0 && static_cast<size_t>(at[m]) + kPlayOnFrames == i)
                    hashLater[m] = th::FormatStateHash(th::StateHash(session->GetScene()));
            th::PlayReplayFrame(wave.frames[i], *session);
        }
    }
    std::string path = Temp("suspended-game.json");
    for (size_t m = 0; m < kCount; m += kMomentStride) {
        SCOPED_TRACE(kMoments[m].name);
        ASSERT_GE(at[m], 0) << "the wave never reached this moment";
        ASSERT_LE(static_cast<size_t>(at[m]) + kPlayOnFrames, wave.frames.size() - 1);
        std::string error;
        ASSERT_TRUE(th::WriteSuspend(path, SaveAt(wave, static_cast<size_t>(at[m]), hashAt[m]), &error))
            << error;
        th::SuspendFound found = th::FindSuspended(path);
        ASSERT_TRUE(found.offer) << found.message;
        std::string message;
        int progressCalls = 0;
        auto session = th::ResumeGame(
            found.save, path, {},
            [&](size_t done, size_t total) {
                EXPECT_LE(done, total);
                ++progressCalls;
                return true;
            },
            &message);
        ASSERT_NE(session, nullptr) << message;
        EXPECT_GE(progressCalls, 1);
        for (int i = 0; i < kPlayOnFrames; ++i)
            th::PlayReplayFrame(wave.frames[static_cast<size_t>(at[m] + i)], *session);
        EXPECT_EQ(th::FormatStateHash(th::StateHash(session->GetScene())), hashLater[m]);
    }
}

// A resumed game records on from where the save stopped: suspended again later and resumed,
// it is still the game played through.
TEST_F(Suspend, AResumedGameSuspendedAgainResumesToTheSameHash) {
    const th::Replay& wave = Wave();
    const size_t first = 500, second = 950;
    std::string hashFirst, hashSecond;
    {
        auto session = StartReplaySession(wave);
        for (size_t i = 0; i < second; ++i) {
            if (i == first) hashFirst = th::FormatStateHash(th::StateHash(session->GetScene()));
            th::PlayReplayFrame(wave.frames[i], *session);
        }
        hashSecond = th::FormatStateHash(th::StateHash(session->GetScene()));
    }
    std::string path = WriteSave(SaveAt(wave, first, hashFirst), "twice.json"), message;
    auto session = th::ResumeGame(th::FindSuspended(path).save, path, {}, nullptr, &message);
    ASSERT_NE(session, nullptr) << message;
    th::ReplayRecorder recorder(*session, th::FindSuspended(path).save.replay);
    for (size_t i = first; i < second; ++i) {
        const th::ReplayFrame& frame = wave.frames[i];
        session->GetScene().GetSystem<th::Input>().SetFeed(frame.feed);
        if (frame.pauseGame) {
            th::PauseGame(session->GetScene());
            recorder.GamePaused();
        }
        recorder.BeforeFrame(frame.dt);
        session->Frame(frame.dt);
    }
    th::SuspendSave again = th::SuspendNow(recorder, session->GetScene());
    EXPECT_EQ(again.stateHash, hashSecond);
    session.reset();
    path = WriteSave(again, "again.json");
    session = th::ResumeGame(th::FindSuspended(path).save, path, {}, nullptr, &message);
    ASSERT_NE(session, nullptr) << message;
    EXPECT_EQ(th::FormatStateHash(th::StateHash(session->GetScene())), hashSecond);
}

// Whatever is wrong with a save, it is set aside (never deleted, never half loaded) with a
// message, the game starts fresh, and the store's file keeps every entry it had.
TEST_F(Suspend, ADamagedOrForeignSaveIsSetAsideWithAMessageAndTheStoreKeepsItsProgress) {
    th::SuspendSave save = SaveAt(WaveStart(), 240, "0000000000000000");
    {
        auto session = StartReplaySession(save.replay);
        th::PlayReplay(save.replay, *session);
        save.stateHash = th::FormatStateHash(th::StateHash(session->GetScene()));
    }
    const nlohmann::json good = th::SuspendToJson(save);
    const std::string text = good.dump();
    auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json j = good;
        edit(j);
        return j.dump();
    };
    std::string level = Temp("edited-level.json");
    WriteText(level, ReadText(save.replay.level) + " ");
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // shown; empty: the save reads and is refused when resumed
        const char* resumeMessage;
    };
    const Case cases[] = {
        {"truncated", text.substr(0, text.size() * 2 / 3), "damaged save", ""},
        {"empty", "", "damaged save", ""},
        {"not a save", "{\"format\": \"timberhold-replay\"}", "not a suspended Timberhold game", ""},
        {"another format version", edited([](auto& j) { j["version"] = 99; }), "format 99", ""},
        {"a frame count that does not match", edited([](auto& j) { j["frames"] = 17; }),
         "suspend.replay.frames", ""},
        {"a damaged frame", edited([](auto& j) { j["replay"]["frames"][5]["dt"] = "x"; }),
         "suspend.replay.frames[5].dt", ""},
        {"a hash that is none", edited([](auto& j) { j["stateHash"] = "zz"; }), "suspend.stateHash", ""},
        {"another build (the state differs)", edited([](auto& j) { j["stateHash"] = "0123456789abcdef"; }),
         "", "saved by another build"},
        {"an input changed on the way", edited([](auto& j) {
             j["replay"]["frames"][100]["joystick"] = {1, 0};
         }),
         "", "saved by another build"},
        {"its level changed since", edited([&](auto& j) { j["replay"]["level"] = level; }), "",
         "another level"},
    };
    std::string prefs = Temp("prefs.json");
    WriteText(prefs, "{\"Level\": 3, \"MusicVolume\": 40}\n");
    std::string path = Temp("suspended-game.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.text);
        th::SuspendFound found = th::FindSuspended(path);
        std::string message = found.message;
        if (found.offer) {
            th::SessionConfig base;
            base.prefsPath = prefs;
            EXPECT_EQ(th::ResumeGame(found.save, path, base, nullptr, &message), nullptr);
        }
        EXPECT_EQ(found.offer, *c.message == 0);
        EXPECT_NE(message.find(*c.message ? c.message : c.resumeMessage), std::string::npos) << message;
        EXPECT_NE(message.find("cannot be resumed"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(path)) << "the save is still offered";
        ASSERT_TRUE(fs::exists(path + ".refused"));
        EXPECT_EQ(ReadText(path + ".refused"), c.text) << "the save was not kept as it was";
        EXPECT_NE(message.find(path + ".refused"), std::string::npos) << message;
        fs::remove(path + ".refused");
        EXPECT_EQ(ReadText(prefs), "{\"Level\": 3, \"MusicVolume\": 40}\n");
    }
    // A second refused save does not replace the first one kept.
    WriteText(path, "first");
    WriteText(path + ".refused", "kept");
    EXPECT_NE(th::FindSuspended(path).message.find(path + ".refused.2"), std::string::npos);
    EXPECT_EQ(ReadText(path + ".refused"), "kept");
    Temp("suspended-game.json.refused");
    Temp("suspended-game.json.refused.2");

    // Nothing there: nothing offered, nothing said.
    th::SuspendFound none = th::FindSuspended(Temp("none.json"));
    EXPECT_FALSE(none.offer);
    EXPECT_TRUE(none.message.empty());
}

// Resumed, the game writes to the player's store file again, which kept everything: the values
// the game wrote after the suspended session started win over the save's start.
TEST_F(Suspend, AResumedGameWritesToTheStoreFileAgain) {
    std::string prefs = Temp("resume-prefs.json");
    WriteText(prefs, "{\"Level\": 4}\n");
    th::SuspendSave save = SaveAt(WaveStart(), 200, "");
    {
        auto session = StartReplaySession(save.replay);
        th::PlayReplay(save.replay, *session);
        save.stateHash = th::FormatStateHash(th::StateHash(session->GetScene()));
    }
    std::string path = WriteSave(save, "store.json"), message;
    th::SessionConfig base;
    base.prefsPath = prefs;
    auto session = th::ResumeGame(th::FindSuspended(path).save, path, base, nullptr, &message);
    ASSERT_NE(session, nullptr) << message;
    EXPECT_EQ(th::Storage::Default().Path(), prefs);
    EXPECT_EQ(th::Storage::Default().GetInt("Level", 0), 4);
    th::Storage::Default().SetInt("Coins", 9);
    EXPECT_NE(ReadText(prefs).find("\"Coins\": 9"), std::string::npos);
    EXPECT_NE(ReadText(prefs).find("\"Level\": 4"), std::string::npos);
}

// Taking the hash only looks: a game hashed every few frames plays on exactly as one never
// hashed (it once brought the physics' waiting changes in early, reordering the world).
TEST_F(Suspend, TakingTheStateHashLeavesTheGameAsItWas) {
    const th::Replay& wave = Wave();
    auto play = [&](size_t hashEvery) {
        auto session = StartReplaySession(wave);
        for (size_t i = 0; i < wave.frames.size(); ++i) {
            if (hashEvery && i % hashEvery == 0) th::StateHash(session->GetScene());
            th::PlayReplayFrame(wave.frames[i], *session);
        }
        return th::FormatStateHash(th::StateHash(session->GetScene()));
    };
    EXPECT_EQ(play(0), play(97));
}

// What the window does with the save: written when put away (before its pause, so that a pause
// of the same event batch is in the save), resumed to the game as it was then, and dropped at
// the level's end.
TEST_F(Suspend, TheWindowsKeeperSavesBeforeItsPauseAndDropsTheSaveAtTheLevelsEnd) {
    struct Case {
        const char* name;
        bool lookedAwayFirst;  // focus lost in the same event batch as the put-away
    };
    for (const Case& c : {Case{"put away", false}, Case{"focus lost, then put away", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Temp("kept.json"), copy = Temp("kept-copy.json");
        std::string hash, error;
        {
            // One session at a time, as in the window (the game's singletons are per process).
            th::SetDevKeysEnabled(true);
            th::SessionConfig config;
            config.seed = 9;
            config.store = std::map<std::string, int, std::less<>>{};
            th::GameSession session(config);
            ASSERT_TRUE(session.Start(&error)) << error;
            th::ReplayRecorder recorder(session, true);
            th::SuspendKeeper keeper(path, session, recorder, false);
            th::AutoplayBot bot(session.GetScene());
            auto play = [&](int frames) {
                for (int i = 0; i < frames; ++i) {
                    bot.Step();
                    recorder.BeforeFrame(1.0f / 60);
                    session.Frame(1.0f / 60);
                    keeper.AfterFrame();
                }
            };
            play(60);
            ASSERT_FALSE(keeper.GameInProgress()) << "the loading cover is still up";
            ASSERT_TRUE(keeper.Save(&error));
            EXPECT_FALSE(fs::exists(path)) << "a game on its loading cover was saved";
            play(240);
            ASSERT_TRUE(keeper.GameInProgress());
            if (c.lookedAwayFirst) keeper.LookAway();
            ASSERT_TRUE(keeper.PutAway(&error)) << error;
            EXPECT_EQ(session.GetScene().GetTime().timeScale, 0) << "put away, the game did not pause";
            hash = th::FormatStateHash(th::StateHash(session.GetScene()));
            ASSERT_TRUE(fs::exists(path));
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing);

            th::Input& input = session.GetScene().GetSystem<th::Input>();
            input.FeedKeyDown(th::Key::W);  // the development key that completes the level
            play(2);
            input.FeedKeyUp(th::Key::W);
            play(1);
            EXPECT_FALSE(keeper.GameInProgress());
            EXPECT_FALSE(fs::exists(path)) << "the save outlived the level";
        }
        th::SuspendFound found = th::FindSuspended(copy);
        ASSERT_TRUE(found.offer) << found.message;
        EXPECT_EQ(found.save.pauseAfter, c.lookedAwayFirst);
        std::string message;
        auto resumed = th::ResumeGame(found.save, copy, {}, nullptr, &message);
        ASSERT_NE(resumed, nullptr) << message;
        // The window pauses a resumed game; with that pause it is the game put away.
        th::PauseGame(resumed->GetScene());
        EXPECT_EQ(th::FormatStateHash(th::StateHash(resumed->GetScene())), hash);
    }
}

}  // namespace
