/*
 * Picks the music from the wave state and requests it every frame, not just on a change; with no
 * EnemyManager registered it stays calm.
 */
#include "game/MusicDirector.h"

#include "engine/core/ComponentRegistry.h"
#include "enemies/EnemyManager.h"
#include "game/GameAudio.h"

namespace th {

TH_REGISTER_COMPONENT(MusicDirector);

void MusicDirector::Start() { PlayMusic(GetScene(), Music::Calm); }

void MusicDirector::Update() {
    EnemyManager* waves = EnemyManager::instance.Get();
    PlayMusic(GetScene(), waves && waves->IsWaveActive() ? Music::Battle : Music::Calm);
}

}  // namespace th
