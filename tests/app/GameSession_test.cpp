/*
 * Checks that a session carries its config into the game: Start loads the level and applies the
 * override settings, a scene reload applies them again, a bad override fails the start, and the
 * seed decides the random draws. Each test builds its own session from FixtureConfig, changing at
 * most one setting.
 */
#include "app/GameSession.h"

#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/level/FixtureComponents.h"
#include "engine/level/LevelLoader.h"
#include "engine/storage/Storage.h"

namespace th {
namespace {

SessionConfig FixtureConfig() {
    SessionConfig config;
    config.levelPath = std::string(TH_TEST_DATA_DIR) + "/levels/fixture/levels/fixture.json";
    // The process id keeps test processes running at the same time off one file. Within a process
    // the path stays the same, which the comparison with Storage relies on.
    config.prefsPath = (std::filesystem::path(testing::TempDir()) / ("th_session_prefs" + std::to_string(::getpid()) + ".json")).string();
    config.settings = {{"speed", 3}};
    config.settingsType = "FixtureMover";
    config.seed = 11;
    return config;
}

TEST(GameSession, ARestartLoadsTheLevelAfreshWithTheSameSettings) {
    GameSession session(FixtureConfig());
    std::string error;
    ASSERT_TRUE(session.Start(&error)) << error;
    EXPECT_EQ(Storage::Default().Path(), FixtureConfig().prefsPath);
    Scene& scene = session.GetScene();
    auto* mover = scene.FindByPath("/Level/Walker")->GetComponent<fixture::FixtureMover>();
    EXPECT_EQ(mover->speed, 3);
    ASSERT_TRUE(SetFields(*mover, {{"speed", 9}}, &error)) << error;
    // A Ref tests false once its component is destroyed, while the raw pointer would dangle after
    // the reload.
    Ref<fixture::FixtureMover> before = mover;

    scene.LoadScene(0);
    session.Frame(1.0f / 60);
    EXPECT_FALSE(before) << "the old level is gone";
    auto* fresh = scene.FindByPath("/Level/Walker")->GetComponent<fixture::FixtureMover>();
    EXPECT_EQ(fresh->speed, 3);
    EXPECT_EQ(scene.RootCount(), 1u);
    EXPECT_NE(scene.FindTemplate("Tree"), nullptr);
    EXPECT_TRUE(session.LoadError().empty());
}

TEST(GameSession, ABadLevelFailsTheStartWithTheLoadersMessage) {
    SessionConfig config = FixtureConfig();
    // Misspelt on purpose, to get the suggestion in the message.
    config.settings = {{"sped", 3}};
    GameSession session(config);
    std::string error;
    EXPECT_FALSE(session.Start(&error));
    EXPECT_EQ(error, "override: /Level/Walker: FixtureMover: unknown field \"sped\" (did you mean \"speed\"?)");
    EXPECT_EQ(session.GetScene().RootCount(), 0u);
}

TEST(GameSession, TheSeedStartsTheRandomGenerator) {
    auto firstDraws = [](uint64_t seed) {
        SessionConfig config = FixtureConfig();
        config.seed = seed;
        GameSession session(config);
        std::vector<float> draws;
        // Drawn without calling Start, so the seed has to take effect in the constructor.
        for (int i = 0; i < 4; ++i) draws.push_back(session.GetScene().GetRandom().Value());
        return draws;
    };
    EXPECT_EQ(firstDraws(11), firstDraws(11));
    EXPECT_NE(firstDraws(11), firstDraws(12));
}

}  // namespace
}  // namespace th
