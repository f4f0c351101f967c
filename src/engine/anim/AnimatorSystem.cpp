/*
 * Gathers the scene's Animators afresh on each run and steps the active, enabled ones by dt.
 */
#include "engine/anim/AnimatorSystem.h"

#include "engine/anim/Animator.h"

namespace th {

void AnimatorSystem::Run(Scene& scene, float dt) {
    animators_.clear();
    scene.FindComponents(animators_);
    for (Animator* animator : animators_)
        if (animator->IsActiveAndEnabled()) animator->Advance(dt);
}

}  // namespace th
