// The peak wave's set-up pieces that can be checked without playing the whole wave: where its
// extra build sites stand on the first level, how its crowd is kept on the roads, and the store
// it plays with.
#include "app/PeakWave.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "enemies/EnemySpawn.h"
#include "enemies/Road.h"
#include "engine/core/Random.h"
#include "engine/nav/NavMesh.h"
#include "game/Settings.h"
#include "hud/FirstHints.h"
#include "support/GameScene.h"

namespace th {
namespace {

constexpr float kFrame = 1.0f / 60;

glm::vec2 Flat(glm::vec3 p) { return {p.x, p.z}; }

float DistanceToSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
    const glm::vec2 d = b - a;
    const float t = glm::clamp(glm::dot(p - a, d) / glm::dot(d, d), 0.0f, 1.0f);
    return glm::distance(p, a + d * t);
}

std::unique_ptr<GameSession> OpenLevel1() {
    SessionConfig config;
    config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
    config.settings["SkipLoading"] = true;
    config.settings["CheatMode"] = true;
    auto session = std::make_unique<GameSession>(config);
    std::string error;
    EXPECT_TRUE(session->Start(&error)) << error;
    return session;
}

class PeakSitesTest : public testing::Test {
protected:
    static std::unique_ptr<GameSession> Open() { return OpenLevel1(); }
    void SetUp() override {
        session = Open();
        Scene& scene = session->GetScene();
        scene.FindComponents(levelSites);
        added = AddRoadSites(scene, PeakWave::kExtraSites);
        session->Frame(kFrame);  // the level starts
        std::vector<TowerBuildSite*> all;
        scene.FindComponents(all);
        for (TowerBuildSite* site : all)
            if (std::find(levelSites.begin(), levelSites.end(), site) == levelSites.end()) extra.push_back(site);
        // The roads as walked: spawn point, then the road's points.
        std::vector<EnemySpawn*> spawns;
        scene.FindComponents(spawns, true);
        for (EnemySpawn* spawn : spawns) {
            glm::vec2 from = Flat(spawn->spawnPos[0]->Position());
            for (const Ref<Entity>& point : spawn->road->points) {
                roads.push_back({from, Flat(point->Position())});
                from = roads.back().second;
            }
        }
    }
    float ToRoads(glm::vec2 p) const {
        float nearest = 1e9f;
        for (const auto& [a, b] : roads) nearest = std::min(nearest, DistanceToSegment(p, a, b));
        return nearest;
    }

    test::TempPrefs prefs;
    std::unique_ptr<GameSession> session;
    std::vector<TowerBuildSite*> levelSites, extra;
    std::vector<std::pair<glm::vec2, glm::vec2>> roads;
    int added = 0;
};

TEST_F(PeakSitesTest, TheExtraSitesStandBesideTheRoadsApartFromEverything) {
    ASSERT_EQ(levelSites.size(), 8u);
    ASSERT_EQ(added, PeakWave::kExtraSites);
    ASSERT_EQ(extra.size(), static_cast<size_t>(PeakWave::kExtraSites));
    const float range = Settings::Instance->TowerAttackRange;
    std::vector<Resource*> nodes;
    session->GetScene().FindComponents(nodes);
    std::vector<TowerBuildSite*> all = levelSites;
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<glm::vec2> placed;
    for (TowerBuildSite* site : extra) {
        const glm::vec2 p = Flat(site->GetEntity().Position());
        placed.push_back(p);
        SCOPED_TRACE(site->GetEntity().Path() + " at " + std::to_string(p.x) + ", " + std::to_string(p.y));
        // Off the road (2.4 wide, the tower's plinth 2.8 across), its radar over it.
        EXPECT_GE(ToRoads(p), 1.2f + 1.4f);
        EXPECT_LE(ToRoads(p), range - 1.0f);
        for (TowerBuildSite* other : all) {
            if (other != site) {
                EXPECT_GE(glm::distance(p, Flat(other->GetEntity().Position())), 3.9f);  // plinths 2.8 across, room between
            }
        }
        for (Resource* node : nodes) EXPECT_GE(glm::distance(p, Flat(node->GetEntity().Position())), 2.0f);
        // One wall a site at most, to the next along the road.
        EXPECT_FALSE(site->myConnectedSitePrev);
    }
    // On walkable ground, the plinth's rim too: the level's mesh without them (the sites carve
    // it as the level's own do; one game at a time, its managers are the process's).
    session.reset();
    std::unique_ptr<GameSession> bare = Open();
    bare->Frame(kFrame);
    const NavMesh& nav = bare->GetScene().GetSystem<NavMesh>();
    ASSERT_TRUE(nav.IsBuilt());
    for (glm::vec2 p : placed) {
        for (glm::vec2 d : {glm::vec2(0), glm::vec2(1.4f, 0), glm::vec2(-1.4f, 0), glm::vec2(0, 1.4f), glm::vec2(0, -1.4f)}) {
            glm::vec3 on;
            EXPECT_TRUE(nav.SamplePosition(glm::vec3(p.x + d.x, 0, p.y + d.y), 0.5f, &on) &&
                        glm::distance(Flat(on), p + d) < 0.05f)
                << "at " << p.x + d.x << ", " << p.y + d.y;
        }
    }
}

TEST_F(PeakSitesTest, TheRaisedTowersAreWalledAlongTheRoadsNeverAcrossThem) {
    int links = 0;
    for (TowerBuildSite* site : extra) links += site->myConnectedSiteNext ? 1 : 0;
    for (int i = 0; i < 300; ++i) session->Frame(kFrame);  // the towers rise, the walls follow
    std::vector<Tower*> towers;
    session->GetScene().FindComponents(towers);
    int standing = 0;
    for (Tower* tower : towers) standing += tower->WasBuild ? 1 : 0;
    EXPECT_EQ(standing, 8 + PeakWave::kExtraSites);

    std::vector<GhostWall*> walls;
    session->GetScene().FindComponents(walls);
    EXPECT_EQ(static_cast<int>(walls.size()), 8 + links);
    EXPECT_GE(links, PeakWave::kExtraSites / 2) << "most of the extra towers are walled to a neighbour";
    for (GhostWall* wall : walls) {
        // From the neighbour's tower (myDir) through the wall's middle to its other tower.
        const glm::vec2 middle = Flat(wall->GetEntity().Position()), end = Flat(wall->myDir);
        const glm::vec2 start = 2.0f * middle - end;
        if (glm::distance(middle, glm::vec2(0)) < 8) continue;  // the level's own ring closes the roads
        for (float t = 0; t <= 1; t += 0.05f) EXPECT_GT(ToRoads(glm::mix(start, end, t)), 1.2f) << wall->GetEntity().Path();
    }
}

// A small crowd of the peak on level 1's roads, set up.
class PeakCrowdTest : public testing::Test {
protected:
    void SetUp() override {
        session = OpenLevel1();
        FillRoads(session->GetScene(), random, kCrowd);
        session->Frame(kFrame);
    }
    std::vector<EnemyController*> Crowd() const {
        std::vector<EnemyController*> crowd;
        for (const Ref<EnemyController>& enemy : EnemyManager::instance->enemies)
            if (enemy) crowd.push_back(enemy.Get());
        return crowd;
    }
    static int Armed(const std::vector<EnemyController*>& crowd) {
        return static_cast<int>(std::count_if(crowd.begin(), crowd.end(), [](const EnemyController* enemy) {
            return enemy->enemyParams.armedType != EnemyParams::ArmedType::No;
        }));
    }
    static const EnemySpawn& SpawnOf(const EnemyController& enemy) {
        std::vector<EnemySpawn*> spawns;
        enemy.GetScene().FindComponents(spawns);
        return **std::find_if(spawns.begin(), spawns.end(), [&](const EnemySpawn* s) { return s->spawnId == enemy.spawnId; });
    }
    // Ground distance from the enemy to the road it walks, from its spawn point on.
    static float ToOwnRoad(const EnemyController& enemy) {
        const EnemySpawn& spawn = SpawnOf(enemy);
        glm::vec2 from = Flat(spawn.spawnPos[0]->Position());
        float nearest = 1e9f;
        for (const Ref<Entity>& point : spawn.road->points) {
            nearest = std::min(nearest, DistanceToSegment(Flat(enemy.GetEntity().Position()), from, Flat(point->Position())));
            from = Flat(point->Position());
        }
        return nearest;
    }

    static constexpr int kCrowd = 12;
    test::TempPrefs prefs;
    std::unique_ptr<GameSession> session;
    Random random{3};
};

TEST_F(PeakCrowdTest, BothKindsAreFilledInAlikeWhicheverFell) {
    std::vector<EnemyController*> crowd = Crowd();
    ASSERT_EQ(crowd.size(), static_cast<size_t>(kCrowd));
    EXPECT_EQ(Armed(crowd), kCrowd / 2);
    // Three of one kind go: their places are filled with that kind.
    int gone = 0;
    for (EnemyController* enemy : crowd)
        if (enemy->enemyParams.armedType != EnemyParams::ArmedType::No && gone < 3) {
            session->GetScene().Destroy(&enemy->GetEntity());
            ++gone;
        }
    session->Frame(kFrame);
    FillRoads(session->GetScene(), random, kCrowd);
    session->Frame(kFrame);
    crowd = Crowd();
    ASSERT_EQ(crowd.size(), static_cast<size_t>(kCrowd));
    EXPECT_EQ(Armed(crowd), kCrowd / 2);
}

// Enemies held off their road (waiting at the ring, striking) go back onto it as new ones, in
// time, and those crowding a tower at once; walking ones are left alone.
TEST_F(PeakCrowdTest, EnemiesHeldOffTheirRoadGoBackOntoItAsNewOnes) {
    struct Case {
        const char* name;
        bool atRing, striking, oneTower;  // oneTower: all strike the same tower
        size_t held;                      // enemies of the case, the others walk
        float since;                      // seconds of play since the last call
        size_t kept;                      // of the held, those left where they are
    };
    const Case cases[] = {
        {"waiting at the ring", true, false, false, 4, 1000, 0},
        {"striking", false, true, false, 4, 1000, 0},
        {"walking", false, false, false, 4, 1000, 4},
        {"six at one tower, no time since", false, true, true, 6, 0, 4},
        {"waiting, no time since", true, false, false, 4, 0, 4},
    };
    const glm::vec3 king = EnemyManager::instance->GetTarget();
    Tower* tower = session->GetScene().FindComponent<Tower>();
    ASSERT_NE(tower, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EnemyController*> crowd = Crowd();
        ASSERT_GE(crowd.size(), c.held);
        struct Was {
            glm::vec3 at;
            int next;
        };
        std::vector<Was> was;
        for (size_t i = 0; i < crowd.size(); ++i) {
            EnemyController& enemy = *crowd[i];
            const bool held = i < c.held;
            enemy.curRoadPoint = 0;
            if (held && c.atRing) {
                enemy.agent->Warp(king + glm::vec3(-2.0f * i, 0, 9));
                enemy.curRoadPoint = static_cast<int>(enemy.roadPoints.size());
            }
            enemy.isAttackTarget = held && c.striking;
            enemy.towerTarget = held && c.oneTower ? tower : nullptr;
            enemy.enemyParams.health = 5;
            was.push_back({enemy.GetEntity().Position(), enemy.curRoadPoint});
        }
        KeepOnRoads(session->GetScene(), random, c.since);

        size_t kept = 0;
        std::vector<EnemyController*> putBack;
        for (size_t i = 0; i < crowd.size(); ++i) {
            EnemyController& enemy = *crowd[i];
            const bool left = enemy.GetEntity().Position() == was[i].at;
            if (i >= c.held) {
                EXPECT_TRUE(left) << "a walking enemy was moved";
            }
            if (!left) putBack.push_back(&enemy);
            if (left) {
                EXPECT_EQ(enemy.curRoadPoint, was[i].next);
                EXPECT_EQ(enemy.enemyParams.health, 5);
                kept += i < c.held ? 1 : 0;
                continue;
            }
            EXPECT_FALSE(enemy.isAttackTarget);
            EXPECT_EQ(enemy.enemyParams.health, enemy.maxHealth);
            EXPECT_LT(ToOwnRoad(enemy), 2.5f);
            EXPECT_GE(enemy.curRoadPoint, 0);
            EXPECT_LT(enemy.curRoadPoint, static_cast<int>(enemy.roadPoints.size()));
            if (c.atRing) {
                // Where new enemies come: near its spawn point, walking to the road's first point.
                EXPECT_EQ(enemy.curRoadPoint, 0);
                const EnemySpawn& spawn = SpawnOf(enemy);
                EXPECT_LT(glm::distance(Flat(enemy.GetEntity().Position()), Flat(spawn.spawnPos[0]->Position())), 3 + 2.2f);
            }
        }
        EXPECT_EQ(kept, c.kept);
        if (putBack.empty()) continue;
        // Those put back walk on from there, each to the way point after its place.
        session->Frame(kFrame);
        for (EnemyController* enemy : putBack)
            EXPECT_EQ(enemy->agent->Destination(), enemy->roadPoints[enemy->curRoadPoint]->Position());
    }
}

// The peak plays with the player's stored options but never shows first-time hints, and never
// writes the player's file.
TEST(PeakStore, ThePlayersStoreIsReadWithTheHintsDoneAndNeverWritten) {
    struct Case {
        const char* name;
        const char* file;  // null: no file
        std::map<std::string, int, std::less<>> expected;
    };
    const int done = FirstHints::kAllDone;
    const Case cases[] = {
        {"kept", R"({"Level": 3, "FpsOverlay": 1, "HintsDone": 1})", {{"Level", 3}, {"FpsOverlay", 1}, {"HintsDone", done}}},
        {"corrupt", "{\"Level\": 3,", {{"HintsDone", done}}},
        {"missing", nullptr, {{"HintsDone", done}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempPrefs prefs;
        if (c.file) std::ofstream(prefs.Path()) << c.file;
        SessionConfig config;
        config.prefsPath = prefs.Path();
        EXPECT_EQ(PeakWave::Store(config), c.expected);
        if (c.file) {
            std::ifstream in(prefs.Path());
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), c.file);
        } else {
            EXPECT_FALSE(std::filesystem::exists(prefs.Path()));
        }
    }
    SessionConfig replay;
    replay.store = std::map<std::string, int, std::less<>>{{"Level", 2}};
    EXPECT_EQ(PeakWave::Store(replay), (std::map<std::string, int, std::less<>>{{"Level", 2}, {"HintsDone", done}}));
}

}  // namespace
}  // namespace th
