/*
 * Points at enemies outside the view with markers near the screen's edge. LateUpdate hides pooled
 * markers beyond this frame's position count, then projects each position through mainCamera,
 * clamps it to the inset screen area and turns the arrow. Marker supplies the k-th clone, making
 * it on first need. Slot k of indicators and of arrows_ must belong to the same clone.
 */
#include "hud/TargetIndicator.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/ui/RectTransform.h"
#include "enemies/EnemyManager.h"

namespace th {

TH_REGISTER_COMPONENT(TargetIndicator);
TH_REQUIRE_IN_LEVEL(TargetIndicator, EnemyManager);

void TargetIndicator::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(mainCamera);
    TH_FIELD(m_edgeBuffer);
    TH_FIELD(m_outOfScreen);
    TH_FIELD(templateIndicator);
    TH_FIELD(templateArrow);
    TH_FIELD(indicators);
}

void TargetIndicator::Start() { mainCamera = Camera::Main(GetScene()); }

glm::vec3 TargetIndicator::Vector3Maxamize(glm::vec3 v) {
    // For (0.4, 2, 0.1) the largest is 2 and the result (0.2, 1, 0.05). With no positive component
    // it stays 0, and v is returned undivided.
    float largest = std::max(v.x, 0.0f);
    if (v.y > largest) largest = v.y;
    if (v.z > largest) largest = v.z;
    return largest == 0 ? v : v / largest;
}

Entity* TargetIndicator::Marker(size_t k) {
    std::vector<Ref<Entity>>& arrows = *arrows_;
    // An existing slot is returned even when its Ref is empty; LateUpdate then skips that
    // position.
    if (k < indicators.size()) return indicators[k].Get();
    Entity* clone = GetScene().Instantiate(*templateIndicator, templateIndicator->Parent());
    indicators.push_back(clone);
    // The clone's arrow is the child standing where the template's does.
    Entity* arrow = nullptr;
    if (templateArrow && templateArrow->Parent() == templateIndicator.Get())
        arrow = clone->FindChild(templateArrow->Name());
    // Resizing to the pool's length puts the new arrow at its clone's index even if arrows_ was
    // shorter than the pool.
    arrows.resize(indicators.size());
    arrows.back() = arrow;
    return clone;
}

void TargetIndicator::LateUpdate() {
    EnemyManager* waves = EnemyManager::instance.Get();
    if (!waves || !mainCamera || !templateIndicator) return;
    const std::vector<glm::vec3>& positions = waves->GetNearEnemyPos();
    const size_t n = positions.size();
    for (size_t k = n; k < indicators.size(); ++k)
        if (indicators[k] && indicators[k]->ActiveSelf()) indicators[k]->SetActive(false);

    const glm::vec2 screen = glm::vec2(GetScene().ScreenSize());
    for (size_t k = 0; k < n; ++k) {
        Entity* marker = Marker(k);
        if (!marker) continue;
        const glm::vec3 p = positions[k];
        if (glm::dot(p, p) < 1e-10f) {
            // An enemy at the origin ends the frame's work: the markers after it keep their state.
            marker->SetActive(false);
            return;
        }
        glm::vec3 v = mainCamera->WorldToViewportPoint(p);
        m_outOfScreen = v.x > 1 || v.y > 1 || v.x < 0 || v.y < 0;
        // A point behind the camera projects mirrored, so x and y are flipped about the middle and
        // then scaled toward the edge: (-0.5, 0.5) becomes (1.5, 0.5, 0.1), and dividing by 1.5
        // gives x = 1, the right edge.
        if (!(v.z > 0)) v = Vector3Maxamize(glm::vec3(1 - v.x, 1 - v.y, 0.1f));
        const glm::vec3 s = mainCamera->ViewportToScreenPoint(v);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. With a buffer of 100, a width of 1920 gives 100 to 1820, and a width of
        // 150 gives 100 to 100.
        const float x = std::clamp(s.x, m_edgeBuffer, std::max(m_edgeBuffer, screen.x - m_edgeBuffer));
        const float y = std::clamp(s.y, m_edgeBuffer, std::max(m_edgeBuffer, screen.y - m_edgeBuffer));
        if (marker->ActiveSelf() != m_outOfScreen) marker->SetActive(m_outOfScreen);
        if (!m_outOfScreen) continue;
        if (auto* rect = marker->GetComponent<RectTransform>()) rect->SetScreenPosition({x, y});
        // The arrow, drawn pointing up, turns toward the enemy as seen from the screen's middle.
        if (Entity* arrow = k < arrows_->size() ? (*arrows_)[k].Get() : nullptr) {
            // Uses the unclamped projection, so the edge inset does not bend the direction. atan2
            // measures from +x while the arrow rests along +y, hence the quarter turn taken off:
            // straight along +y gives 90 - 90 = 0 degrees.
            const glm::vec2 d = glm::vec2(s) - screen * 0.5f;
            const float angle = std::atan2(d.y, d.x) - glm::half_pi<float>();
            arrow->SetLocalRotation(glm::angleAxis(angle, glm::vec3(0, 0, 1)));
        }
    }
}

}  // namespace th
