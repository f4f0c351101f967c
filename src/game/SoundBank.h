#pragma once
#include <memory>

#include "engine/audio/AudioClip.h"
#include "game/GameAudio.h"

namespace th {

// The game's sounds, made by code from a few tone and noise layers each (no sound files):
// built once per process on first use and shared by every scene.
std::shared_ptr<const AudioClip> SfxClip(Sfx sfx);
std::shared_ptr<const AudioClip> MusicClip(Music music);
// How many voices of an effect may sound at once, so a crowd stays clear.
int SfxVoiceLimit(Sfx sfx);

}  // namespace th
