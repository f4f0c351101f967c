#pragma once
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Component.h"

namespace th {

class Scene;

// A perspective camera at its entity's placement, looking along the entity's +z with its +y up
// (left-handed). Projections use scene.ScreenSize(), so they work headless. The renderer draws
// from Camera::Main.
class Camera : public Component {
    TH_COMPONENT(Camera)
public:
    float fieldOfView = 60;  // vertical, degrees
    // Width / height below which the view widens vertically so it stays as wide as at this
    // aspect: long phones see as much to the sides as the layout was made for. 0: never.
    float minAspect = 0;
    float nearClip = 0.3f;   // world units
    float farClip = 500;     // world units
    Color backgroundColor{0.53f, 0.75f, 0.92f, 1};
    bool isMain = true;
    // Added to the entity's world position by ViewMatrix (camera shake); never saved or cloned.
    Runtime<glm::vec3> shakeOffset;

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;

    // The first active and enabled camera with isMain, in scene order; null when there is none.
    static Camera* Main(const Scene& scene);

    // World to camera space: x right, y up, z forward (depth), including shakeOffset.
    glm::mat4 ViewMatrix() const;
    // Camera space to clip space for a width / height aspect (OpenGL depth range -1..1).
    glm::mat4 ProjectionMatrix(float aspect) const;
    // The vertical view angle at a width / height aspect, degrees: fieldOfView, widened below
    // minAspect.
    float VerticalFieldOfView(float aspect) const;
    // Width / height of scene.ScreenSize().
    float Aspect() const;
    // The eye point: entity position plus shakeOffset.
    glm::vec3 EyePosition() const;

    // Viewport point of a world point: x, y from 0 to 1 across the view (bottom-left origin),
    // z = depth in world units in front of the camera (negative behind it; x and y are then
    // mirrored, as a perspective divide gives).
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    // Screen point in pixels from the bottom-left corner; z = depth as above.
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    // Viewport point to screen pixels; z is carried over.
    glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
    // Screen pixels to viewport; z is carried over.
    glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
    // The world point at a viewport point and a depth (z) in front of the camera.
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;

private:
    // The view and projection last made and what they were made from: HP bars and labels place
    // hundreds of points a frame through a camera that stands still meanwhile.
    struct Matrices {
        bool made = false;
        glm::vec3 eye{0};
        glm::quat rotation{1, 0, 0, 0};
        float aspect = 0, fieldOfView = 0, minAspect = 0, nearClip = 0, farClip = 0;
        glm::mat4 view{1}, projection{1};
    };
    const Matrices& CurrentMatrices() const;
    mutable Runtime<Matrices> matrices_;
};

}  // namespace th
