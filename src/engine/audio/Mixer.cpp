/*
 * Mixes sound effects and looping music into one stereo stream. Play fixes a voice's level, pan
 * and rate once, from the listener as it stands then; PlayMusic only picks a goal track and a fade
 * rate. Render does the sounding: it clears the buffer, adds the voices, adds the tracks while
 * moving their fade levels, and runs the limiter over the sum. Voice positions, fade levels and
 * limiter gain carry over from one Render call to the next.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace th {

namespace {
constexpr float kPanWidth = 14;        // metres to the side at which a sound is fully left or right
constexpr float kNearDistance = 12;    // metres within which a sound plays at full level
constexpr float kRolloff = 18;         // metres beyond kNearDistance that halve its level
constexpr float kLimit = 0.89f;        // the mix's peak stays below this (about -1 dBFS)
constexpr float kLimiterRelease = 0.00005f;  // limiter gain recovery per frame
constexpr size_t kBlock = 64;          // frames per limiter block
}  // namespace

SoundId Mixer::Add(std::string name, std::shared_ptr<const AudioClip> clip, int maxVoices, float gain) {
    // Looked up before name is moved into the new Sound, since the moved-from string can no longer
    // be relied on.
    SoundId existing = Find(name);
    Sound sound{std::move(name), std::move(clip), std::max(1, maxVoices), gain};
    if (existing >= 0) {
        // Voices of the old clip stop, since they point at it.
        for (Voice& v : voices_)
            if (v.sound == existing) v.clip = nullptr;
        // The slot is reused, so ids handed out earlier stay valid and play the new clip.
        sounds_[existing] = std::move(sound);
        return existing;
    }
    sounds_.push_back(std::move(sound));
    return static_cast<SoundId>(sounds_.size() - 1);
}

SoundId Mixer::Find(std::string_view name) const {
    for (size_t i = 0; i < sounds_.size(); ++i)
        if (sounds_[i].name == name) return static_cast<SoundId>(i);
    return -1;
}

float Mixer::Vary(float spread) {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    float unit = static_cast<float>(random_) / 4294967296.0f;  // [0, 1)
    // Maps unit 0 to 1 - spread and 0.5 to 1: with a spread of 0.1, a unit of 0.75 gives 1.05.
    return 1 + spread * (2 * unit - 1);
}

void Mixer::Play(SoundId sound, const SoundOptions& options) {
    if (sound < 0 || sound >= static_cast<SoundId>(sounds_.size()) || effectsVolume_ <= 0) return;
    const Sound& s = sounds_[sound];
    if (!s.clip || s.clip->samples.empty()) return;

    float level = s.gain * std::clamp(options.volume, 0.0f, 4.0f);
    float pan = 0;
    if (options.positional) {
        glm::vec3 offset = options.position - listener_;
        // A sound 7 m to the listener's right gets pan 0.5; from 14 m on it is fully right.
        pan = std::clamp(glm::dot(offset, listenerRight_) / kPanWidth, -1.0f, 1.0f);
        float beyond = std::max(0.0f, glm::length(offset) - kNearDistance);
        // At 30 m a sound is 18 m beyond the near distance and plays at half level; at 48 m, at a
        // third.
        level /= 1 + beyond / kRolloff;
    }
    if (level <= 1e-4f) return;

    // A free voice, else the oldest of this sound once it has its limit, else the oldest of all.
    int sameCount = 0;
    Voice* free = nullptr;
    Voice* oldestSame = nullptr;
    Voice* oldest = nullptr;
    for (Voice& v : voices_) {
        if (!v.clip) {
            if (!free) free = &v;
            continue;
        }
        if (v.sound == sound) {
            ++sameCount;
            if (!oldestSame || v.order < oldestSame->order) oldestSame = &v;
        }
        if (!oldest || v.order < oldest->order) oldest = &v;
    }
    // Add raises maxVoices to at least 1, so reaching the limit means oldestSame is set. The limit
    // is tested before free voices: a sound at its limit replaces its own oldest voice even when
    // others are idle.
    Voice* voice = sameCount >= s.maxVoices ? oldestSame : (free ? free : oldest);
    if (!voice) return;

    // Equal-power pan.
    float angle = (pan + 1) * 0.25f * 3.14159265f;
    // A bare pointer: the clip is kept alive by the entry in sounds_, which is why Add stops these
    // voices before it replaces that entry.
    voice->clip = s.clip.get();
    voice->sound = sound;
    voice->position = 0;
    voice->rate = std::clamp(options.pitch, 0.25f, 4.0f);
    // Pan 0 gives 45 degrees and about 0.707 of the level on each side; -1 gives all left. The
    // squares of both sides add up to the level squared at any pan.
    voice->left = level * std::cos(angle);
    voice->right = level * std::sin(angle);
    voice->order = ++started_;
}

int Mixer::AddMusic(std::shared_ptr<const AudioClip> loop, float gain) {
    tracks_.push_back(Track{std::move(loop), gain, 0, 0});
    return static_cast<int>(tracks_.size() - 1);
}

void Mixer::PlayMusic(int track, float fadeSeconds) {
    music_ = track >= 0 && track < static_cast<int>(tracks_.size()) ? track : -1;
    // Without a fade time the rate is so high that the first rendered frame reaches the goal
    // level.
    fadeRate_ = fadeSeconds > 0 ? 1 / fadeSeconds : 1e9f;
}

float Mixer::MusicLevel(int track) const {
    return track >= 0 && track < static_cast<int>(tracks_.size()) ? tracks_[track].level : 0.0f;
}

void Mixer::SetListener(glm::vec3 position, glm::vec3 right) {
    listener_ = position;
    float length = glm::length(right);
    // A right vector of almost no length is ignored and the previous axis kept, which avoids
    // dividing by zero.
    if (length > 1e-6f) listenerRight_ = right / length;
}

void Mixer::SetVolumes(float music, float effects) {
    musicVolume_ = std::clamp(music, 0.0f, 1.0f);
    effectsVolume_ = std::clamp(effects, 0.0f, 1.0f);
}

int Mixer::ActiveVoices() const {
    int n = 0;
    for (const Voice& v : voices_) n += v.clip != nullptr;
    return n;
}

void Mixer::Render(float* stereo, size_t frames) {
    std::fill(stereo, stereo + 2 * frames, 0.0f);
    rendered_ += frames;

    for (Voice& v : voices_) {
        if (!v.clip) continue;
        const std::vector<float>& samples = v.clip->samples;
        // Interpolation reads the sample after index, so a voice ends on reaching the last sample.
        // Play turns away empty clips, so size() - 1 cannot wrap around.
        const double last = static_cast<double>(samples.size() - 1);
        // The effects volume is applied here rather than in Play, so a change also reaches voices
        // already sounding.
        const float left = v.left * effectsVolume_, right = v.right * effectsVolume_;
        for (size_t i = 0; i < frames; ++i) {
            if (v.position >= last) {
                v.clip = nullptr;
                break;
            }
            size_t index = static_cast<size_t>(v.position);
            float frac = static_cast<float>(v.position - static_cast<double>(index));
            float s = samples[index] + (samples[index + 1] - samples[index]) * frac;
            stereo[2 * i] += s * left;
            stereo[2 * i + 1] += s * right;
            v.position += v.rate;
        }
    }

    const float fadeStep = fadeRate_ / kAudioRate;
    for (size_t t = 0; t < tracks_.size(); ++t) {
        Track& track = tracks_[t];
        const float goal = static_cast<int>(t) == music_ ? 1.0f : 0.0f;
        if (!track.loop || track.loop->samples.empty() || (track.level <= 0 && goal <= 0)) continue;
        const std::vector<float>& samples = track.loop->samples;
        const size_t size = samples.size();
        for (size_t i = 0; i < frames; ++i) {
            // min and max stop the level exactly at its goal. A 2 s fade takes about 88200 frames.
            track.level = goal > track.level ? std::min(goal, track.level + fadeStep) : std::max(goal, track.level - fadeStep);
            size_t index = static_cast<size_t>(track.position) % size;
            float s = samples[index] * track.gain * track.level * musicVolume_;
            stereo[2 * i] += s;
            stereo[2 * i + 1] += s;
            track.position += 1;
            if (track.position >= static_cast<double>(size)) track.position -= static_cast<double>(size);
        }
        if (track.level <= 0 && goal <= 0) track.position = 0;  // a track that comes back starts over
    }

    // The limiter: each block's gain comes down at once to keep its peak under kLimit, and
    // recovers slowly, so a crowd of strikes is louder but never clips.
    for (size_t start = 0; start < frames; start += kBlock) {
        size_t end = std::min(frames, start + kBlock);
        float peak = 0;
        for (size_t i = 2 * start; i < 2 * end; ++i) peak = std::max(peak, std::fabs(stereo[i]));
        // With the gain at 1, a peak of 1.78 brings it down to 0.5. The peak cannot be zero here,
        // as the product exceeds kLimit.
        if (peak * limiter_ > kLimit) limiter_ = kLimit / peak;
        for (size_t i = 2 * start; i < 2 * end; ++i) stereo[i] *= limiter_;
        // Recovery follows the scaling, so it first counts in the next block. A full block regains
        // 0.0032; from 0.5 back to 1 takes about 157 blocks, or 0.23 s.
        limiter_ = std::min(1.0f, limiter_ + kLimiterRelease * static_cast<float>(end - start));
    }
}

}  // namespace th
