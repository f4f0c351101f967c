#pragma once
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace th {

// A screen bar that follows a world object (hit points of towers, walls and the player, a
// tower's upgrade gold): draws CurrentValue against MaxValue as a filled image and as numbers.
// Its owner sets the two values and places and shows the bar; the bar draws them after all
// frame updates (LateUpdate), so it shows the values set during that frame.
class HPBar : public Component {
    TH_COMPONENT(HPBar)

public:
    Ref<Image> MyFiller;  // fill amount CurrentValue / MaxValue
    Ref<Label> MyText;    // the current value, cut toward zero
    Ref<Label> textMax;   // optional: the maximum, cut toward zero
    float MaxValue = 0;
    float CurrentValue = 0;

    void Visit(FieldVisitor& visitor) override;
    void LateUpdate() override;
};

}  // namespace th
