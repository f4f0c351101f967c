/*
 * Hands the entity's position and right axis to the Mixer, which applies them when a positional
 * sound starts.
 */
#include "engine/audio/AudioListener.h"

#include "engine/audio/Mixer.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"

namespace th {

TH_REGISTER_COMPONENT(AudioListener);

void AudioListener::LateUpdate() { GetScene().GetSystem<Mixer>().SetListener(GetEntity().Position(), GetEntity().Right()); }

}  // namespace th
