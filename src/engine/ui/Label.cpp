/*
 * Registers the label and hands its text settings to the visitor, after the colour fields that
 * Graphic contributes.
 */
#include "engine/ui/Label.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(Label);

void Label::Visit(FieldVisitor& visitor) {
    Graphic::Visit(visitor);
    TH_FIELD(text);
    TH_FIELD(fontSize);
    TH_FIELD(alignment);
    TH_FIELD(outline);
    TH_FIELD(outlineColor);
    TH_FIELD(shadow);
    TH_FIELD(shadowColor);
    TH_FIELD(shadowOffset);
}

}  // namespace th
