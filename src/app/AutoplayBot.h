#pragma once
#include <functional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "app/BotDecisions.h"
#include "economy/Resource.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"

namespace th {

class GameManager;
class GameSession;
class PlayerController;

// Plays the level the way a person does: it only moves the joystick (through the scripted
// joystick of Input) and taps the spawn button with the pointer. A decision is taken a few times
// a second (the choices themselves are the free functions of BotDecisions.h), steering every
// frame: run to shelter when low on hit points with an enemy near; fight an enemy that comes
// close; pick up coins lying near; repair, build a site, lay a wall or upgrade a tower when the
// stock allows; chop trees otherwise. Between waves it taps the spawn button once its defences
// are ready. It reads the scene to decide but never writes a field.
class AutoplayBot {
public:
    explicit AutoplayBot(Scene& scene, BotStyle style = {}) : scene_(scene), style_(style) {}

    // Decides this frame's joystick and pointer; call before each Scene::Frame.
    void Step();
    // "t=60s wood=120 stone=0 gold=0 towers=1 goal=gather".
    std::string ProgressLine() const;
    int TowersStanding() const { return th::TowersStanding(scene_); }

    enum class Goal { Gather, Build, Fight, Flee, Coins, Repair, Wall, Upgrade };
    Goal CurrentGoal() const { return goal_; }

private:
    void Decide(PlayerController& player, GameManager& game);
    bool DecideDanger(const glm::vec3& here);
    bool DecideCoins(const glm::vec3& here, double now);
    void DecideGathering(const glm::vec3& here, float wood, double now);
    void TapSpawnWhenReady(const GameManager& game);
    glm::vec2 SteerTo(const glm::vec3& target, float reach);
    void Unstick(const glm::vec3& position);

    Scene& scene_;
    BotStyle style_;
    Goal goal_ = Goal::Gather;
    Ref<Resource> tree_;
    Ref<Resource> barrenTree_;  // a tree stood at without a swing starting; skipped for a while
    double barrenUntil_ = 0;
    double atTreeSince_ = -1;   // when the bot last stood still at its tree without a swing
    float woodAtTree_ = 0;
    Ref<Entity> target_;        // what the current non-gathering goal walks to
    double coinSince_ = 0;           // when the current coin became the target
    double coinsBlockedUntil_ = 0;   // coins are ignored until then
    double nextDecision_ = 0;   // decisions are taken a few times a second, steering every frame
    bool pointerHeld_ = false;  // the spawn button is being tapped: released next frame
    glm::vec2 tapAt_{0};
    glm::vec3 lastPosition_{0};
    double stuckSince_ = 0;
    double detourUntil_ = 0;
    float detourSign_ = 1;
};

// What a bot run did: its end state in one line, towers standing, and the cost of its frames
// (phase times summed over the run, in milliseconds).
struct BotRun {
    std::string summary;
    int towers = 0;
    long frames = 0;
    double simulatedSeconds = 0;
    double wallSeconds = 0;
    FrameProfile phases;
    // Simulated seconds and wall time of their frames, the bot's decisions included (ms),
    // before the first wave started and while waves ran: the speed of each part of a game.
    double simulatedBeforeWaves = 0, msBeforeWaves = 0;
    double simulatedInWaves = 0, msInWaves = 0;
};

// Plays `seconds` of simulated time at 60 frames per second; progress gets a line at the start
// and after every simulated minute, afterFrame is called after every frame (a report watching).
BotRun PlayBot(GameSession& session, double seconds, const std::function<void(const std::string&)>& progress = {},
               const std::function<void()>& afterFrame = {}, BotStyle style = {});

}  // namespace th
