#pragma once
#include <array>

#include <glm/vec3.hpp>

#include "engine/audio/Mixer.h"
#include "engine/core/Scene.h"

namespace th {

// The game's sound effects, one per action a player hears.
enum class Sfx {
    AxeWood, AxeStone, NodeShrink, Deposit, TowerRise, PikesRise, WallBreak, ArrowLoose, ArrowHit,
    EnemyStruck, EnemyKilled, PlayerHurt, PlayerDie, PlayerRespawn, Coin, CountdownTick, WaveHorn,
    WaveEnded, HeartBeat, LevelFailed, LevelComplete, Button,
    Count
};
inline constexpr int kSfxCount = static_cast<int>(Sfx::Count);

// The game's music loops.
enum class Music { Calm, Battle };

// Which of the game's sounds the scene's Mixer holds. Headless runs stay silent and build none;
// the window and --audio-out switch sound on with EnableGameAudio. A scene system holding state.
class GameAudio final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;
    void Run(Scene&, float) override {}

    bool enabled = false;
    std::array<SoundId, kSfxCount> sounds{};
    std::array<int, 2> music{-1, -1};
    double lastCoin = -10;  // unscaled time of the last coin sound
    int coinRun = 0;        // coins taken in quick succession
};

// Builds the game's sounds and music (once per process) into the scene's Mixer, reads the
// stored volumes ("MusicVolume", "EffectsVolume", 0 to 100) and seeds the variations.
void EnableGameAudio(Scene& scene, uint64_t seed);
// Plays an effect with a little random variation of pitch and volume, so repeats don't grate;
// with a position it is heard from there relative to the camera. Silent while audio is off.
void PlaySfx(Scene& scene, Sfx sfx);
void PlaySfx(Scene& scene, Sfx sfx, const glm::vec3& position, float pitch = 1);
// A coin taken: the pitch rises over a quick run of coins.
void PlayCoinSfx(Scene& scene, const glm::vec3& position);
// Crossfades to the given music loop.
void PlayMusic(Scene& scene, Music music);

// The stored volume keys and their defaults (percent).
inline constexpr const char* kMusicVolumeKey = "MusicVolume";
inline constexpr const char* kEffectsVolumeKey = "EffectsVolume";
inline constexpr int kDefaultMusicVolume = 60;
inline constexpr int kDefaultEffectsVolume = 100;

}  // namespace th
