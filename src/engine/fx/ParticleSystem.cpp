/*
 * Emits particles in bursts and at a steady rate, moves them, and retires them by age. Play opens
 * a cycle with a burst, and Update drives Simulate, which ages and removes old particles before it
 * emits new ones. Bursts and rate both go through Emit, which enforces maxParticles, and SpawnOne,
 * which draws the random values. Once a non-looping play has stopped emitting and its last
 * particle is gone, Update may destroy or switch off the entity.
 */
#include "engine/fx/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"

namespace th {

TH_REGISTER_COMPONENT(ParticleSystem);

void ParticleSystem::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(playOnAwake);
    TH_FIELD(loop);
    TH_FIELD(duration);
    TH_FIELD(burstCount);
    TH_FIELD(rate);
    TH_FIELD(lifetime);
    TH_FIELD(lifetimeVariation);
    TH_FIELD(speed);
    TH_FIELD(speedVariation);
    TH_FIELD(spread);
    TH_FIELD(emitRadius);
    TH_FIELD(startSize);
    TH_FIELD(endSize);
    TH_FIELD(startColor);
    TH_FIELD(endColor);
    TH_FIELD(gravity);
    TH_FIELD(drag);
    TH_FIELD(maxParticles);
    TH_FIELD(destroyWhenDone);
    TH_FIELD(disableWhenDone);
}

bool ParticleSystem::Validate(std::string* error) {
    std::string problem;
    // Comparisons are written as !(x > 0) so that NaN fails too. Only the first problem found is
    // reported.
    if (!(lifetime > 0)) problem = "lifetime must be above 0 seconds, not " + FormatFloat(lifetime);
    else if (!(duration > 0)) problem = "duration must be above 0 seconds, not " + FormatFloat(duration);
    else if (burstCount < 0) problem = "burstCount must not be negative";
    else if (!(rate >= 0)) problem = "rate must not be negative";
    else if (maxParticles < 0) problem = "maxParticles must not be negative";
    else if (!(spread >= 0 && spread <= 180)) problem = "spread must lie in [0, 180] degrees, not " + FormatFloat(spread);
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

void ParticleSystem::OnEnable() {
    if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() { Stop(true); }

bool ParticleSystem::Invoke(std::string_view operation) {
    if (operation == "Play") {
        Play();
        return true;
    }
    if (operation == "Stop") {
        Stop();
        return true;
    }
    return false;
}

void ParticleSystem::Play() {
    State& s = *state_;
    s.emitting = true;
    // Stays set after the play ends, so Update can tell a finished effect from one that has not
    // started yet.
    s.playedOnce = true;
    s.cycleTime = 0;
    s.emitDebt = 0;
    Emit(burstCount);
}

void ParticleSystem::Stop(bool clear) {
    state_->emitting = false;
    if (clear) state_->particles.clear();
}

bool ParticleSystem::IsPlaying() const { return state_->emitting || !state_->particles.empty(); }

// Particles beyond maxParticles are dropped, not postponed. A zero or negative count emits
// nothing.
void ParticleSystem::Emit(int count) {
    for (int i = 0; i < count && int(state_->particles.size()) < maxParticles; ++i) SpawnOne();
}

void ParticleSystem::SpawnOne() {
    Random& random = GetRandom();
    const Entity& entity = GetEntity();
    // A direction inside the cone: cos(theta) uniform in [cos(spread), 1] spreads particles
    // evenly over the cap rather than bunching them at the axis.
    float halfAngle = glm::radians(std::clamp(spread, 0.0f, 180.0f));
    // With spread 60 the cosine is 0.5, so a random value of 0.5 gives cosTheta 0.75. Spread 180
    // reaches down to -1, the whole sphere.
    float cosTheta = 1.0f - random.Value() * (1.0f - std::cos(halfAngle));
    // Rounding can push the difference slightly below zero, which would make the square root NaN.
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = random.Value() * glm::two_pi<float>();
    glm::vec3 local{sinTheta * std::cos(phi), cosTheta, sinTheta * std::sin(phi)};
    glm::vec3 direction = entity.Rotation() * local;

    Particle p;
    p.position = entity.Position();
    // The cube root fills the ball evenly: half the radius holds an eighth of the volume, and a
    // random value of 0.125 lands exactly there.
    if (emitRadius > 0) p.position += random.OnUnitSphere() * (emitRadius * std::cbrt(random.Value()));
    float speedScale = 1.0f + speedVariation * random.Range(-1.0f, 1.0f);
    p.velocity = direction * (speed * speedScale);
    // A variation of 1 can bring the lifetime down to zero; the floor keeps age / lifetime in
    // Simulate finite.
    p.lifetime = std::max(1e-3f, lifetime * (1.0f + lifetimeVariation * random.Range(-1.0f, 1.0f)));
    p.size = startSize;
    p.color = startColor;
    state_->particles.push_back(p);
}

void ParticleSystem::Update() {
    Simulate(GetTime().deltaTime);
    // An emitter that has not been played must not count as done, or destroyWhenDone would remove
    // it while it waits for Play.
    if (loop || !state_->playedOnce || IsPlaying()) return;
    if (destroyWhenDone)
        GetScene().Destroy(&GetEntity());
    else if (disableWhenDone)
        GetEntity().SetActive(false);
}

void ParticleSystem::Simulate(float dt) {
    State& s = *state_;
    if (dt <= 0) return;

    auto& particles = s.particles;
    // Drag 2 over 0.1 s keeps 0.8 of the velocity. Without the clamp, drag 20 over the same step
    // would give -1 and reverse the motion.
    float dragFactor = std::max(0.0f, 1.0f - drag * dt);
    for (Particle& p : particles) {
        p.age += dt;
        p.velocity.y -= gravity * dt;
        p.velocity *= dragFactor;
        p.position += p.velocity * dt;
        float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        p.size = startSize + (endSize - startSize) * t;
        p.color = startColor + (endColor - startColor) * t;
    }
    // Removing the dead before emitting frees their places under maxParticles within the same
    // step.
    particles.erase(std::remove_if(particles.begin(), particles.end(),
                                   [](const Particle& p) { return p.age >= p.lifetime; }),
                    particles.end());

    if (!s.emitting) return;
    float cycle = std::max(duration, 1e-3f);
    float remaining = dt;
    // Walk the frame through cycle boundaries so that a looping emitter bursts on each one.
    while (remaining > 0 && s.emitting) {
        float step = std::min(remaining, cycle - s.cycleTime);
        // Fractions carry over between frames: rate 30 at 1/60 s adds 0.5 a frame, so one particle
        // leaves every second frame.
        s.emitDebt += rate * step;
        // The tolerance keeps float sums such as 40 x 0.5 s from landing on 19.9999.
        int whole = int(s.emitDebt + 1e-4f);
        // The tolerance above may round up past the debt, so the remainder is held at zero or
        // more.
        s.emitDebt = std::max(0.0f, s.emitDebt - float(whole));
        Emit(whole);
        s.cycleTime += step;
        remaining -= step;
        // For a 1 s cycle at 0.9 and a 0.3 s frame, the first step is 0.1 and ends the cycle; a
        // looping emitter bursts and spends the other 0.2 in the next one. The margin absorbs
        // rounding in cycleTime.
        if (s.cycleTime >= cycle - 1e-6f) {
            if (loop) {
                s.cycleTime = 0;
                Emit(burstCount);
            } else {
                // Ends the while loop as well, so the rest of the frame emits nothing.
                s.emitting = false;
            }
        }
    }
}

}  // namespace th
