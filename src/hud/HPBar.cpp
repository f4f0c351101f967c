#include "hud/HPBar.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "game/NumberText.h"

namespace th {

TH_REGISTER_COMPONENT(HPBar);

void HPBar::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(MyFiller);
    TH_FIELD(MyText);
    TH_FIELD(textMax);
    TH_FIELD(MaxValue);
    TH_FIELD(CurrentValue);
}

void HPBar::LateUpdate() {
    if (MyText) MyText->text = FormatTrunc(CurrentValue);
    if (MyFiller) {
        float fill = CurrentValue / MaxValue;
        // 0 / 0 has no meaning as a fill; an empty bar says it best.
        MyFiller->SetFillAmount(std::isnan(fill) ? 0.0f : fill);
    }
    if (textMax) textMax->text = FormatTrunc(MaxValue);
}

}  // namespace th
