// A long game of the autoplay bot on the first level, watched for what only shows over time:
// entities or memory that pile up, bodies that go NaN, enemies that stop walking, coins and
// ragdolls that never go, and runs that do not repeat. The king tower gets hit points enough
// to stand through the whole run, so the waves keep coming.
//
// Its length is TH_SOAK_MINUTES simulated minutes (set in tests/CMakeLists.txt: shorter under
// the sanitizers); the environment variable of the same name overrides it.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/AutoplayBot.h"
#include "app/GameSession.h"
#include "defence/Pike.h"
#include "economy/Coin.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "engine/core/Ref.h"
#include "engine/level/StateHash.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Rigidbody.h"
#include "player/PlayerController.h"

namespace {

#ifndef TH_SOAK_MINUTES
#define TH_SOAK_MINUTES 20
#endif

double SoakMinutes() {
    if (const char* env = std::getenv("TH_SOAK_MINUTES")) {
        const double minutes = std::atof(env);
        if (minutes > 0) return minutes;
    }
    return TH_SOAK_MINUTES;
}

// Resident memory of this process in MiB.
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Seconds an enemy may make no progress: alone, and pressed against others in a crowd (where
// the walkers' avoidance takes a while to sort out who passes first).
constexpr double kStuck = 5;
constexpr double kJammed = 15;
constexpr float kCrowded = 1.2f;  // m between two enemies' centres: in contact (radius 0.5 each)
bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Walks the scene once a second and notes every fault it sees (the first few of each kind).
class SoakWatch {
public:
    explicit SoakWatch(th::Scene& scene) : scene_(scene) {}

    // After a frame; the scene walk itself runs once per simulated second.
    void Observe() {
        const double now = scene_.GetTime().unscaledTime;
        WatchWaves(now);
        if (now + 1e-9 < nextCheck_) return;
        nextCheck_ += 1;
        entities_ = 0;
        ragdolls_.clear();
        for (size_t i = 0; i < scene_.RootCount(); ++i) Walk(*scene_.Root(i), now);
        CheckBodies();
        CheckEnemies(now);
        CheckCoins(now);
        CheckRagdolls(now);
        // Between waves, with the last one's bodies gone and its coins picked up (coins wait on the
        // ground until the next wave, and fly to the HUD when taken; CheckCoins watches them): the
        // level's own entities only.
        if (!waveActive_ && now - lastWaveEnd_ > 8 && now - lastCoinSeen_ > 3 && waves_ > 0)
            idle_.push_back({now, entities_, ResidentMiB()});
    }

    struct Idle {
        double t;
        size_t entities;
        double residentMiB;
    };
    const std::vector<Idle>& IdleCounts() const { return idle_; }
    const std::vector<std::string>& Faults() const { return faults_; }
    int Waves() const { return waves_; }
    size_t EnemiesSeen() const { return enemiesSeen_; }
    size_t RagdollsSeen() const { return ragdollsSeen_; }
    size_t CoinsSeen() const { return coinsSeen_; }

private:
    void Fault(const std::string& kind, const std::string& text) {
        if (++faultCounts_[kind] <= 3) faults_.push_back(kind + ": " + text);
    }
    static std::string At(double t, const glm::vec3& p) {
        char text[96];
        std::snprintf(text, sizeof text, " at t=%.1fs (%.2f, %.2f, %.2f)", t, p.x, p.y, p.z);
        return text;
    }

    static bool OnMesh(const th::EnemyController& enemy) {
        const th::NavMesh* mesh = enemy.GetScene().FindSystem<th::NavMesh>();
        return mesh && mesh->SamplePosition(enemy.GetEntity().Position(), 0.05f, nullptr);
    }
    // What an enemy is doing, for the message about one that does not get anywhere.
    static std::string State(const th::EnemyController& enemy) {
        char text[320];
        th::NavMeshAgent* agent = enemy.agent.Get();
        const glm::vec3 d = agent ? agent->Destination() : glm::vec3(0);
        const th::PlayerController* player = th::PlayerController::Instance.Get();
        const glm::vec3 p = player ? player->GetEntity().Position() : glm::vec3(0);
        std::snprintf(text, sizeof text,
                      "; animation %s, target: %s%s%s, road point %d of %zu, agent %s, destination (%.2f, %.2f, %.2f), "
                      "%.2f to go, path %s, %s, speed %.2f; player at (%.2f, %.2f, %.2f)%s",
                      enemy.curAnimation.c_str(), enemy.isAttackPlayer ? "player " : "", enemy.towerTarget ? "tower " : "",
                      enemy.wallTarget ? "wall" : "", enemy.curRoadPoint, enemy.roadPoints.size(),
                      !agent ? "none" : agent->isStopped ? "stopped" : "walking", d.x, d.y, d.z,
                      agent ? agent->RemainingDistance() : 0.0f,
                      agent ? th::EnumNames<th::NavPathStatus>::Get()[static_cast<size_t>(agent->PathStatus())] : "-",
                      OnMesh(enemy) ? "on the mesh" : "off the mesh", agent ? glm::length(agent->Velocity()) : 0.0f, p.x,
                      p.y, p.z, player && player->PlayerDead ? ", dead" : "");
        return text;
    }

    void WatchWaves(double now) {
        const th::EnemyManager* waves = th::EnemyManager::instance.Get();
        const bool active = waves && waves->IsWaveActive();
        if (active && !waveActive_) {
            ++waves_;
            lastWaveStart_ = now;
        }
        if (!active && waveActive_) lastWaveEnd_ = now;
        waveActive_ = active;
    }

    // The pikes of the walls the bot lays are its building, not a pile-up: they are not counted.
    void Walk(th::Entity& e, double now, bool built = false) {
        built = built || e.GetComponent<th::Pike>() != nullptr;
        if (!built) ++entities_;
        if (!Finite(e.Position())) Fault("position", e.Name() + " is not finite" + At(now, e.Position()));
        if (e.Name().find("ragdoll") != std::string::npos && e.Parent() == nullptr) ragdolls_.push_back(&e);
        for (size_t i = 0; i < e.ChildCount(); ++i) Walk(*e.Child(i), now, built);
    }

    void CheckBodies() {
        const double now = scene_.GetTime().unscaledTime;
        bodies_.clear();
        scene_.FindComponents(bodies_, true);
        for (th::Rigidbody* body : bodies_) {
            // Peeked, not read: reading pushes pending changes into the world, and the soaked
            // game must be the one that nobody watches.
            glm::vec3 linear, angular;
            body->PeekVelocities(&linear, &angular);
            if (!Finite(body->Position()) || !Finite(linear) || !Finite(angular))
                Fault("body", body->GetEntity().Name() + " has a position or velocity that is not finite" +
                                  At(now, body->Position()));
        }
        agents_.clear();
        scene_.FindComponents(agents_, true);
        for (th::NavMeshAgent* agent : agents_)
            if (!Finite(agent->Velocity())) Fault("agent", agent->GetEntity().Name() + " has a velocity that is not finite");
    }

    // An enemy alive must get somewhere: half a unit within 5 s unless it is striking, within
    // 15 s when it is pressed in a crowd of others.
    void CheckEnemies(double now) {
        enemies_.clear();
        scene_.FindComponents(enemies_);
        for (th::EnemyController* enemy : enemies_) {
            if (enemy->isDead) continue;
            const glm::vec3 p = enemy->GetEntity().Position();
            auto [it, fresh] = progress_.try_emplace(enemy, Progress{th::Ref<th::EnemyController>(enemy), p, now});
            if (fresh) ++enemiesSeen_;
            Progress& mark = it->second;
            if (glm::distance(p, mark.position) > 0.5f || enemy->curAnimation == "Attack") {
                mark.position = p;
                mark.since = now;
            } else if (now - mark.since > kStuck && !mark.reported) {
                int near = 0;
                for (th::EnemyController* other : enemies_)
                    if (other != enemy && !other->isDead && glm::distance(other->GetEntity().Position(), p) < kCrowded) ++near;
                if (near > 0 && now - mark.since <= kJammed) continue;
                mark.reported = true;
                Fault("stuck enemy", enemy->GetEntity().Name() + " made no progress for " + std::to_string(now - mark.since) +
                                         " s" + At(now, p) + State(*enemy) + ", " + std::to_string(near) + " enemies in contact");
            }
        }
        std::erase_if(progress_, [](const auto& entry) { return !entry.second.enemy || entry.second.enemy->isDead; });
    }

    // A wave's start lets every coin lying in the level expire (gone a second later).
    void CheckCoins(double now) {
        coins_.clear();
        scene_.FindComponents(coins_, true);
        if (!coins_.empty()) lastCoinSeen_ = now;
        for (th::Coin* coin : coins_) {
            auto [it, fresh] = coinSeen_.try_emplace(coin, CoinMark{th::Ref<th::Coin>(coin), now});
            if (fresh) ++coinsSeen_;
            if (it->second.since < lastWaveStart_ && now > lastWaveStart_ + 3 && !it->second.reported) {
                it->second.reported = true;
                Fault("coin", "a coin from before the wave that started at " + std::to_string(lastWaveStart_) +
                                  " s is still there" + At(now, coin->GetEntity().Position()));
            }
        }
        std::erase_if(coinSeen_, [](const auto& entry) { return !entry.second.coin; });
    }

    // A ragdoll goes a few seconds after the killing blow.
    void CheckRagdolls(double now) {
        for (th::Entity* ragdoll : ragdolls_) {
            auto [it, fresh] = ragdollSeen_.try_emplace(ragdoll, RagdollMark{th::Ref<th::Entity>(ragdoll), now});
            if (fresh) ++ragdollsSeen_;
            if (now - it->second.since > 15 && !it->second.reported) {
                it->second.reported = true;
                Fault("ragdoll", ragdoll->Name() + " lies longer than 15 s" + At(now, ragdoll->Position()));
            }
        }
        std::erase_if(ragdollSeen_, [](const auto& entry) { return !entry.second.ragdoll; });
    }

    struct Progress {
        th::Ref<th::EnemyController> enemy;
        glm::vec3 position;
        double since;
        bool reported = false;
    };
    struct CoinMark {
        th::Ref<th::Coin> coin;
        double since;
        bool reported = false;
    };
    struct RagdollMark {
        th::Ref<th::Entity> ragdoll;
        double since;
        bool reported = false;
    };

    th::Scene& scene_;
    double nextCheck_ = 1;
    size_t entities_ = 0;
    bool waveActive_ = false;
    int waves_ = 0;
    double lastWaveStart_ = -1, lastWaveEnd_ = 0, lastCoinSeen_ = 0;
    std::vector<th::Rigidbody*> bodies_;
    std::vector<th::NavMeshAgent*> agents_;
    std::vector<th::EnemyController*> enemies_;
    std::vector<th::Coin*> coins_;
    std::vector<th::Entity*> ragdolls_;
    std::map<const void*, Progress> progress_;
    std::map<const void*, CoinMark> coinSeen_;
    std::map<const void*, RagdollMark> ragdollSeen_;
    size_t enemiesSeen_ = 0, coinsSeen_ = 0, ragdollsSeen_ = 0;
    std::vector<Idle> idle_;
    std::vector<std::string> faults_;
    std::map<std::string, int> faultCounts_;
};

struct SoakRun {
    uint64_t hash = 0;
    std::vector<SoakWatch::Idle> idle;
    std::vector<std::string> faults;
    int waves = 0;
    size_t enemies = 0, coins = 0, ragdolls = 0;
};

SoakRun PlaySoak(uint64_t seed, double minutes) {
    th::SessionConfig config;
    config.seed = seed;
    config.store.emplace();  // an empty store in memory: no file is read or written
    config.settings = {{"SkipLoading", true}, {"KingTowerMaxHP", 1000000}};
    th::GameSession session(config);
    std::string error;
    EXPECT_TRUE(session.Start(&error)) << error;
    SoakWatch watch(session.GetScene());
    th::PlayBot(session, minutes * 60, {}, [&] { watch.Observe(); });
    return {th::StateHash(session.GetScene()), watch.IdleCounts(), watch.Faults(), watch.Waves(),
            watch.EnemiesSeen(), watch.CoinsSeen(), watch.RagdollsSeen()};
}

class Soak : public testing::TestWithParam<uint64_t> {};

TEST_P(Soak, ALongGameKeepsItsCountsMemoryAndBodiesInBoundsAndNoEnemyStuck) {
    const double minutes = SoakMinutes();
    SoakRun run = PlaySoak(GetParam(), minutes);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    // The watch saw a real game: waves came, enemies died, coins and ragdolls came and went.
    EXPECT_GE(run.waves, static_cast<int>(minutes * 60 / 150));
    EXPECT_GT(run.enemies, 0u);
    EXPECT_GT(run.ragdolls, 0u);
    EXPECT_GT(run.coins, 0u);

    // Between waves the level holds its own entities only: what the bot builds (less the pikes), but nothing
    // that piles up wave after wave. Memory the same.
    ASSERT_GE(run.idle.size(), 2u);
    const size_t half = run.idle.size() / 2;
    size_t firstHalf = 0, secondHalf = 0;
    for (size_t i = 0; i < run.idle.size(); ++i) {
        size_t& most = i < half ? firstHalf : secondHalf;
        most = std::max(most, run.idle[i].entities);
    }
    std::string counts;  // each change: "time s: count"
    for (size_t i = 0; i < run.idle.size(); ++i)
        if (i == 0 || run.idle[i].entities != run.idle[i - 1].entities)
            counts += " " + std::to_string(static_cast<int>(run.idle[i].t)) + "s:" + std::to_string(run.idle[i].entities);
    EXPECT_LE(secondHalf, firstHalf + firstHalf / 10 + 50) << "entities between waves:" << counts;
    std::printf("soak seed %llu: %d waves, %zu enemies, %zu coins, %zu ragdolls; entities between waves:%s\n",
                static_cast<unsigned long long>(GetParam()), run.waves, run.enemies, run.coins, run.ragdolls, counts.c_str());
#ifndef TH_SOAK_SANITIZED
    // (The sanitizers hold freed memory back on purpose, so only the plain build can tell.)
    const double early = run.idle[half / 2].residentMiB, late = run.idle.back().residentMiB;
    EXPECT_LE(late - early, 32.0) << "resident memory grew from " << early << " MiB to " << late << " MiB";
    std::printf("soak seed %llu: resident memory %.1f MiB then %.1f MiB\n", static_cast<unsigned long long>(GetParam()),
                early, late);
#endif
}

INSTANTIATE_TEST_SUITE_P(Seeds, Soak, testing::Values(1, 2, 3));

TEST(SoakHash, TheSameSeedPlaysToTheSameState) {
    const double minutes = SoakMinutes();
    EXPECT_EQ(PlaySoak(4, minutes).hash, PlaySoak(4, minutes).hash);
}

}  // namespace
