#pragma once
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Ref.h"

namespace th {

class Scene;
class Resource;
class TowerBuildSite;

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

}  // namespace th
