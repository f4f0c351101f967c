#pragma once
#include <cstdint>

#include "engine/audio/AudioClip.h"

namespace th::synth {

// Small building blocks for sounds made by code: every function adds to or shapes a clip in
// place, so a sound is written as a few lines of layers. Times in seconds, frequencies in Hz.

enum class Wave { Sine, Triangle, Square, Saw, Noise };

// A clip of silence, seconds long.
AudioClip Silence(float seconds);

// One tone layer added to clip from start for length seconds: the frequency glides from
// startHz to endHz (exponentially), the level follows an attack / decay envelope (attack
// seconds up to gain, then an exponential decay with the given time constant).
struct Tone {
    Wave wave = Wave::Sine;
    float startHz = 440, endHz = 440;
    float start = 0, length = 0.2f;
    float gain = 0.5f;
    float attack = 0.005f;
    float decay = 0.1f;      // time constant of the fall after the attack, seconds
    uint32_t seed = 1;       // noise only
};
void Add(AudioClip& clip, const Tone& tone);

// A one-pole low-pass over the whole clip; cutoff in Hz.
void LowPass(AudioClip& clip, float cutoffHz);
// Scales the clip so its largest sample is peak.
void Normalize(AudioClip& clip, float peak);
// Short linear fades at both ends, so a clip never clicks when it starts or stops.
void FadeEnds(AudioClip& clip, float seconds);

}  // namespace th::synth
