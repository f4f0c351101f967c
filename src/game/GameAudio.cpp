/*
 * Registers the game's clips with the scene's Mixer and plays them by enum value. EnableGameAudio
 * has to run first: the play functions return at once when GameAudio is missing or not enabled.
 * The ids in sounds and music are stored at the integer value of Sfx and Music, so the enum order
 * and the filling order must agree.
 */
#include "game/GameAudio.h"

#include <algorithm>

#include "engine/storage/Storage.h"
#include "game/SoundBank.h"

namespace th {

namespace {
constexpr float kPitchSpread = 0.05f;   // ± share of pitch each play varies by
constexpr float kVolumeSpread = 0.1f;   // ± share of volume
constexpr double kCoinRunGap = 0.6;     // seconds between coins that still count as one run
constexpr float kCoinRunStep = 0.06f;   // pitch added per coin of a run
constexpr int kCoinRunMax = 12;

// Turns a stored percentage into a factor from 0 to 1: 60 gives 0.6, and an out-of-range 250 is
// clamped to 1.
float StoredVolume(const char* key, int fallback) {
    return std::clamp(Storage::Default().GetInt(key, fallback), 0, 100) / 100.0f;
}
}  // namespace

void EnableGameAudio(Scene& scene, uint64_t seed) {
    GameAudio& audio = scene.GetSystem<GameAudio>();
    Mixer& mixer = scene.GetSystem<Mixer>();
    // A second call skips this block, so no clip is added twice; it only reseeds the mixer and
    // reads the volumes again.
    if (!audio.enabled) {
        for (int i = 0; i < kSfxCount; ++i) {
            Sfx sfx = static_cast<Sfx>(i);
            audio.sounds[i] = mixer.Add("sfx" + std::to_string(i), SfxClip(sfx), SfxVoiceLimit(sfx));
        }
        audio.music[0] = mixer.AddMusic(MusicClip(Music::Calm));
        audio.music[1] = mixer.AddMusic(MusicClip(Music::Battle));
        audio.enabled = true;
    }
    mixer.Seed(seed);
    mixer.SetVolumes(StoredVolume(kMusicVolumeKey, kDefaultMusicVolume),
                     StoredVolume(kEffectsVolumeKey, kDefaultEffectsVolume));
}

void PlaySfx(Scene& scene, Sfx sfx) {
    GameAudio* audio = scene.FindSystem<GameAudio>();
    if (!audio || !audio->enabled) return;
    Mixer& mixer = scene.GetSystem<Mixer>();
    SoundOptions options;
    options.pitch = mixer.Vary(kPitchSpread);
    options.volume = mixer.Vary(kVolumeSpread);
    mixer.Play(audio->sounds[static_cast<int>(sfx)], options);
}

void PlaySfx(Scene& scene, Sfx sfx, const glm::vec3& position, float pitch) {
    GameAudio* audio = scene.FindSystem<GameAudio>();
    if (!audio || !audio->enabled) return;
    Mixer& mixer = scene.GetSystem<Mixer>();
    SoundOptions options;
    options.positional = true;
    options.position = position;
    // The random factor multiplies the caller's pitch, so the spread stays in proportion to it.
    options.pitch = pitch * mixer.Vary(kPitchSpread);
    options.volume = mixer.Vary(kVolumeSpread);
    mixer.Play(audio->sounds[static_cast<int>(sfx)], options);
}

void PlayCoinSfx(Scene& scene, const glm::vec3& position) {
    GameAudio* audio = scene.FindSystem<GameAudio>();
    if (!audio || !audio->enabled) return;
    // Unscaled time, so slowing or pausing the game does not change which coins count as one run.
    const double now = scene.GetTime().unscaledTime;
    // The first coin plays at pitch 1, and each coin within 0.6 s of the one before adds 0.06: the
    // fourth plays at 1.18, and from the thirteenth on the pitch holds at 1.72. A longer gap
    // starts again at 1.
    audio->coinRun = now - audio->lastCoin <= kCoinRunGap ? std::min(audio->coinRun + 1, kCoinRunMax) : 0;
    audio->lastCoin = now;
    Mixer& mixer = scene.GetSystem<Mixer>();
    SoundOptions options;
    options.positional = true;
    options.position = position;
    options.pitch = 1 + kCoinRunStep * audio->coinRun;  // no random spread: the rise must be heard
    options.volume = mixer.Vary(kVolumeSpread);
    mixer.Play(audio->sounds[static_cast<int>(Sfx::Coin)], options);
}

void PlayMusic(Scene& scene, Music music) {
    GameAudio* audio = scene.FindSystem<GameAudio>();
    if (!audio || !audio->enabled) return;
    Mixer& mixer = scene.GetSystem<Mixer>();
    int track = audio->music[static_cast<int>(music)];
    // Asking for the track that is already current does nothing, so callers may repeat the request
    // without restarting the loop.
    if (mixer.CurrentMusic() != track) mixer.PlayMusic(track, 2.5f);
}

}  // namespace th
