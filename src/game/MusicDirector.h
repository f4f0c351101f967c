#pragma once
#include "engine/core/Component.h"

namespace th {

// Chooses the music: the calm loop while the player builds, the driving one while a wave runs,
// crossfaded (silent in headless runs, which build no sound).
class MusicDirector : public Component {
    TH_COMPONENT(MusicDirector)

public:
    void Start() override;
    void Update() override;
};

}  // namespace th
