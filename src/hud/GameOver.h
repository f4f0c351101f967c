#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// On the level failed screen (UIManager.LevelFailedUI): every time the screen is activated, its restart button slides in from below
// (SlideInFromBelow). The button's press is wired in the level data (ReloadScene.RestartGame).
class GameOver : public Component {
    TH_COMPONENT(GameOver)

public:
    Ref<Entity> Button;  // the restart button, a UI element of the screen

    void Visit(FieldVisitor& visitor) override;
    void OnEnable() override;
};

}  // namespace th
