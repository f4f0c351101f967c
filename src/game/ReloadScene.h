#pragma once
#include "engine/core/Component.h"

namespace th {

// Restarts the level; the restart buttons of the end screens call RestartGame by name.
class ReloadScene : public Component {
    TH_COMPONENT(ReloadScene)

public:
    bool Invoke(std::string_view operation) override;

    // Cancels every running tween and loads the level scene (index 0) anew at the end of the
    // frame; the stored settings and Player survive.
    void RestartGame();
};

}  // namespace th
