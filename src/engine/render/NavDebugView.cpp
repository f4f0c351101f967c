/*
 * Turns the scene's navigation mesh into translucent quads in the caller's sprite batch: first the
 * mesh triangles, then each agent's path as strips and its position as a diamond. Nothing is added
 * when the scene has no mesh or it is not built yet.
 */
#include "engine/render/NavDebugView.h"

#include <vector>

#include <glm/geometric.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/render/SpriteBatch.h"

namespace th {

namespace {

constexpr float kLift = 0.04f;       // m above the mesh, so the ground does not hide it
constexpr float kLineWidth = 0.08f;  // m
const glm::vec4 kMeshColour{0.1f, 0.4f, 1.0f, 0.45f};
const glm::vec4 kPathColour{1.0f, 0.85f, 0.1f, 0.9f};
const glm::vec4 kAgentColour{0.95f, 0.2f, 0.2f, 0.9f};

// Flattens the direction only to find the sideways offset; the corners keep the heights of a and
// b, so a strip still follows a slope.
void Segment(SpriteBatch& batch, glm::vec3 a, glm::vec3 b, float width, const glm::vec4& colour) {
    glm::vec3 along = b - a;
    along.y = 0;
    // A vertical or zero-length piece has no horizontal direction, and normalising it would divide
    // by zero.
    if (glm::length(along) < 1e-4f) return;
    glm::vec3 side = glm::normalize(glm::vec3(-along.z, 0, along.x)) * (width * 0.5f);
    Quad q;
    q.corners[0] = a - side;
    q.corners[1] = b - side;
    q.corners[2] = b + side;
    q.corners[3] = a + side;
    q.colour = colour;
    batch.Add(q);
}

}  // namespace

void AddNavDebugView(const Scene& scene, SpriteBatch& batch) {
    const NavMesh* nav = scene.FindSystem<NavMesh>();
    if (!nav || !nav->IsBuilt()) return;
    // Reused for the triangles and then each path, hence the clear before every fill; its capacity
    // survives between calls.
    static thread_local std::vector<glm::vec3> points;
    points.clear();
    nav->DebugTriangles(points);
    const glm::vec3 lift(0, kLift, 0);
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        Quad q;  // a triangle: the quad's last corner repeats its third
        q.corners[0] = points[i] + lift;
        q.corners[1] = points[i + 1] + lift;
        q.corners[2] = points[i + 2] + lift;
        q.corners[3] = points[i + 2] + lift;
        q.colour = kMeshColour;
        batch.Add(q);
    }
    for (NavMeshAgent* agent : nav->Agents()) {
        points.clear();
        agent->PathCorners(points);
        for (size_t i = 1; i < points.size(); ++i)
            Segment(batch, points[i - 1] + lift * 2.0f, points[i] + lift * 2.0f, kLineWidth, kPathColour);
        // Mesh, paths and agents sit 0.04, 0.08 and 0.12 m up, so the layers do not share a plane.
        glm::vec3 p = agent->GetEntity().Position() + lift * 3.0f;
        float r = agent->radius;
        Quad q;  // a diamond of the agent's radius
        q.corners[0] = p + glm::vec3(0, 0, -r);
        q.corners[1] = p + glm::vec3(r, 0, 0);
        q.corners[2] = p + glm::vec3(0, 0, r);
        q.corners[3] = p + glm::vec3(-r, 0, 0);
        q.colour = kAgentColour;
        batch.Add(q);
    }
}

}  // namespace th
