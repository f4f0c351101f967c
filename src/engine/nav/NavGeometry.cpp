// The triangles the navigation build rasterizes, gathered from the scene without GL.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <recastnavigation/Recast.h>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/graphics/ProceduralMesh.h"
#include "engine/nav/NavInternal.h"
#include "engine/nav/NavMeshModifier.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace th::nav {

namespace {

// Round collider shapes are rasterized as coarse meshes: the cells they cover matter, not
// their curve.
constexpr int kColliderSegments = 8;

// Appends world-space triangles and blocker outlines to one BuildInput, building each distinct
// shape once.
class Collector {
public:
    Collector(BuildInput& out, float minWalkableUp) : out_(out), minWalkableUp_(minWalkableUp) {}

    // Each triangle brings three vertices of its own, so triangle i owns vertices 3i to 3i+2,
    // areas[i] and the four bounds from 4i. The arrays must grow together; a skipped triangle adds
    // to none of them.
    void Triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, bool walkable) {
        glm::vec3 n = glm::cross(b - a, c - a);
        float len = glm::length(n);
        // Written as a negation so that a NaN length is dropped along with a degenerate triangle.
        if (!(len > 1e-9f) || !std::isfinite(len)) return;
        unsigned char area = RC_NULL_AREA;
        // The quotient is the cosine of the slope. With a limit of 45 degrees (0.707) a 30 degree
        // face (0.866) is walkable and a 60 degree one (0.5) is not. A face wound downwards is
        // negative and stays null.
        if (walkable && n.y / len >= minWalkableUp_) area = RC_WALKABLE_AREA;
        int base = static_cast<int>(out_.verts.size() / 3);
        for (const glm::vec3* v : {&a, &b, &c}) out_.verts.insert(out_.verts.end(), {v->x, v->y, v->z});
        out_.tris.insert(out_.tris.end(), {base, base + 1, base + 2});
        out_.areas.push_back(area);
        out_.bounds.insert(out_.bounds.end(), {std::min({a.x, b.x, c.x}), std::min({a.z, b.z, c.z}),
                                               std::max({a.x, b.x, c.x}), std::max({a.z, b.z, c.z})});
        if (area == RC_WALKABLE_AREA) ++out_.walkableTriangles;
    }

    void Mesh(const MeshData& mesh, const glm::mat4& m, bool walkable) {
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            glm::vec3 v[3];
            for (int k = 0; k < 3; ++k) v[k] = glm::vec3(m * glm::vec4(mesh.vertices[mesh.indices[i + k]].position, 1));
            Triangle(v[0], v[1], v[2], walkable);
        }
        if (!walkable) Footprint(mesh, m);
    }

    // A blocker's outline on the ground: low ones (a platform a hand high) would otherwise be
    // stepped onto like a kerb.
    void Footprint(const MeshData& mesh, const glm::mat4& m) {
        std::vector<glm::vec2> points;
        BuildInput::Footprint f;
        f.minY = 1e30f;
        f.maxY = -1e30f;
        for (const MeshVertex& v : mesh.vertices) {
            glm::vec3 w = glm::vec3(m * glm::vec4(v.position, 1));
            // One NaN or infinity makes the sum non-finite, and the whole outline is given up
            // rather than built from part of the corners.
            if (!std::isfinite(w.x + w.y + w.z)) return;
            points.emplace_back(w.x, w.z);
            f.minY = std::min(f.minY, w.y);
            f.maxY = std::max(f.maxY, w.y);
        }
        std::vector<glm::vec2> hull = ConvexHull(points);
        if (hull.size() < 3) return;
        f.bounds[0] = f.bounds[1] = 1e30f;
        f.bounds[2] = f.bounds[3] = -1e30f;
        for (const glm::vec2& p : hull) {
            // p.y holds the world z here; each corner is given the blocker's lowest height.
            f.outline.insert(f.outline.end(), {p.x, f.minY, p.y});
            f.bounds[0] = std::min(f.bounds[0], p.x);
            f.bounds[1] = std::min(f.bounds[1], p.y);
            f.bounds[2] = std::max(f.bounds[2], p.x);
            f.bounds[3] = std::max(f.bounds[3], p.y);
        }
        out_.footprints.push_back(std::move(f));
    }

    // Andrew's monotone chain, counter-clockwise in x/z.
    static std::vector<glm::vec2> ConvexHull(std::vector<glm::vec2> p) {
        std::sort(p.begin(), p.end(), [](const glm::vec2& a, const glm::vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        p.erase(std::unique(p.begin(), p.end()), p.end());
        if (p.size() < 3) return p;
        auto cross = [](const glm::vec2& o, const glm::vec2& a, const glm::vec2& b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        std::vector<glm::vec2> h(p.size() * 2);
        size_t k = 0;
        // First the chain from the lowest x to the highest. A turn of zero also pops, so of (0,0),
        // (1,0), (2,0) the middle point goes.
        for (size_t i = 0; i < p.size(); ++i) {
            while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
            h[k++] = p[i];
        }
        // Then back to the start, where t keeps the finished first chain from being popped. The
        // corners of a unit square come out as (0,0), (1,0), (1,1), (0,1), and the start once
        // more.
        for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
            while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
            h[k++] = p[i - 1];
        }
        h.resize(k - 1);
        return h;
    }

    // The reference stays good while further shapes are added, as a std::map does not move its
    // entries.
    const MeshData& Shape(MeshShape shape, int segments, int seed) {
        auto key = std::make_tuple(static_cast<int>(shape), segments, seed);
        auto it = shapes_.find(key);
        if (it == shapes_.end()) it = shapes_.emplace(key, BuildMesh(shape, segments, seed)).first;
        return it->second;
    }

    void Collider(const th::Collider& collider, bool walkable) {
        const glm::mat4& world = collider.GetEntity().LocalToWorld();
        glm::mat4 m = glm::translate(world, collider.center);
        if (auto* box = dynamic_cast<const BoxCollider*>(&collider)) {
            Mesh(Shape(MeshShape::Box, 4, 0), glm::scale(m, box->size), walkable);
        } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&collider)) {
            Mesh(Shape(MeshShape::Sphere, kColliderSegments, 0), glm::scale(m, glm::vec3(2 * sphere->radius)), walkable);
        } else if (auto* capsule = dynamic_cast<const CapsuleCollider*>(&collider)) {
            // The floor on the radius keeps h / d finite, and h is never less than the diameter.
            float d = 2 * std::max(capsule->radius, 1e-3f);
            float h = std::max(capsule->height, d);
            // The unit capsule stands along y; turn it onto its axis.
            if (capsule->direction == 0) m = glm::rotate(m, glm::radians(90.0f), glm::vec3(0, 0, 1));
            if (capsule->direction == 2) m = glm::rotate(m, glm::radians(90.0f), glm::vec3(1, 0, 0));
            // Capsules are cached by proportion, in hundredths, with -1 where Shape puts the
            // shape's value. Radius 0.5 with height 2 and radius 0.25 with height 1 both give 200
            // and share a mesh; the scale below restores each one's size.
            auto key = std::make_tuple(-1, kColliderSegments, static_cast<int>(std::lround(h / d * 100)));
            auto it = shapes_.find(key);
            if (it == shapes_.end()) it = shapes_.emplace(key, BuildCapsule(kColliderSegments, h / d)).first;
            Mesh(it->second, glm::scale(m, glm::vec3(d, h, d)), walkable);
        }
    }

private:
    BuildInput& out_;
    float minWalkableUp_;
    std::map<std::tuple<int, int, int>, MeshData> shapes_;
};

bool PartOfTheScenery(const th::Collider& c) {
    if (c.isTrigger || !c.IsActiveAndEnabled() || dynamic_cast<const GroundCollider*>(&c)) return false;
    const Rigidbody* body = c.AttachedRigidbody();
    // A body the simulation moves would not stay where the build found it.
    return !body || body->isKinematic;
}

// Walks the modifier's subtree depth first; an inactive entity ends the walk down its branch.
void CollectModified(Collector& collector, const Entity& entity, const NavMeshModifier& modifier) {
    if (!entity.ActiveInHierarchy()) return;
    // Stopping at a nested modifier keeps geometry from being added twice with different areas,
    // and lets an Ignore one cut its branch out, as CollectGeometry starts no walk from it.
    const NavMeshModifier* own = entity.GetComponent<NavMeshModifier>();
    if (own && own != &modifier) return;  // that one speaks for its own subtree
    bool walkable = modifier.mode == NavMeshModifierMode::Walkable;
    std::vector<th::Collider*> colliders;
    entity.GetComponents(colliders);
    for (th::Collider* c : colliders)
        if (PartOfTheScenery(*c)) collector.Collider(*c, walkable);
    if (modifier.useMeshes) {
        std::vector<MeshRenderer*> meshes;
        entity.GetComponents(meshes);
        for (MeshRenderer* mesh : meshes)
            if (mesh->IsEnabled())
                collector.Mesh(collector.Shape(mesh->shape, mesh->segments, mesh->seed), mesh->MeshMatrix(), walkable);
    }
    for (size_t i = 0; i < entity.ChildCount(); ++i) CollectModified(collector, *entity.Child(i), modifier);
}

// Grounds count without a modifier, so Ignore has to be checked for them separately.
bool UnderIgnoringModifier(const Entity& entity) {
    const NavMeshModifier* m = entity.GetComponentInParent<NavMeshModifier>();
    return m && m->mode == NavMeshModifierMode::Ignore;
}

}  // namespace

// A collider that is no ground and lies under no modifier adds nothing. The box bounds only the
// ground quads; other triangles go in wherever they lie.
void CollectGeometry(Scene& scene, const NavMeshSurface& surface, const glm::vec3& bmin, const glm::vec3& bmax,
                     BuildInput& out) {
    out = {};
    // The clamp keeps the cosine above zero (89 degrees gives about 0.017), so vertical and
    // downward faces cannot become walkable.
    Collector collector(out, std::cos(glm::radians(std::clamp(surface.agentSlope, 0.0f, 89.0f))));

    // Ground planes: one quad over the covered box, at the plane's height at each corner.
    std::vector<GroundCollider*> grounds;
    scene.FindComponents(grounds);
    for (GroundCollider* g : grounds) {
        if (!g->IsActiveAndEnabled() || UnderIgnoringModifier(g->GetEntity())) continue;
        const Entity& e = g->GetEntity();
        glm::vec3 origin = glm::vec3(e.LocalToWorld() * glm::vec4(g->center, 1));
        glm::vec3 up = e.Up();
        if (up.y < 0.1f) continue;  // a wall or a ceiling, not ground
        // Solves the plane equation for y. With the origin at 0 and up (0.6, 0.8, 0), x = 4 gives
        // y = -(0.6 * 4) / 0.8 = -3.
        auto corner = [&](float x, float z) {
            float y = origin.y - (up.x * (x - origin.x) + up.z * (z - origin.z)) / up.y;
            return glm::vec3(x, y, z);
        };
        glm::vec3 a = corner(bmin.x, bmin.z), b = corner(bmin.x, bmax.z), c = corner(bmax.x, bmax.z),
                  d = corner(bmax.x, bmin.z);
        // This corner order makes the normal point up; reversed, the ground would come out null. A
        // plane steeper than the agent's slope is still marked null by Triangle.
        collector.Triangle(a, b, c, true);
        collector.Triangle(a, c, d, true);
    }

    std::vector<NavMeshModifier*> modifiers;
    scene.FindComponents(modifiers);
    for (NavMeshModifier* m : modifiers)
        if (m->IsEnabled() && m->mode != NavMeshModifierMode::Ignore) CollectModified(collector, m->GetEntity(), *m);
}

}  // namespace th::nav
