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

class GameSession;

// Plays the level the way a person does: it only moves the joystick (through the scripted
// joystick of Input). It chops trees until it can pay for the nearest waiting build site, walks
// there and stands by it until the tower rises, then goes back to the trees. It reads the scene
// to decide but never writes a field.
class AutoplayBot {
public:
    explicit AutoplayBot(Scene& scene) : scene_(scene) {}

    // Decides this frame's joystick; call before each Scene::Frame.
    void Step();
    // "t=60s wood=120 stone=0 gold=0 towers=1 state=gathering".
    std::string ProgressLine() const;
    int TowersStanding() const;

private:
    enum class Goal { Gather, Build };

    TowerBuildSite* AffordableSite(float wood) const;
    Resource* NearestTree() const;
    glm::vec2 SteerTo(const glm::vec3& target, float reach);
    void Unstick(const glm::vec3& position);

    Scene& scene_;
    Goal goal_ = Goal::Gather;
    Ref<Resource> tree_;
    Ref<TowerBuildSite> site_;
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
};

// Plays `seconds` of simulated time at 60 frames per second; progress gets a line at the start
// and after every simulated minute.
BotRun PlayBot(GameSession& session, double seconds, const std::function<void(const std::string&)>& progress = {});

}  // namespace th
