#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/ui/Image.h"

namespace th {

// The loading screen: covers the level for a fixed real-time wait when it starts (not the
// progress of any work), lifts, and announces the battle with a banner 2 s later. While it
// covers, the game mode reads `loading`: the countdown waits and the player cannot move.
// With Settings.SkipLoading the cover lifts within the same start-up step and is never drawn.
//
// Lives in the loading screen's root (UIManager.FakeUI); _goHide is the cover below it, so this
// entity stays active after the lift and its routines keep running. Its Start runs after the
// game manager's (which sets the mode `play` as it sets the level up).
class FakeLoading : public Component {
    TH_COMPONENT(FakeLoading)

public:
    static constexpr double kCoverSeconds = 3;   // real seconds the cover stays up
    static constexpr double kBannerSeconds = 2;  // real seconds from the lift to "BATTLE!"

    Ref<Image> _imageHide;  // the cover image; enabled while the screen covers the level
    Ref<Entity> _goHide;    // the cover's entity; active while the screen covers the level

    void Visit(FieldVisitor& visitor) override;
    bool Invoke(std::string_view operation) override;

    void Start() override;

    // Covers the level, sets the mode `loading` and starts the lift.
    void ShowLoading();

private:
    // Waits (unless SkipLoading), sets the mode `play` whatever it is, lifts the cover.
    Routine HideLoading();
    // Waits, then shows "BATTLE!".
    Routine Pull();
};

}  // namespace th
