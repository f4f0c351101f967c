#pragma once
#include "engine/core/Component.h"

namespace th {

// On the camera: after every frame update it tells the scene's Mixer where positional sounds
// are heard from (its position and right axis).
class AudioListener : public Component {
    TH_COMPONENT(AudioListener)

public:
    void LateUpdate() override;
};

}  // namespace th
