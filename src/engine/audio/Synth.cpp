/*
 * Builds clips from layered tones and then shapes them. Add mixes one tone into a clip, so
 * repeated calls stack up; LowPass, Normalize and FadeEnds rework the samples in place. Sums may
 * pass 1 until Normalize scales them.
 */
#include "engine/audio/Synth.h"

#include <algorithm>
#include <cmath>

namespace th::synth {

namespace {
constexpr float kTwoPi = 6.28318530718f;

// A small deterministic noise source (xorshift), so clips are the same on every run.
struct Noise {
    // Must not be zero, or every later state would be zero too; Add replaces a zero seed with 1.
    uint32_t state;
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

float Shape(Wave wave, float phase, Noise& noise) {
    switch (wave) {
        case Wave::Sine: return std::sin(kTwoPi * phase);
        case Wave::Triangle: return 4 * std::fabs(phase - 0.5f) - 1;
        case Wave::Square: return phase < 0.5f ? 1.0f : -1.0f;
        case Wave::Saw: return 2 * phase - 1;
        case Wave::Noise: return noise.Next();
    }
    return 0;
}
}  // namespace

AudioClip Silence(float seconds) {
    AudioClip clip;
    clip.samples.assign(static_cast<size_t>(std::max(0.0f, seconds) * kAudioRate), 0.0f);
    return clip;
}

void Add(AudioClip& clip, const Tone& tone) {
    const size_t first = static_cast<size_t>(std::max(0.0f, tone.start) * kAudioRate);
    const size_t count = static_cast<size_t>(std::max(0.0f, tone.length) * kAudioRate);
    if (clip.samples.size() < first + count) clip.samples.resize(first + count, 0.0f);
    Noise noise{tone.seed ? tone.seed : 1u};
    // The pitch changes by an equal ratio per sample: from 200 to 800 Hz, it is at 400 Hz halfway.
    const float glide = count > 1 ? std::log(std::max(tone.endHz, 1.0f) / std::max(tone.startHz, 1.0f)) / count : 0.0f;
    float phase = 0;
    for (size_t i = 0; i < count; ++i) {
        float t = static_cast<float>(i) / kAudioRate;
        float hz = std::max(tone.startHz, 1.0f) * std::exp(glide * static_cast<float>(i));
        // Rises linearly to 1 during attack, then falls to about 0.37 after each further decay
        // seconds.
        float level = t < tone.attack ? t / std::max(tone.attack, 1e-4f)
                                      : std::exp(-(t - tone.attack) / std::max(tone.decay, 1e-4f));
        clip.samples[first + i] += tone.gain * level * Shape(tone.wave, phase, noise);
        // Adding up phase step by step keeps the wave unbroken while hz glides.
        phase += hz / kAudioRate;
        phase -= std::floor(phase);
    }
}

void LowPass(AudioClip& clip, float cutoffHz) {
    const float a = 1 - std::exp(-kTwoPi * cutoffHz / kAudioRate);
    float y = 0;
    for (float& s : clip.samples) s = y += a * (s - y);
}

void Normalize(AudioClip& clip, float peak) {
    float largest = 0;
    for (float s : clip.samples) largest = std::max(largest, std::fabs(s));
    // A silent clip stays as it is, since scaling would divide by zero.
    if (largest <= 1e-9f) return;
    const float scale = peak / largest;
    for (float& s : clip.samples) s *= scale;
}

void FadeEnds(AudioClip& clip, float seconds) {
    // At most half the clip, so the two ramps never overlap.
    const size_t n = std::min(clip.samples.size() / 2, static_cast<size_t>(seconds * kAudioRate));
    for (size_t i = 0; i < n; ++i) {
        float k = static_cast<float>(i) / std::max<size_t>(n, 1);
        clip.samples[i] *= k;
        clip.samples[clip.samples.size() - 1 - i] *= k;
    }
}

}  // namespace th::synth
