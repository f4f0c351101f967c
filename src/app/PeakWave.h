#pragma once
#include <memory>
#include <string>

#include "app/GameSession.h"

namespace th {

class Random;

// Enemies of both kinds onto the first level's roads until `count` walk them, spread between
// each road's spawn point and its last way point, each heading for the way point after its place,
// as if they had walked there.
void FillRoads(Scene& scene, Random& random, int count);

// The busiest moment of the game, built from the first level: every build site (the level's
// and rings of copies around them) raised, upgraded to the last level and walled to its
// neighbours; 300 enemies of both kinds walking the roads, too strong to die of arrows; the
// towers firing at them; coins on the ground and fresh ragdolls. Top up keeps the crowd, the
// coins and the ragdolls at their counts; call it between measured frames.
class PeakWave {
public:
    static constexpr int kEnemies = 300;
    static constexpr int kCoins = 100;
    static constexpr int kRagdolls = 10;
    static constexpr int kExtraSites = 42;  // besides the level's own 8

    // Starts the level, builds the scene and plays it into its steady state; null with the
    // loader's message on failure. The config's level, seed, store and screen are kept; its
    // settings are overridden where the peak needs its own (no waves, cheat mode).
    static std::unique_ptr<PeakWave> Create(std::string* error) { return Create(SessionConfig{}, error); }
    static std::unique_ptr<PeakWave> Create(SessionConfig config, std::string* error);

    GameSession& Session() { return *session_; }
    Scene& GetScene() { return session_->GetScene(); }
    void TopUp();

    // What stands in the scene now (walks the scene: not for measured frames).
    struct Counts {
        int enemies = 0, towers = 0, walls = 0, arrows = 0, coins = 0, ragdolls = 0;
    };
    Counts Count();

private:
    explicit PeakWave(std::unique_ptr<GameSession> session) : session_(std::move(session)) {}
    std::unique_ptr<GameSession> session_;
    uint64_t seed_ = 5;
};

}  // namespace th
