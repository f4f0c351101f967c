#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// Varies any list of an enemy's parts: before its first frame each item is shown or hidden by
// an even draw, in list order. The choice never changes afterwards.
class EnemySkin : public Component {
    TH_COMPONENT(EnemySkin)

public:
    std::vector<Ref<Entity>> items;

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
};

}  // namespace th
