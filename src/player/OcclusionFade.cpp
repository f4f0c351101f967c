/*
 * Decides each frame, per Occluder, whether it hides the player, and passes the answer to
 * Occluder::Fade. LateUpdate first applies a cheap ground-plane distance test, then builds the
 * occluder's world box and tests the sight lines to head and feet against it. Fade is also called
 * with false, since that is what brings a faded occluder back.
 */
#include "player/OcclusionFade.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(OcclusionFade);

namespace {

// Horizontal distance from p to the segment a-b.
float FlatDistanceToSegment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
    glm::vec2 q(p.x, p.z), s(a.x, a.z), e(b.x, b.z);
    glm::vec2 d = e - s;
    float len2 = glm::dot(d, d);
    // t is the nearest point's share of the way from s to e. A camera straight above the feet
    // shrinks the segment to a point, and t = 0 avoids dividing by zero.
    float t = len2 > 1e-8f ? std::clamp(glm::dot(q - s, d) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(q - (s + d * t));
}

}  // namespace

bool SegmentHitsBox(glm::vec3 a, glm::vec3 b, glm::vec3 min, glm::vec3 max) {
    // enter and exit bound the part of the segment inside the axes tested so far: 0.4..0.6 on x
    // and 0.7..0.9 on y give enter 0.7 > exit 0.6, a miss.
    float enter = 0, exit = 1;
    glm::vec3 d = b - a;
    for (int axis = 0; axis < 3; ++axis) {
        // Parallel to this pair of faces: dividing by d would blow up, so the start point alone
        // decides.
        if (std::fabs(d[axis]) < 1e-8f) {
            if (a[axis] < min[axis] || a[axis] > max[axis]) return false;
            continue;
        }
        float t0 = (min[axis] - a[axis]) / d[axis], t1 = (max[axis] - a[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
        if (enter > exit) return false;
    }
    return true;
}

void OcclusionFade::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(headHeight);
    TH_FIELD(feetHeight);
}

void OcclusionFade::LateUpdate() {
    PlayerController* player = PlayerController::Instance.Get();
    // Without an active player, as during the ragdoll, hiding stays false and faded scenery
    // recovers.
    const bool watching = player && player->GetEntity().ActiveInHierarchy();
    const glm::vec3 eye = GetEntity().Position();
    const glm::vec3 feet = watching ? player->GetEntity().Position() : glm::vec3(0);
    const glm::vec3 head = feet + glm::vec3(0, headHeight, 0), low = feet + glm::vec3(0, feetHeight, 0);
    const float dt = GetTime().unscaledDeltaTime;

    occluders_->clear();
    GetScene().FindComponents(*occluders_);
    for (Occluder* occluder : *occluders_) {
        bool hiding = false;
        if (watching && FlatDistanceToSegment(occluder->GetEntity().Position(), eye, feet) < occluder->reach) {
            glm::vec3 min, max;
            hiding = occluder->WorldBounds(&min, &max) &&
                     (SegmentHitsBox(eye, head, min, max) || SegmentHitsBox(eye, low, min, max));
        }
        occluder->Fade(hiding, dt);
    }
}

}  // namespace th
