#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/audio/AudioClip.h"
#include "engine/core/Scene.h"

namespace th {

using SoundId = int;  // a registered sound; -1 is none

// How one sound plays.
struct SoundOptions {
    float volume = 1;          // times the sound's own gain [0, 1]
    float pitch = 1;           // playback rate: 2 is an octave up
    bool positional = false;   // panned and attenuated by position against the listener
    glm::vec3 position{0};     // world position of a positional sound
};

// The game's sound: registered sounds played as voices, two looping music tracks with
// crossfades, and the listener that positional sounds are heard from. A scene system that only
// holds state (scene.GetSystem<Mixer>()); whoever outputs sound (the window's audio device, a
// WAV capture) pulls samples with Render, so the mix follows simulated time and a run with a
// seed always sounds the same. Nothing allocates while playing or rendering.
class Mixer final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;
    static constexpr int kMaxVoices = 24;  // voices at once, all sounds together

    void Run(Scene&, float) override {}

    // Registers a sound (or replaces one of the same name) with its voice limit and gain.
    SoundId Add(std::string name, std::shared_ptr<const AudioClip> clip, int maxVoices = 4, float gain = 1);
    // The sound of that name, or -1.
    SoundId Find(std::string_view name) const;
    // Starts a voice of the sound now. Past its voice limit (or the overall one) the oldest voice
    // of that sound (or of all) makes way. No effect for -1 or while effects are at volume 0.
    void Play(SoundId sound, const SoundOptions& options = {});

    // Registers a looping music track; returns its number.
    int AddMusic(std::shared_ptr<const AudioClip> loop, float gain = 1);
    // Fades the given track in (and every other out) over fadeSeconds; -1 fades all out.
    void PlayMusic(int track, float fadeSeconds = 2);
    int CurrentMusic() const { return music_; }
    // How loud each track is now [0, 1] (before the music volume).
    float MusicLevel(int track) const;

    // Where positional sounds are heard from: the camera's position and right axis.
    void SetListener(glm::vec3 position, glm::vec3 right);
    // Volumes of music and of effects [0, 1].
    void SetVolumes(float music, float effects);
    float MusicVolume() const { return musicVolume_; }
    float EffectsVolume() const { return effectsVolume_; }
    // Seeds the generator of the small random variations callers may ask for (VariedOptions).
    void Seed(uint64_t seed) { random_ = static_cast<uint32_t>(seed * 2654435761u + 1); }
    // A random factor in [1 - spread, 1 + spread] from the mixer's own generator, so sound never
    // draws from the simulation's random numbers.
    float Vary(float spread);

    // Mixes the next frames into stereo (interleaved left, right), replacing its contents. A
    // limiter keeps the peak below full scale however many voices sound at once.
    void Render(float* stereo, size_t frames);
    // Voices sounding now.
    int ActiveVoices() const;
    // Mixed frames since the mixer was made (the mix's clock).
    uint64_t FramesRendered() const { return rendered_; }

private:
    struct Sound {
        std::string name;
        std::shared_ptr<const AudioClip> clip;
        int maxVoices = 4;
        float gain = 1;
    };
    struct Voice {
        const AudioClip* clip = nullptr;
        SoundId sound = -1;
        double position = 0;  // in samples of the clip
        float rate = 1;
        float left = 0, right = 0;
        uint64_t order = 0;   // start order, for stealing the oldest
    };
    struct Track {
        std::shared_ptr<const AudioClip> loop;
        float gain = 1;
        float level = 0;      // fade level now
        double position = 0;
    };

    std::vector<Sound> sounds_;
    std::array<Voice, kMaxVoices> voices_{};
    std::vector<Track> tracks_;
    int music_ = -1;
    float fadeRate_ = 1;      // level change per second of the running crossfade
    glm::vec3 listener_{0}, listenerRight_{1, 0, 0};
    float musicVolume_ = 0.6f, effectsVolume_ = 1;
    float limiter_ = 1;       // the limiter's gain now
    uint64_t started_ = 0, rendered_ = 0;
    uint32_t random_ = 12345;
};

}  // namespace th
