#pragma once
#include <map>
#include <memory>
#include <string>

#include "app/GameSession.h"

namespace th {

class Random;

// Enemies of both kinds onto the first level's roads until `count` walk them, spread evenly between
// each road's spawn point and its last way point, each heading for the way point after its place,
// as if they had walked there.
// Also in the wave manager's list of enemies in play, as released enemies are.
void FillRoads(Scene& scene, Random& random, int count);

// The crowd of the peak stays on the roads in the towers' range, as the enemies of a late wave
// come and fall: an enemy waiting at the ring (past its road's last way point) goes back to near
// its spawn point, one striking a tower, a wall or the player to a place along its road, both as
// new ones, after three seconds on average (the peak's enemies never die of arrows and their
// blows fell nothing, so they would wait there for good); strikers beyond four at one tower go at
// once. `since`: seconds of play since the last call.
void KeepOnRoads(Scene& scene, Random& random, float since);

// Up to `extra` build sites more, of the level's BuildSite template, beside the roads: off
// the roads, clear of the scenery and apart from each other, each near enough to a road for its
// tower to reach the enemies there; the sites along one side of a road are walled in a chain.
// Called before the level's first frame. The number added.
int AddRoadSites(Scene& scene, int extra);

// The busiest moment of the game, built from the first level: every build site (the level's
// ring and copies along the roads) raised, upgraded to the last level and walled to its
// neighbours; the level's last wave out, 300 enemies of both kinds walking the roads, too strong
// to die of arrows and striking without harm; the towers firing at them (~200 arrows in flight); coins on the ground and
// fresh ragdolls. The HUD is that of a running wave, without first-time hints.
// Top up keeps the crowd on the roads and the coins and the ragdolls at their counts; call it
// between measured frames, every kTopUpEvery seconds of play.
class PeakWave {
public:
    static constexpr int kEnemies = 300;
    static constexpr int kCoins = 100;
    static constexpr int kRagdolls = 10;
    static constexpr int kExtraSites = 42;  // besides the level's own 8, along the roads
    static constexpr float kTopUpEvery = 0.5f;  // seconds of play between two top-ups

    // Starts the level, builds the scene and plays it into its steady state; null with the
    // loader's message on failure. The config's level, seed and screen are kept, its store
    // read (see Store); its settings are overridden where the peak needs its own (cheat mode).
    static std::unique_ptr<PeakWave> Create(std::string* error) { return Create(SessionConfig{}, error); }
    static std::unique_ptr<PeakWave> Create(SessionConfig config, std::string* error);
    // The store the peak plays with, in memory: the config's (or the player's file, read, never
    // written) with the first-time hints done.
    static std::map<std::string, int, std::less<>> Store(const SessionConfig& config);

    GameSession& Session() { return *session_; }
    Scene& GetScene() { return session_->GetScene(); }
    void TopUp();

    // What stands in the scene now (walks the scene: not for measured frames).
    struct Counts {
        int enemies = 0, towers = 0, walls = 0, arrows = 0, coins = 0, ragdolls = 0;
        int firing = 0;    // towers timing their next shot at an enemy
        int waiting = 0;   // enemies past their road's last way point (at the ring's walls)
        int striking = 0;  // enemies after a tower, a wall or the player instead of their road
    };
    Counts Count();

private:
    explicit PeakWave(std::unique_ptr<GameSession> session) : session_(std::move(session)) {}
    std::unique_ptr<GameSession> session_;
    uint64_t seed_ = 5;
    double lastTopUp_ = -1;  // scene time of the last top-up
};

}  // namespace th
