#pragma once
#include "engine/core/Entity.h"

namespace th {

// The end screens' restart button entrance: the button's anchored y jumps to kSlideFromY (below
// the visible area) and rises to kSlideToY over kSlideTime with ease-out-back, overshooting a
// little before it settles. Nothing for an entity without a RectTransform.
inline constexpr float kSlideFromY = -1400;
inline constexpr float kSlideToY = -500;
inline constexpr float kSlideTime = 1.5f;
void SlideInFromBelow(Entity& button);

}  // namespace th
