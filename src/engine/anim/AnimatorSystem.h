#pragma once
#include <vector>

#include "engine/core/Scene.h"

namespace th {

class Animator;

// Advances every active, enabled Animator of the scene once per frame, in scene order, by the
// scaled frame time (the animation phase, after tweens and navigation).
class AnimatorSystem : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Animation;
    void Run(Scene& scene, float dt) override;

private:
    std::vector<Animator*> animators_;  // this frame's snapshot
};

}  // namespace th
