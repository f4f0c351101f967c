#pragma once
#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace th {

// The development keys (complete or fail the level, shake, cheat, next wave, heal and hurt).
// On by default: scenario runs, tests and the bot script them. The window turns them off
// unless it runs with --dev, so W and S only move the character there.
bool DevKeysEnabled();
void SetDevKeysEnabled(bool enabled);

// The development key went down this frame and development keys are on.
inline bool DevKeyDown(Scene& scene, Key key) {
    return DevKeysEnabled() && scene.GetSystem<Input>().GetKeyDown(key);
}

}  // namespace th
