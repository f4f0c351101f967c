#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"

namespace th {

// An enemy's small screen bar, on the root of Settings.TemplateHPBarUnit; each enemy clones one
// under the HUD root. A hit shows it over its enemy (SetProgress) for Settings.TimeUnitBarVisible
// seconds; it hides itself when the time is up. While shown it stands 1.5 units above the
// enemy's feet on screen, placed after the frame's movement (LateUpdate). Once its enemy is gone
// the bar removes this component and stays where it is.
class HPBarUnit : public Component {
    TH_COMPONENT(HPBarUnit)

public:
    Ref<Image> MyFiller;     // fill amount: the share of hit points left
    float timeVisible = 0;   // seconds the bar stays up
    Ref<Entity> target;      // the enemy it follows

    void Visit(FieldVisitor& visitor) override;
    void LateUpdate() override;

    // Shows the bar over target with fill val (0 to 1) and restarts its time.
    void SetProgress(float val, Entity* target);

private:
    // Puts the bar over its target; false when the target is gone and the bar let it go.
    bool Place();
};

}  // namespace th
