#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/Mixer.h"

namespace th {

// Collects a mixer's output over simulated time, frame by frame of the game, and writes it as a
// 16-bit stereo WAV file (--audio-out): the same seed and inputs give the same file.
class AudioCapture {
public:
    explicit AudioCapture(Mixer& mixer) : mixer_(mixer) {}

    // Mixes the samples that dt seconds of game time hold (fractions carried to the next call).
    void Advance(float dt);
    // Interleaved left/right samples mixed so far.
    const std::vector<int16_t>& Samples() const { return samples_; }
    // Writes the WAV file; false with a message naming the file.
    bool Write(const std::string& path, std::string* error) const;

private:
    Mixer& mixer_;
    double carry_ = 0;
    std::vector<float> scratch_;
    std::vector<int16_t> samples_;
};

// Writes interleaved 16-bit stereo samples at kAudioRate as a WAV file.
bool WriteWav(const std::string& path, const std::vector<int16_t>& stereo, std::string* error);

}  // namespace th
