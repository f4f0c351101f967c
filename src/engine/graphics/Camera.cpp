/*
 * Derives view and projection matrices from the entity's pose and the lens fields, and converts
 * points between world, viewport and screen. World to viewport goes through the matrices cached by
 * CurrentMatrices, while the way back is computed directly from the view angle. Both use
 * EyePosition and VerticalFieldOfView, so camera shake and the widening for narrow screens affect
 * them alike. Viewport coordinates run from 0 to 1 across the picture, and z carries the depth
 * along the view direction.
 */
#include "engine/graphics/Camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"

namespace th {

TH_REGISTER_COMPONENT(Camera);

void Camera::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(fieldOfView);
    TH_FIELD(minAspect);
    TH_FIELD(nearClip);
    TH_FIELD(farClip);
    TH_FIELD(backgroundColor);
    TH_FIELD(isMain);
}

bool Camera::Validate(std::string* error) {
    std::string problem;
    // The negated ranges reject NaN as well. nearClip is checked before farClip, which is measured
    // against it.
    if (!(fieldOfView > 0 && fieldOfView < 180))
        problem = "fieldOfView must lie between 0 and 180 degrees, not " + FormatFloat(fieldOfView);
    else if (!(minAspect >= 0)) problem = "minAspect must be 0 or more, not " + FormatFloat(minAspect);
    else if (!(nearClip > 0)) problem = "nearClip must be above 0, not " + FormatFloat(nearClip);
    else if (!(farClip > nearClip)) problem = "farClip (" + FormatFloat(farClip) + ") must lie beyond nearClip (" + FormatFloat(nearClip) + ")";
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

// Gives null when no active, enabled camera is marked isMain; CameraShake relies on that.
Camera* Camera::Main(const Scene& scene) {
    return scene.FindComponentIf<Camera>([](Camera* c) { return c->isMain && c->IsActiveAndEnabled(); });
}

glm::vec3 Camera::EyePosition() const { return GetEntity().Position() + *shakeOffset; }

glm::mat4 Camera::ViewMatrix() const {
    const Entity& entity = GetEntity();
    glm::vec3 eye = EyePosition();
    return glm::lookAtLH(eye, eye + entity.Forward(), entity.Up());
}

glm::mat4 Camera::ProjectionMatrix(float aspect) const {
    float nearPlane = std::max(nearClip, 1e-4f);
    // Keeps the far plane strictly beyond the near one, since the projection divides by their
    // difference.
    float farPlane = std::max(farClip, nearPlane * 1.001f);
    return glm::perspectiveLH_NO(glm::radians(VerticalFieldOfView(aspect)), std::max(aspect, 1e-4f), nearPlane, farPlane);
}

float Camera::VerticalFieldOfView(float aspect) const {
    aspect = std::max(aspect, 1e-4f);
    if (!(aspect < minAspect)) return fieldOfView;
    // Keep the horizontal half-width tan(h / 2) = tan(v / 2) * aspect of the narrowest aspect.
    float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f) * minAspect / aspect;
    // With fieldOfView 60, minAspect 1.6 and aspect 0.8, tanHalf doubles from 0.577 to 1.155 and
    // the angle becomes about 98 degrees. Where the 170 degree cap applies, the full width is no
    // longer kept.
    return std::min(glm::degrees(2.0f * std::atan(tanHalf)), 170.0f);
}

float Camera::Aspect() const {
    glm::ivec2 size = GetScene().ScreenSize();
    // A screen without height counts as square, avoiding a division by zero.
    return size.y > 0 ? float(size.x) / float(size.y) : 1.0f;
}

// Rebuilds only when an input differs from the stored copy. A new field that affects either matrix
// must join both this comparison and the assignment, or stale matrices would be returned. The
// reference points into the cache, so a later rebuild changes what it shows.
const Camera::Matrices& Camera::CurrentMatrices() const {
    Matrices& m = *matrices_;
    const glm::vec3 eye = EyePosition();
    const glm::quat rotation = GetEntity().Rotation();
    const float aspect = Aspect();
    if (!m.made || m.eye != eye || m.rotation != rotation || m.aspect != aspect || m.fieldOfView != fieldOfView ||
        m.minAspect != minAspect || m.nearClip != nearClip || m.farClip != farClip) {
        m = {true, eye, rotation, aspect, fieldOfView, minAspect, nearClip, farClip, ViewMatrix(), ProjectionMatrix(aspect)};
    }
    return m;
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    const Matrices& m = CurrentMatrices();
    glm::vec4 view = m.view * glm::vec4(world, 1);
    glm::vec4 clip = m.projection * view;
    // A point level with the eye has w = 0; nudge it so the divide stays finite.
    float w = clip.w;
    // Keeps the sign of w, so a point just behind the eye stays on that side.
    if (std::abs(w) < 1e-6f) w = w < 0 ? -1e-6f : 1e-6f;
    glm::vec2 ndc = glm::vec2(clip) / w;
    // Maps -1..1 to 0..1, so the centre is 0.5. z is negative behind the eye, where x and y come
    // out mirrored.
    return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, view.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& viewport) const {
    glm::vec2 size = GetScene().ScreenSize();
    return {viewport.x * size.x, viewport.y * size.y, viewport.z};
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& screen) const {
    // The floor of one pixel prevents a division by zero on an empty screen.
    glm::vec2 size = glm::max(glm::vec2(GetScene().ScreenSize()), glm::vec2(1));
    return {screen.x / size.x, screen.y / size.y, screen.z};
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& viewport) const {
    // At depth z the view spans 2 z tan(fov / 2) vertically.
    float halfHeight = viewport.z * std::tan(glm::radians(VerticalFieldOfView(Aspect())) * 0.5f);
    float halfWidth = halfHeight * Aspect();
    // With a 90 degree view, aspect 2 and z = 10, the half height is 10 and the half width 20, so
    // viewport (1, 0.5) becomes local (20, 0, 10). z is depth along the forward axis, not distance
    // from the eye.
    glm::vec3 local{(viewport.x * 2 - 1) * halfWidth, (viewport.y * 2 - 1) * halfHeight, viewport.z};
    const Entity& entity = GetEntity();
    return EyePosition() + entity.Rotation() * local;
}

}  // namespace th
