#include <algorithm>
#include <vector>

#include "engine/level/StateDump.h"
#include "engine/nav/NavFixture.h"

namespace th::test {
namespace {

// Two hundred agents released one after another at one spawn point in the south-west walk
// round the wall to a goal in the north-west; each leaves at the goal (as enemies leave at the
// king tower). None may stand still for 2 s on the way.
TEST_F(NavTest, TwoHundredAgentsFromOneSpawnPointAllReachTheGoalWithoutGettingStuck) {
    Build();
    const glm::vec3 spawn{-5, 0, -6}, goal{-5, 0, 6};
    struct Walker {
        NavMeshAgent* agent;
        glm::vec3 mark;     // where it stood when the clock below last restarted
        float still = 0;    // seconds it has stayed within 0.3 m of mark
        bool arrived = false;
    };
    std::vector<Walker> walkers;
    float worstStill = 0;
    int arrived = 0;
    for (int frame = 0; frame < 120 * 60 && arrived < 200; ++frame) {
        if (frame % 9 == 0 && walkers.size() < 200) {  // one every 0.15 s
            NavMeshAgent* a = Agent(spawn);
            a->speed = 2.5f;
            a->radius = 0.4f;
            walkers.push_back({a, spawn});
        }
        for (Walker& w : walkers)
            if (!w.arrived) w.agent->SetDestination(goal);  // every frame, as enemies do
        scene.Frame(kFrame);
        for (Walker& w : walkers) {
            if (w.arrived) continue;
            glm::vec3 p = w.agent->GetEntity().Position();
            if (Flat(p - goal) < 1.5f) {
                w.arrived = true;
                ++arrived;
                w.agent->GetEntity().SetActive(false);
                continue;
            }
            if (Flat(p - w.mark) > 0.3f) {
                w.mark = p;
                w.still = 0;
            } else {
                w.still += kFrame;
                worstStill = std::max(worstStill, w.still);
            }
        }
    }
    EXPECT_EQ(arrived, 200);
    EXPECT_LT(worstStill, 2.0f);
    EXPECT_EQ(nav.Stats().crowdCapacity, 256);
}

// Twenty agents wait at a gate closing the only way north; when it opens, their paths are
// searched anew a few an update rather than all in one frame, and soon all are complete.
TEST_F(NavTest, AGateOpeningBeforeAWaitingCrowdSpreadsItsSearchesOverAFewUpdates) {
    Build();
    NavMeshObstacle* gate = Obstacle({8, 1, 0}, {4.5f, 2, 1});
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 20; ++i) {
        agents.push_back(Agent({-8 + 0.8f * i, 0, -6 - 0.1f * i}));
        agents.back()->SetDestination({8, 0, 6});
    }
    Run(2);
    for (NavMeshAgent* a : agents) ASSERT_EQ(a->PathStatus(), NavPathStatus::Partial);
    gate->SetEnabled(false);
    int most = 0, frames = 0;
    auto complete = [&] {
        for (NavMeshAgent* a : agents)
            if (a->PathStatus() != NavPathStatus::Complete) return false;
        return true;
    };
    while (!complete() && frames < 60) {
        int before = nav.Stats().searches;
        scene.Frame(kFrame);
        most = std::max(most, nav.Stats().searches - before);
        ++frames;
    }
    EXPECT_TRUE(complete());
    EXPECT_LE(most, 8);
    EXPECT_LE(frames, 4);
}

// The crowd steers each agent every other update; in between its entity still walks on, so
// walkers move evenly every frame. Walkers meeting head on, or one catching up with a slower
// one, turn aside in time and go round each other without touching; each reaches its goal.
TEST_F(NavTest, WalkersMoveEveryFrameAndGoRoundOthersInTheirWay) {
    struct Walker {
        glm::vec3 from, to;
        float speed;
    };
    struct Case {
        const char* name;
        Walker a, b;
    } cases[] = {
        {"head on", {{-8, 0, -5}, {8, 0, -5}, 2.5f}, {{8, 0, -5.1f}, {-8, 0, -5.1f}, 2.5f}},
        {"catching up", {{-9, 0, -6}, {9, 0, -6}, 3.5f}, {{-6, 0, -6}, {4, 0, -6.05f}, 1.0f}},
    };
    Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMeshAgent* agents[2] = {Agent(c.a.from), Agent(c.b.from)};
        const Walker* walks[2] = {&c.a, &c.b};
        for (int i = 0; i < 2; ++i) {
            agents[i]->speed = walks[i]->speed;
            agents[i]->radius = 0.4f;
            agents[i]->SetDestination(walks[i]->to);
        }
        float closest = 100, unevenest = 0;
        glm::vec3 last[2] = {c.a.from, c.b.from};
        for (int frame = 0; frame < 16 * 60; ++frame) {
            scene.Frame(kFrame);
            glm::vec3 at[2] = {agents[0]->GetEntity().Position(), agents[1]->GetEntity().Position()};
            closest = std::min(closest, Flat(at[0] - at[1]));
            for (int i = 0; i < 2; ++i) {
                // At full pace, away from both ends: the step of one frame against the pace.
                const float pace = walks[i]->speed * kFrame;
                if (frame > 60 && Flat(at[i] - walks[i]->to) > 2 && glm::length(agents[i]->Velocity()) > walks[i]->speed * 0.9f)
                    unevenest = std::max(unevenest, std::abs(Flat(at[i] - last[i]) - pace) / pace);
                last[i] = at[i];
            }
        }
        for (int i = 0; i < 2; ++i) EXPECT_LT(Flat(agents[i]->GetEntity().Position() - walks[i]->to), 0.5f);
        // Avoided in time: room between the bodies (pushing alone lets them meet at ~0.77).
        EXPECT_GE(closest, 0.8f * 1.1f);
        EXPECT_LT(unevenest, 0.25f);
        for (NavMeshAgent* a : agents) scene.Destroy(&a->GetEntity());
        scene.Frame(kFrame);
    }
}

TEST_F(NavTest, MoreAgentsThanTheCapacityGrowTheCrowdReportedOnceAndNoneIsDropped) {
    surface->maxAgents = 4;
    Build();
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 10; ++i) {
        agents.push_back(Agent({-8 + 1.5f * i, 0, -8}));
        agents.back()->SetDestination({-8 + 1.5f * i, 0, -3});
    }
    EXPECT_NEAR(agents[0]->RemainingDistance(), 5, 0.2f);  // planned before its first update
    Run(3);
    EXPECT_EQ(nav.Stats().agents, 10);
    EXPECT_GE(nav.Stats().crowdCapacity, 10);
    EXPECT_EQ(WarningsWith("maxAgents"), 1);
    for (NavMeshAgent* a : agents) EXPECT_LT(Flat(a->GetEntity().Position() - a->Destination()), 0.3f);
    // Switched off and on again, an agent leaves the crowd and joins it anew.
    agents[3]->SetEnabled(false);
    EXPECT_EQ(nav.Stats().agents, 9);
    agents[3]->SetEnabled(true);
    agents[3]->SetDestination({-4, 0, -8});
    Run(2);
    EXPECT_EQ(nav.Stats().agents, 10);
    EXPECT_LT(Flat(agents[3]->GetEntity().Position() - glm::vec3(-4, 0, -8)), 0.3f);
}

TEST_F(NavTest, AgentsAreInTheDumpWithTheirPathAndStatus) {
    Build();
    NavMeshAgent* a = Agent({-5, 0, -5});
    a->SetDestination({-5, 0, 5});
    scene.Frame(kFrame);
    nlohmann::json dump = DumpComponent(*a);
    EXPECT_EQ(dump["pathStatus"], "Complete");
    EXPECT_EQ(dump["destination"], nlohmann::json({-5, 0, 5}));
    EXPECT_GT(dump["remainingDistance"].get<float>(), 20);
    ASSERT_GE(dump["corners"].size(), 4u);  // here, the two ends of the wall, the destination
    EXPECT_GT(dump["corners"][1][0].get<float>(), 6);
    EXPECT_EQ(dump["speed"], 3.5);
}

TEST_F(NavTest, SearchesThatRunOutOfNodesWalkThePartFoundAndAreReportedOnce) {
    surface->maxNodes = 64;
    surface->tileSize = 16;  // many small polygons: a long search
    Pen();
    Build();
    NavMeshAgent* a = Agent({-8, 0, -8});
    a->SetDestination({-8, 0, 8});
    a->RemainingDistance();
    NavMeshAgent* b = Agent({-7, 0, -8});
    b->SetDestination({-7, 0, 8});
    Run(1);
    EXPECT_EQ(WarningsWith("ran out of nodes"), 1);
    EXPECT_GT(Flat(a->GetEntity().Position() - glm::vec3(-8, 0, -8)), 1);  // walking the part found
}

}  // namespace
}  // namespace th::test
