#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"

namespace th {

// One live particle, in world space.
struct Particle {
    glm::vec3 position{0};
    glm::vec3 velocity{0};
    float age = 0;       // seconds since birth
    float lifetime = 1;  // seconds
    float size = 1;      // world units, current
    Color color{1, 1, 1, 1};  // current
};

// A small CPU particle emitter: a burst and/or a continuous rate of particles leaving the
// entity's position in a cone around its up axis, simulated in world space with gravity, size
// and colour blended from start to end over each particle's life. Templates are cloned and
// played like any entity; simulation runs in Update on scaled time with the scene's Random.
// The renderer reads Particles(). Switching the entity on plays it (with playOnAwake), switching it
// off stops it and clears its particles, so an effect toggled with SetActive restarts each time.
class ParticleSystem : public Component {
    TH_COMPONENT(ParticleSystem)
public:
    bool playOnAwake = true;   // plays whenever the component becomes enabled and active
    bool loop = false;         // emission restarts every duration seconds
    float duration = 1;        // seconds of one emission cycle
    int burstCount = 10;       // particles emitted at the start of each cycle
    float rate = 0;            // particles per second during a cycle
    float lifetime = 1;        // seconds each particle lives
    float lifetimeVariation = 0;  // ± share of lifetime, 0..1
    float speed = 2;           // world units per second at birth
    float speedVariation = 0;  // ± share of speed, 0..1
    float spread = 30;         // cone half-angle around the up axis, degrees (180 = all ways)
    float emitRadius = 0;      // particles are born within this sphere, world units
    float startSize = 0.2f;    // world units
    float endSize = 0;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};
    float gravity = 0;         // world units / s² pulling down (negative lifts)
    float drag = 0;            // share of velocity lost per second
    int maxParticles = 200;
    bool destroyWhenDone = false;  // destroys the entity once a non-looping play has ended
    bool disableWhenDone = false;  // else switches the entity off then (an effect kept to play again)

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    // "Play" and "Stop" by name (level data bindings, animation events).
    bool Invoke(std::string_view operation) override;

    // Starts a new emission cycle (keeping particles already alive).
    void Play();
    // Stops emitting; live particles finish their lives. clear also removes them.
    void Stop(bool clear = false);
    // Emitting, or particles still alive.
    bool IsPlaying() const;
    bool IsEmitting() const { return state_->emitting; }
    // Emits count particles now, even while stopped.
    void Emit(int count);
    // Advances the simulation by dt seconds (Update calls it with the scaled frame time).
    void Simulate(float dt);

    const std::vector<Particle>& Particles() const { return state_->particles; }

private:
    struct State {
        std::vector<Particle> particles;
        bool emitting = false;
        bool playedOnce = false;
        float cycleTime = 0;
        float emitDebt = 0;  // fractional particles owed by the rate
    };
    void SpawnOne();
    Runtime<State> state_;
};

}  // namespace th
