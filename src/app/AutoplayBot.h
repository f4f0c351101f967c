#pragma once
#include <functional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"

namespace th {

class GameManager;
class GameSession;
class PlayerController;

// Plays the level the way a person does: it only moves the joystick (through the scripted
// joystick of Input) and presses the spawn button. Each decision picks the first of: run to the
// king tower when low on hit points with an enemy near; fight an enemy that comes close; pick
// up coins lying near; repair a damaged tower or wall; pay a waiting build site; lay wood into
// a wall between built towers; upgrade a tower with gold; chop trees. Between waves it presses
// the spawn button once at least two towers stand and nothing is damaged. It reads the scene to
// decide but never writes a field.
class AutoplayBot {
public:
    explicit AutoplayBot(Scene& scene) : scene_(scene) {}

    // Decides this frame's joystick; call before each Scene::Frame.
    void Step();
    // "t=60s wood=120 stone=0 gold=0 towers=1 state=gathering".
    std::string ProgressLine() const;
    int TowersStanding() const;

private:
    enum class Goal { Gather, Build, Fight, Flee, Coins, Repair, Wall, Upgrade };

    // The work target (tower, wall or site) the bot is best off walking to now, or null.
    Entity* WorkTarget(Goal& goal) const;
    void PressSpawnWhenReady();
    void Decide(PlayerController& player, GameManager& game);

    TowerBuildSite* AffordableSite(float wood) const;
    Resource* NearestTree() const;
    glm::vec2 SteerTo(const glm::vec3& target, float reach);
    void Unstick(const glm::vec3& position);

    Scene& scene_;
    Goal goal_ = Goal::Gather;
    Ref<Resource> tree_;
    Ref<TowerBuildSite> site_;
    Ref<Entity> target_;        // what the current non-gathering goal walks to
    double coinSince_ = 0;           // when the current coin became the target
    double coinsBlockedUntil_ = 0;   // coins are ignored until then
    double nextDecision_ = 0;   // decisions are taken a few times a second, steering every frame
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
    // Simulated seconds and summed frame times (ms) before the first wave started and while
    // waves ran, for the speed figures of each part of a game.
    double simulatedBeforeWaves = 0, msBeforeWaves = 0;
    double simulatedInWaves = 0, msInWaves = 0;
};

// Plays `seconds` of simulated time at 60 frames per second; progress gets a line at the start
// and after every simulated minute, afterFrame is called after every frame (a report watching).
BotRun PlayBot(GameSession& session, double seconds, const std::function<void(const std::string&)>& progress = {},
               const std::function<void()>& afterFrame = {});

}  // namespace th
