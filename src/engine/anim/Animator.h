#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace th {

class AnimatorController;
class Entity;

// Plays an animation controller on its entity: a base layer of named states, each a keyframed
// clip that poses the entity's children; triggers and float parameters set by game code drive
// the transitions, and clip events call Invoke(name) on the components of this entity.
//
// Lifecycle: the controller is looked up (and the child paths bound) on first use; the
// AnimatorSystem advances every active, enabled Animator once per frame, in the animation
// phase, by the scaled frame time. A clone starts afresh: default state, no triggers, default parameters. With a missing
// or bad controller the entity keeps its authored pose and the state names read empty.
class Animator : public Component {
    TH_COMPONENT(Animator)
public:
    std::string controller;  // asset name: "player" → assets/animators/player.json

    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(controller);
    }

    void Awake() override;

    // Sets a named trigger; it stays set until a transition consumes it.
    void SetTrigger(std::string_view trigger);
    void ResetTrigger(std::string_view trigger);
    bool IsTriggerSet(std::string_view trigger) const;
    // Float parameters (such as "speed", a multiplier of clip speed); unknown names read as 0.
    void SetFloat(std::string_view parameter, float value);
    float GetFloat(std::string_view parameter) const;

    // The base layer's state; during a blend this is still the state being left.
    std::string CurrentStateName() const;
    // The state a running blend goes to; empty when no blend runs.
    std::string NextStateName() const;
    bool IsInState(std::string_view state) const;
    // True when a running blend goes to `state` (NextStateName() == state, without the copy).
    bool IsEnteringState(std::string_view state) const;
    // Seconds the current state has played (scaled by its speed), counting every loop.
    double CurrentStateTime() const;
    // Current state time / clip length (1 = one cycle played). 0 without a controller.
    float CurrentStateNormalizedTime() const;
    // The controller in use, or null when it is missing or bad.
    const AnimatorController* Controller() const;

    // Advances the state machine by dt seconds, raises the events passed and poses the
    // children (called by the AnimatorSystem; tests may call it directly).
    void Advance(float dt);

private:
    struct Pose {
        glm::vec3 position{0};
        glm::quat rotation{1, 0, 0, 0};
    };
    struct PlayingState {
        int state = -1;
        double time = 0;  // unwrapped play time of its clip, seconds
    };
    struct Playback {
        std::shared_ptr<const AnimatorController> controller;
        std::string loadedName;  // the controller name the bindings were made for
        bool loaded = false;
        std::vector<Ref<Entity>> targets;  // per binding; none where the path is missing
        // The targets below the entity as plain pointers (null for the others), taken from the
        // references anew only when its subtree lost an entity (bonesLosses: its SubtreeLosses then).
        std::vector<Entity*> bones;
        uint32_t bonesLosses = 0;
        std::vector<Pose> rest;            // per binding: the authored pose
        std::vector<Pose> poseA, poseB;
        PlayingState current, next;
        float blendDuration = 0, blendElapsed = 0;
        bool blending = false;
        std::vector<std::string> triggers;
        std::map<std::string, float, std::less<>> floats;
        std::vector<std::string> reportedEvents;  // events nobody answered, reported once
    };

    void EnsureLoaded() const;
    void Bind(Playback& p) const;
    float StateSpeed(int state) const;
    bool TryTransitions(Playback& p);
    void StartBlend(Playback& p, int to, float duration);
    void FireEvents(int state, double from, double to);
    void EvaluateState(const PlayingState& s, std::vector<Pose>& out) const;
    void ApplyPose(Playback& p);

    mutable Runtime<Playback> playback_;
};

}  // namespace th
