#pragma once
#include <vector>

namespace th {

// Mono sound samples in [-1, 1] at the mixer's rate (kAudioRate), made by code (see Synth.h).
struct AudioClip {
    std::vector<float> samples;
    float Seconds() const;
};

inline constexpr int kAudioRate = 44100;  // samples per second of every clip and of the mix

inline float AudioClip::Seconds() const { return static_cast<float>(samples.size()) / kAudioRate; }

}  // namespace th
