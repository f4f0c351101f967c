/*
 * Shows or hides each listed part by its own random draw at Start.
 */
#include "enemies/EnemySkin.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Random.h"

namespace th {

TH_REGISTER_COMPONENT(EnemySkin);

void EnemySkin::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(items);
}

void EnemySkin::Start() {
    for (Ref<Entity>& item : items) {
        // Drawn for empty items too, keeping later draws in step.
        const bool shown = GetRandom().Range(0, 100) < 50;
        if (item) item->SetActive(shown);
    }
}

}  // namespace th
