#pragma once
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace th {

// How values between two keys are found: straight lines, or a Catmull-Rom curve through the
// keys (no corners at the keys; a looping clip whose first and last keys sit at 0 and its
// length curves smoothly across the seam).
enum class Interpolation { Linear, Smooth };

// One key of a channel: a time in seconds from the clip's start and a value (a local position,
// or Euler angles in degrees applied z, then x, then y, as Entity::Rotate does).
struct Keyframe {
    float time = 0;
    glm::vec3 value{0};
};

// The keyed motion of one entity below the animated one, addressed by a path of child names
// such as "Body/ArmR" ("" is the animated entity itself). Either channel may be empty.
struct AnimationTrack {
    std::string path;
    std::vector<Keyframe> rotation;  // Euler degrees
    std::vector<Keyframe> position;  // local position
    Interpolation interpolation = Interpolation::Smooth;
    int binding = -1;  // index into the controller's bindings
};

// A named moment of a clip; when playback passes it, the animator calls Invoke(name) on the
// components of its entity.
struct AnimationEvent {
    float time = 0;
    std::string name;
};

// The shortest clip a controller file may hold, in seconds.
inline constexpr float kMinClipLength = 0.001f;

// A keyframed clip: immutable once its controller has loaded it.
class AnimationClip {
public:
    std::string name;
    float length = 1;  // seconds, at least kMinClipLength
    bool loop = false;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;  // sorted by time, each within [0, length]

    // Seconds into the clip for a play time of t seconds: wrapped for a loop, else clamped.
    float LocalTime(double t) const;
    // The value of a channel at local time t.
    glm::vec3 Sample(const std::vector<Keyframe>& keys, float t, Interpolation interpolation) const;
    // A rotation channel at local time t (Euler keys interpolated, then turned into a rotation).
    glm::quat SampleRotation(const std::vector<Keyframe>& keys, float t, Interpolation interpolation) const;
    // Calls emit(event) for every event that playback reaches going from play time `from` to
    // `to`: events at times in (from, to], and at 0 when from is the start; once per cycle
    // of a loop, for at most maxCycles cycles.
    template <class F>
    void ForEachEventPassed(double from, double to, F&& emit, int maxCycles = 1000) const;
};

template <class F>
void AnimationClip::ForEachEventPassed(double from, double to, F&& emit, int maxCycles) const {
    if (events.empty() || !(to > from)) return;
    // Times in (from, to]; the very start of playback counts too, so an event at 0 fires as
    // the state begins.
    auto passed = [&](double t) { return (t > from && t <= to) || (from <= 0 && t <= 0); };
    if (!loop) {
        for (const AnimationEvent& e : events)
            if (passed(e.time)) emit(e);
        return;
    }
    const double len = length;
    long first = static_cast<long>(std::floor(from / len));
    long last = static_cast<long>(std::floor(to / len));
    if (last - first >= maxCycles) first = last - maxCycles + 1;
    for (long cycle = first; cycle <= last; ++cycle)
        for (const AnimationEvent& e : events)
            if (passed(static_cast<double>(cycle) * len + e.time)) emit(e);
}

}  // namespace th
