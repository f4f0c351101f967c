#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Label.h"

namespace th {

// The HUD: the roots of the screen UI that other components need (the parent of run-time HUD
// clones, the loading screen, the two end screens, the in-game HUD, the frame-rate overlay),
// the floating text template, and the three stock counters it refreshes every frame.
//
// Lifecycle: the first one created while none is live registers as Instance on Awake and
// switches the loading screen's root on; a duplicate destroys its own entity in Start. In
// Start, registered or not, it hides the frame-rate overlay when Settings.InfoDisplay is off.
class UIManager : public Component {
    TH_COMPONENT(UIManager)

public:
    static Ref<UIManager> Instance;

    Ref<Entity> HUDRoot;
    Ref<Entity> FakeUI;
    Ref<Entity> LevelFailedUI;
    Ref<Entity> LevelCompleteUI;
    Ref<Entity> IngameUI;
    Ref<Entity> FPSCounter;
    Ref<Entity> FloatingTextPF;
    Ref<Label> WoodCount;
    Ref<Label> StoneCount;
    Ref<Label> GoldCount;
    bool colourBlind = false;  // the player's colour-blind-safe mode (a stored option): see ColourCues

    void Visit(FieldVisitor& visitor) override;

    void Awake() override;
    void Start() override;
    void Update() override;
};

}  // namespace th
