#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// The way an enemy walks: way points from its spawn point towards the king tower, in walking
// order. Every enemy of the spawn point shares this one list.
class Road : public Component {
    TH_COMPONENT(Road)

public:
    std::vector<Ref<Entity>> points;  // way points, in walking order

    void Visit(FieldVisitor& visitor) override;

    const std::vector<Ref<Entity>>& GetPoints() const { return points; }
};

}  // namespace th
