#include <cmath>
#include <functional>

#include <glm/geometric.hpp>

#include "engine/level/StateDump.h"
#include "engine/nav/NavFixture.h"

namespace th::test {
namespace {

// The path from (-5, -5) round the wall's east end to (-5, 5): the wall ends at x = 6 and is
// 1 m thick, widened by the agent radius 0.5 on every side.
const float kAroundTheWall = 2 * glm::length(glm::vec2(6.5f + 5, 5 - 1)) + 2;

struct AgentCase {
    const char* name;
    glm::vec3 start, destination;
    std::function<void(NavTest&, NavMeshAgent&)> check;
};

const AgentCase kAgentCases[] = {
    {"reaches the destination within the stopping distance", {-5, 0, -5}, {5, 0, -5},
     [](NavTest& t, NavMeshAgent& a) {
         a.stoppingDistance = 1.5f;
         t.Run(6);
         float left = NavTest::Flat(a.GetEntity().Position() - glm::vec3(5, 0, -5));
         EXPECT_LE(left, 1.6f);
         EXPECT_GE(left, 0.8f);  // it stopped short rather than walking onto the point
         EXPECT_LT(glm::length(a.Velocity()), 0.05f);
         EXPECT_NEAR(a.GetEntity().Position().y, 0, 0.15f);  // on the ground
     }},
    {"measures the remaining path round the corner in the frame it was set", {-5, 0, -5}, {-5, 0, 5},
     [](NavTest& t, NavMeshAgent& a) {
         EXPECT_NEAR(a.RemainingDistance(), kAroundTheWall, 0.6f);
         EXPECT_EQ(a.PathStatus(), NavPathStatus::Complete);
         t.Run(2);
         // Two seconds at 3.5 m/s, less what starting and turning cost.
         EXPECT_LT(a.RemainingDistance(), kAroundTheWall - 5);
         EXPECT_GT(a.RemainingDistance(), kAroundTheWall - 7.2f);
         EXPECT_TRUE(t.RunUntilNear(&a, {-5, 0, 5}, 0.3f, 10));
     }},
    {"tells whether the remaining path is shorter than a distance by the path rather than the straight line", {-5, 0, -5},
     {-5, 0, 5},
     [](NavTest& t, NavMeshAgent& a) {
         const glm::vec3 goal{-5, 0, 5};
         for (int second = 0; second < 3; ++second) {
             std::vector<glm::vec3> shortest;
             ASSERT_TRUE(t.nav.CalculatePath(a.GetEntity().Position(), goal, &shortest));
             float path = 0;
             for (size_t i = 1; i < shortest.size(); ++i) path += glm::distance(shortest[i - 1], shortest[i]);
             const float straight = NavTest::Flat(a.GetEntity().Position() - goal);
             ASSERT_GT(path, straight + 2);  // round the wall
             const struct {
                 float distance;
                 bool below;
             } asked[] = {{straight - 0.5f, false}, {straight + 0.5f, false}, {path - 0.5f, false}, {path + 0.5f, true}};
             for (const auto& q : asked) EXPECT_EQ(a.RemainingDistanceBelow(q.distance), q.below) << q.distance;
             t.Run(1);
         }
     }},
    {"measures the path of a standing agent anew when the mesh changes under it", {-5, 0, -5}, {5, 0, -5},
     [](NavTest& t, NavMeshAgent& a) {
         a.isStopped = true;
         t.Run(0.5f);
         EXPECT_NEAR(a.RemainingDistance(), 10, 0.3f);
         t.Obstacle({0, 1, -5}, {1, 2, 6});  // across the way, with room round it
         t.Run(0.5f);
         EXPECT_GT(a.RemainingDistance(), 10.5f);
         EXPECT_LT(NavTest::Flat(a.GetEntity().Position() - glm::vec3(-5, 0, -5)), 0.01f);
     }},
    {"follows a destination moving a little each frame round the corner with few searches", {-5, 0, -5}, {8, 0, -5},
     [](NavTest& t, NavMeshAgent& a) {
         // As a chased player does: 10 cm a frame north through the gap, then west behind the wall.
         std::vector<glm::vec3> trail;
         for (float z = -5; z < 3; z += 0.1f) trail.push_back({8, 0, z});
         for (float x = 8; x > 0; x -= 0.1f) trail.push_back({x, 0, 3});
         int searches = t.nav.Stats().searches;
         for (glm::vec3 goal : trail) {
             a.SetDestination(goal);
             std::vector<glm::vec3> shortest;
             ASSERT_TRUE(t.nav.CalculatePath(a.GetEntity().Position(), goal, &shortest));
             float length = 0;
             for (size_t i = 1; i < shortest.size(); ++i) length += glm::distance(shortest[i - 1], shortest[i]);
             EXPECT_NEAR(a.RemainingDistance(), length, 0.25f) << "towards " << goal.x << ", " << goal.z;
             EXPECT_EQ(a.PathStatus(), NavPathStatus::Complete);
             t.scene.Frame(NavTest::kFrame);
         }
         // One search per 2 m of drift at most, against one a frame.
         EXPECT_LE(t.nav.Stats().searches - searches, 10);
         EXPECT_TRUE(t.RunUntilNear(&a, trail.back(), 0.3f, 10));
     }},
    {"follows an unreachable destination moving a little to the nearest reachable point without searching",
     {-6, 0, 6}, {-0.3f, 0, 6.4f},
     [](NavTest& t, NavMeshAgent& a) {
         // Inside the pen, sliding along its north wall: the nearest reachable point slides
         // along the wall's outer side.
         t.Run(1);
         int searches = t.nav.Stats().searches;
         std::vector<glm::vec3> corners;
         for (float x = -0.3f; x <= 0.3f; x += 0.05f) {
             a.SetDestination({x, 0, 6.4f});
             a.RemainingDistance();
             EXPECT_EQ(a.PathStatus(), NavPathStatus::Partial);
             corners.clear();
             a.PathCorners(corners);
             EXPECT_NEAR(corners.back().x, x, 0.15f);  // within a voxel
             EXPECT_GT(corners.back().z, 8);  // north of the pen
             t.scene.Frame(NavTest::kFrame);
         }
         EXPECT_EQ(t.nav.Stats().searches, searches);
         // The end a fresh search finds.
         glm::vec3 followed = corners.back();
         a.ResetPath();
         a.SetDestination({0.3f, 0, 6.4f});
         a.RemainingDistance();
         corners.clear();
         a.PathCorners(corners);
         EXPECT_LT(NavTest::Flat(corners.back() - followed), 0.1f);
     }},
    {"halts while stopped and walks on when released", {-5, 0, -5}, {5, 0, -5},
     [](NavTest& t, NavMeshAgent& a) {
         t.Run(0.5f);
         a.isStopped = true;
         t.Run(1);
         glm::vec3 held = a.GetEntity().Position();
         t.Run(1);
         EXPECT_LT(NavTest::Flat(a.GetEntity().Position() - held), 0.01f);
         EXPECT_LT(held.x, 2);  // it did not get there before stopping
         a.isStopped = false;
         EXPECT_TRUE(t.RunUntilNear(&a, {5, 0, -5}, 0.3f, 5));
     }},
    {"goes round an obstacle in its way", {-5, 0, -5}, {5, 0, -5},
     [](NavTest& t, NavMeshAgent& a) {
         t.Obstacle({0, 1, -5}, {1, 2, 6});
         t.scene.Frame(NavTest::kFrame);
         a.SetDestination({5, 0, -4.9f});  // plan anew on the carved mesh
         EXPECT_GT(a.RemainingDistance(), 10.5f);
         EXPECT_EQ(a.PathStatus(), NavPathStatus::Complete);
         EXPECT_TRUE(t.RunUntilNear(&a, {5, 0, -4.9f}, 0.3f, 8));
     }},
    {"stops at an obstacle closing the only way and goes on when it opens", {-5, 0, -5}, {8, 0, 6},
     [](NavTest& t, NavMeshAgent& a) {
         NavMeshObstacle* gate = t.Obstacle({8, 1, 0}, {4.5f, 2, 1});
         t.Run(8);
         EXPECT_EQ(gate->State(), NavObstacleState::Carved);
         EXPECT_EQ(a.PathStatus(), NavPathStatus::Partial);
         glm::vec3 p = a.GetEntity().Position();
         EXPECT_LT(p.z, -1);  // waiting at the gate, south of it
         EXPECT_GT(p.z, -3);
         EXPECT_GT(p.x, 6);
         // Waiting costs no searches while the mesh stays as it is.
         int searches = t.nav.Stats().searches;
         t.Run(1);
         EXPECT_EQ(t.nav.Stats().searches, searches);
         gate->SetEnabled(false);
         EXPECT_TRUE(t.RunUntilNear(&a, {8, 0, 6}, 0.3f, 5));
     }},
    {"is put back on the mesh after a teleport off it", {-5, 0, -5}, {5, 0, -5},
     [](NavTest& t, NavMeshAgent& a) {
         t.Run(0.5f);
         a.GetEntity().SetPosition({40, 3, -5});  // far outside the yard
         t.scene.Frame(NavTest::kFrame);
         glm::vec3 p = a.GetEntity().Position();
         EXPECT_LE(p.x, 10);
         EXPECT_NEAR(p.y, 0, 0.15f);
         a.GetEntity().SetPosition({NAN, 0, 0});
         t.scene.Frame(NavTest::kFrame);
         EXPECT_TRUE(std::isfinite(a.GetEntity().Position().x));
         EXPECT_TRUE(t.RunUntilNear(&a, {5, 0, -5}, 0.3f, 6));
         EXPECT_EQ(t.WarningsWith("not a number"), 1);
     }},
    {"ends at the nearest reachable point of an unreachable destination", {-5, 0, -5}, {0, 0, 6},
     [](NavTest& t, NavMeshAgent& a) {
         EXPECT_EQ(a.PathStatus(), NavPathStatus::None);  // planned lazily
         float planned = a.RemainingDistance();
         EXPECT_EQ(a.PathStatus(), NavPathStatus::Partial);
         EXPECT_GT(planned, 15);
         t.Run(15);
         glm::vec3 p = a.GetEntity().Position();
         // Beside the pen: 2 m from its centre to its outer side, then the agent radius and
         // the half metre walkers keep from the mesh's edge.
         EXPECT_LT(NavTest::Flat(p - glm::vec3(0, 0, 6)), 3.3f);
         EXPECT_LT(glm::length(a.Velocity()), 0.05f);
         EXPECT_LT(a.RemainingDistance(), 0.6f);
     }},
};

class AgentCases : public NavTest, public testing::WithParamInterface<AgentCase> {};

TEST_P(AgentCases, Behave) {
    const AgentCase& c = GetParam();
    Pen();
    Build();
    NavMeshAgent* agent = Agent(c.start);
    agent->SetDestination(c.destination);
    c.check(*this, *agent);
    EXPECT_EQ(nav.Stats().agents, 1);
}

INSTANTIATE_TEST_SUITE_P(Yard, AgentCases, testing::ValuesIn(kAgentCases), [](const auto& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        if (*p == ' ') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(*p)) : *p;
        upper = false;
    }
    return name;
});

}  // namespace
}  // namespace th::test
