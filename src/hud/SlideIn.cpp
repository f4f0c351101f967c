/*
 * Slides a button up with two tweens on its anchored y: a zero-length one for the jump, then the
 * eased rise.
 */
#include "hud/SlideIn.h"

#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"

namespace th {

void SlideInFromBelow(Entity& button) {
    auto* rect = button.GetComponent<RectTransform>();
    if (!rect) return;
    Tweens& tweens = GetTweens(button.GetScene());
    tweens.MoveAnchoredY(*rect, kSlideFromY, 0);
    tweens.MoveAnchoredY(*rect, kSlideToY, kSlideTime).SetEase(Ease::OutBack);
}

}  // namespace th
