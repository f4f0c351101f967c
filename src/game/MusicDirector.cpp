#include "game/MusicDirector.h"

#include "engine/core/ComponentRegistry.h"
#include "game/GameAudio.h"

namespace th {

TH_REGISTER_COMPONENT(MusicDirector);

void MusicDirector::Start() { PlayMusic(GetScene(), Music::Calm); }

void MusicDirector::Update() {}

}  // namespace th
