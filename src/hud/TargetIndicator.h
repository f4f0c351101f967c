#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/graphics/Camera.h"

namespace th {

// Markers at the border of the screen for enemies out of view: each frame, after all updates,
// it takes one enemy per spawn point (the one nearest the player, EnemyManager::GetNearEnemyPos)
// and, for each that lies outside the view, shows a marker at its projection pulled in from the
// screen's edges by m_edgeBuffer, with its arrow (templateArrow) turned toward the enemy. The
// markers are clones of templateIndicator, made beside it, kept in a pool that only grows;
// marker k serves the k-th position of the frame.
class TargetIndicator : public Component {
    TH_COMPONENT(TargetIndicator)

public:
    Ref<Camera> mainCamera;               // the main camera, looked up in Start
    float m_edgeBuffer = 100;             // screen pixels between a marker and each edge
    bool m_outOfScreen = false;           // the enemy handled last is outside the view
    Ref<Entity> templateIndicator;        // the marker template, an (inactive) entity of the HUD
    Ref<Entity> templateArrow;            // a child of the template turned toward the enemy, or none
    std::vector<Ref<Entity>> indicators;  // the pool of marker clones, in creation order

    void Visit(FieldVisitor& visitor) override;

    void Start() override;
    void LateUpdate() override;

    // v divided by its largest component (taken from max(v.x, 0), then v.y, then v.z); v as it
    // is when that is 0.
    static glm::vec3 Vector3Maxamize(glm::vec3 v);

private:
    // Marker k, cloned when the pool is short of it.
    Entity* Marker(size_t k);
    // Each marker's arrow, by pool index (none where the template has none).
    Runtime<std::vector<Ref<Entity>>> arrows_;
};

}  // namespace th
