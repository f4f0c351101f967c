#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/AutoplayBot.h"
#include "app/GameSession.h"
#include "engine/storage/Storage.h"

namespace {

TEST(AutoplayBot, RaisesATowerWithinFiveMinutesOnTheFirstLevelThroughTheJoystickAlone) {
    std::string prefs =
        (std::filesystem::temp_directory_path() / ("timberhold-bot-" + std::to_string(::getpid()) + ".json")).string();
    th::SessionConfig config;
    config.seed = 3;
    config.prefsPath = prefs;
    th::GameSession session(config);
    std::string error;
    ASSERT_TRUE(session.Start(&error)) << error;
    th::BotRun run = th::PlayBot(session, 5 * 60);
    EXPECT_GE(run.towers, 1) << run.summary;
    std::filesystem::remove(prefs);
}

}  // namespace
