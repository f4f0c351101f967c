#pragma once
#include "engine/core/Component.h"

namespace th {

// Marks a subtree of screen UI that only shows the game to the player and never feeds it back
// (first-time hints): its state depends on the player's store, not on the run, so state hashes
// leave the subtree out and a run hashes the same whether it shows or not. What is below it
// must not change anything outside it.
class PresentationOnly : public Component {
    TH_COMPONENT(PresentationOnly)
};

}  // namespace th
