/*
 * Plays real game sessions with the autoplay bot and checks what comes of them: a tower raised in
 * a five-minute run, and fighting or fleeing beside an enemy according to hit points. The
 * encounter test arranges the scene by hand, then alternates the bot's Step with the session's
 * Frame, so that each decision takes effect in the frame after it. The style test only parses text
 * and needs no session.
 */
#include <filesystem>
#include <string>

#include <unistd.h>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/AutoplayBot.h"
#include "app/BotDecisions.h"
#include "app/GameSession.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "engine/storage/Storage.h"
#include "player/PlayerController.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// Distance on the ground plane; a difference in height does not count.
float Flat(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

TEST(AutoplayBot, RaisesATowerWithinFiveMinutesOnTheFirstLevelThroughTheJoystickAlone) {
    // The process id keeps test processes that run at the same time off each other's file.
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

// The shipped level with the first enemy of a wave released and the player put beside it with
// the given share of its hit points; the bot then plays on for a few seconds.
struct EnemyBeside {
    float health;                   // share of the player's hit points
    th::AutoplayBot::Goal expected;
    bool closesIn;                  // it walks into the enemy (else away from it)
};

class BotMeetsAnEnemy : public testing::TestWithParam<EnemyBeside> {};

TEST_P(BotMeetsAnEnemy, FightsWhenHealthyAndRunsWhenLow) {
    const EnemyBeside& c = GetParam();
    test::TempPrefs prefs;
    th::SessionConfig config;
    config.prefsPath = prefs.Path();
    config.settings["SkipLoading"] = true;
    th::GameSession session(config);
    std::string error;
    ASSERT_TRUE(session.Start(&error)) << error;
    for (int i = 0; i < 30; ++i) session.Frame(kFrame);
    th::EnemyManager::instance->StartSpawn();
    session.Frame(kFrame);
    // The enemy is taken from the front of this list, so an empty one must end the test here.
    ASSERT_FALSE(th::EnemyManager::instance->enemies.empty());
    th::EnemyController& enemy = *th::EnemyManager::instance->enemies.front();
    th::PlayerController& player = *th::PlayerController::Instance;
    glm::vec3 at = enemy.GetEntity().Position();
    // Two units to the side of the enemy, at the player's own height. The distance limits at the
    // end are measured against this start.
    player.GetEntity().SetPosition({at.x + 2, player.GetEntity().Position().y, at.z});
    player.myCurrentHP = static_cast<int>(c.health * static_cast<float>(player.myMaxHP));
    // Kept from before the bot acts, to tell afterwards whether a blow landed.
    const int enemyHealth = enemy.enemyParams.health;

    th::AutoplayBot bot(session.GetScene());
    float closest = 1e9f, farthest = 0;
    for (int i = 0; i < 3 * 60; ++i) {
        bot.Step();
        session.Frame(kFrame);
        float d = Flat(player.GetEntity().Position(), enemy.GetEntity().Position());
        closest = std::min(closest, d), farthest = std::max(farthest, d);
        // The goal is read once, about half a second into the three, when the bot has had time to
        // choose and the encounter is still under way.
        if (i == 30) {
            EXPECT_EQ(bot.CurrentGoal(), c.expected) << bot.ProgressLine();
        }
    }
    if (c.closesIn) {
        // Starting from 2 units, a distance below 1.5 means that the player approached, and one
        // above 6 in the other branch that it really ran.
        EXPECT_LT(closest, 1.5f);
        EXPECT_LT(enemy.enemyParams.health, enemyHealth) << "the axe never struck";
    } else {
        EXPECT_GT(farthest, 6.0f) << "it stayed by the enemy";
        EXPECT_EQ(enemy.enemyParams.health, enemyHealth) << "it fought at low hit points";
    }
}

INSTANTIATE_TEST_SUITE_P(Level1, BotMeetsAnEnemy,
                         testing::Values(EnemyBeside{1.0f, th::AutoplayBot::Goal::Fight, true},
                                         EnemyBeside{0.25f, th::AutoplayBot::Goal::Flee, false}));

TEST(BotStyle, ReadsTheSwitchesItKnowsAndNamesAnUnknownOne) {
    th::BotStyle style;
    std::string error;
    // The doubled comma leaves an empty item, which is skipped and not refused.
    ASSERT_TRUE(th::BotStyle::Parse("no-walls,,no-upgrades", &style, &error)) << error;
    EXPECT_FALSE(style.walls);
    EXPECT_FALSE(style.upgrades);
    EXPECT_TRUE(style.repairs && style.fights);
    EXPECT_FALSE(th::BotStyle::Parse("no-walls,no-towers", &style, &error));
    EXPECT_NE(error.find("no-towers"), std::string::npos) << error;
    EXPECT_FALSE(style.walls) << "a refused text leaves the style as it was";
}

}  // namespace
