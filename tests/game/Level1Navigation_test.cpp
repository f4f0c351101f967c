// Navigation on the shipped level: the mesh built at load, the roads walkable from the spawn
// points to the king tower, the blockers carved out.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/GameSession.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// Loads the whole level for each test and runs one frame, so the starts are done before the mesh
// is queried. The preferences go to a temporary file, declared before the session so that they
// outlive it.
class Level1NavigationTest : public testing::Test {
protected:
    void SetUp() override {
        th::SessionConfig config;
        config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
        config.prefsPath = prefs.Path();
        session = std::make_unique<th::GameSession>(config);
        std::string error;
        ASSERT_TRUE(session->Start(&error)) << error;
        session->Frame(kFrame);
    }
    th::Scene& Scene() { return session->GetScene(); }
    th::NavMesh& Nav() { return Scene().GetSystem<th::NavMesh>(); }
    // Distance over the ground alone: the height is left out, so a pivot above or below the mesh
    // does not count.
    static float Flat(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

    test::TempPrefs prefs;
    std::unique_ptr<th::GameSession> session;
};

TEST_F(Level1NavigationTest, EverySpawnPointHasAPathToTheKingTowerAndTheBlockersAreOffTheMesh) {
    ASSERT_TRUE(Nav().IsBuilt());
    th::NavMeshStats stats = Nav().Stats();
    EXPECT_GT(stats.polygons, 0);
    glm::vec3 king = Scene().FindByPath("/Level/KingTower")->Position();
    for (const char* spawn : {"/Level/Map/SpawnPoints/SpawnNorth", "/Level/Map/SpawnPoints/SpawnEast",
                              "/Level/Map/SpawnPoints/SpawnWest"}) {
        std::vector<glm::vec3> corners;
        // Starts as true, so a call that left it untouched would fail the check below.
        bool partial = true;
        // The goal lies 2.2 units north of the tower's centre, because the centre itself is carved
        // out of the mesh, as the blockers below confirm.
        ASSERT_TRUE(Nav().CalculatePath(Scene().FindByPath(spawn)->Position(), king + glm::vec3(0, 0, 2.2f), &corners, &partial))
            << spawn;
        EXPECT_FALSE(partial) << spawn;
    }
    // Inside the king tower, a build site, a tree and the bounds there is no mesh to stand on.
    for (const char* blocker : {"/Level/KingTower", "/Level/Sites/Site2", "/Level/Resources/Trees/TreeN1",
                                "/Level/Resources/Stones/StoneE1"}) {
        glm::vec3 onMesh;
        // The search radius is kept at 0.1 on purpose: a wide one could reach the walkable ground
        // beside the blocker and find a point there.
        EXPECT_FALSE(Nav().SamplePosition(Scene().FindByPath(blocker)->Position(), 0.1f, &onMesh)) << blocker;
    }
    glm::vec3 onMesh;
    EXPECT_FALSE(Nav().SamplePosition({27.5f, 0, 6}, 0.1f, &onMesh));  // the east bound
    // Shows that the same small radius does find the mesh on open road, so the failures above come
    // from the carving.
    EXPECT_TRUE(Nav().SamplePosition({0, 0, 15}, 0.1f, &onMesh));      // the north road
}

TEST_F(Level1NavigationTest, AnAgentWalksFromTheNorthGateToTheKingTower) {
    th::Entity* soldier = Scene().CreateEntity("Soldier");
    soldier->SetPosition(Scene().FindByPath("/Level/Map/SpawnPoints/SpawnNorth")->Position());
    auto* agent = soldier->AddComponent<th::NavMeshAgent>();
    agent->speed = 2.5f;
    agent->radius = 0.4f;
    glm::vec3 goal = {0, 0, 2.3f};
    agent->SetDestination(goal);
    // Read before a frame has run, so the path must already be planned when SetDestination
    // returns.
    float planned = agent->RemainingDistance();
    EXPECT_GT(planned, 28);
    EXPECT_LT(planned, 31);
    bool arrived = false;
    // At most 1200 frames, or 20 s. A path of 31 units at 2.5 units per second takes 12.4 s, which
    // leaves time for speeding up and for corners.
    for (int i = 0; i < 20 * 60 && !arrived; ++i) {
        session->Frame(kFrame);
        arrived = Flat(soldier->Position(), goal) < 0.3f;
    }
    EXPECT_TRUE(arrived) << soldier->Position().x << ", " << soldier->Position().z;
}

}  // namespace
