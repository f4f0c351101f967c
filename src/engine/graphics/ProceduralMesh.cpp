/*
 * Builds flat-shaded unit meshes from corner positions. BuildMesh limits the segment count and
 * picks a builder, which computes corners and hands them to AddTriangle or AddPolygon together
 * with a point inside the shape. Those two derive the normal and turn the winding outward, so
 * builders may list corners either way round. Spheres and capsules share Shell, while rocks are
 * distorted first and fitted to the unit box last.
 */
#include "engine/graphics/ProceduralMesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

namespace th {
namespace {

constexpr float kTau = glm::two_pi<float>();

// Appends one flat triangle. The order of b and c is fixed up so the face looks away from
// `inside` (all our shapes are star-shaped around a known inner point).
void AddTriangle(MeshData& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 inside) {
    glm::vec3 n = glm::cross(b - a, c - a);
    float length = glm::length(n);
    if (length < 1e-9f) return;  // degenerate: contributes nothing visible
    n /= length;
    // The face centre seen from the inner point gives the outward direction; swapping two corners
    // and negating the normal together keeps winding and normal in agreement.
    if (glm::dot(n, (a + b + c) / 3.0f - inside) < 0) {
        std::swap(b, c);
        n = -n;
    }
    // Taken before the pushes, so the indices point at this triangle's own three vertices.
    auto base = static_cast<uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({a, n});
    mesh.vertices.push_back({b, n});
    mesh.vertices.push_back({c, n});
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
}

// Appends a flat convex polygon (corners in order, either way round) as a fan sharing its
// corners, so a quad costs four vertices instead of six.
void AddPolygon(MeshData& mesh, std::vector<glm::vec3> corners, glm::vec3 inside) {
    glm::vec3 n(0), centre(0);
    for (size_t i = 0; i < corners.size(); ++i) {
        // The cross products around a closed outline add up to twice its area along the normal,
        // wherever the origin lies. The unit plane's four corners give 0.5 each, 2 in all. Unlike
        // a normal from three corners, this does not depend on which corners are nearly in line.
        n += glm::cross(corners[i], corners[(i + 1) % corners.size()]);
        centre += corners[i] / static_cast<float>(corners.size());
    }
    float length = glm::length(n);
    // Corners that coincide or lie on one line enclose no area and have no usable normal.
    if (length < 1e-9f) return;
    n /= length;
    if (glm::dot(n, centre - inside) < 0) {
        std::reverse(corners.begin(), corners.end());
        n = -n;
    }
    auto base = static_cast<uint32_t>(mesh.vertices.size());
    for (const glm::vec3& c : corners) mesh.vertices.push_back({c, n});
    // Four corners give (0, 1, 2) and (0, 2, 3). Fanning from the first corner is only right for
    // convex outlines.
    for (uint32_t i = 1; i + 1 < corners.size(); ++i) mesh.indices.insert(mesh.indices.end(), {base, base + i, base + i + 1});
}

void AddQuad(MeshData& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 inside) {
    AddPolygon(mesh, {a, b, c, d}, inside);
}

glm::vec3 Ring(int i, int segments, float radius, float y) {
    // The modulo makes the closing column reuse angle 0 exactly; at 12 segments, corner 12 equals
    // corner 0, with no rounding gap at the seam.
    float angle = kTau * static_cast<float>(i % segments) / static_cast<float>(segments);
    return {radius * std::cos(angle), y, radius * std::sin(angle)};
}

MeshData Box() {
    MeshData mesh;
    const glm::vec3 o(0);
    auto p = [](float x, float y, float z) { return glm::vec3(x, y, z) * 0.5f; };
    AddQuad(mesh, p(1, -1, -1), p(1, 1, -1), p(1, 1, 1), p(1, -1, 1), o);
    AddQuad(mesh, p(-1, -1, -1), p(-1, -1, 1), p(-1, 1, 1), p(-1, 1, -1), o);
    AddQuad(mesh, p(-1, 1, -1), p(-1, 1, 1), p(1, 1, 1), p(1, 1, -1), o);
    AddQuad(mesh, p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1), p(-1, -1, 1), o);
    AddQuad(mesh, p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1), o);
    AddQuad(mesh, p(-1, -1, -1), p(-1, 1, -1), p(1, 1, -1), p(1, -1, -1), o);
    return mesh;
}

MeshData Plane() {
    MeshData mesh;
    // A plane has no interior, so a point under it stands in and makes the face look up.
    const glm::vec3 below(0, -1, 0);
    AddQuad(mesh, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, below);
    return mesh;
}

MeshData Cylinder(int segments) {
    MeshData mesh;
    const glm::vec3 o(0);
    std::vector<glm::vec3> topCap, bottomCap;
    for (int i = 0; i < segments; ++i) {
        glm::vec3 b0 = Ring(i, segments, 0.5f, -0.5f), b1 = Ring(i + 1, segments, 0.5f, -0.5f);
        glm::vec3 t0 = Ring(i, segments, 0.5f, 0.5f), t1 = Ring(i + 1, segments, 0.5f, 0.5f);
        // The side and the caps get separate vertices, since each needs its own normal along the
        // shared rim.
        AddQuad(mesh, b0, b1, t1, t0, o);
        topCap.push_back(t0);
        bottomCap.push_back(b0);
    }
    AddPolygon(mesh, topCap, o);
    AddPolygon(mesh, bottomCap, o);
    return mesh;
}

MeshData Cone(int segments) {
    MeshData mesh;
    // The centroid lies a quarter up the axis, inside every face's half-space.
    const glm::vec3 inside(0, -0.25f, 0);
    const glm::vec3 apex(0, 0.5f, 0);
    std::vector<glm::vec3> base;
    for (int i = 0; i < segments; ++i) {
        glm::vec3 b0 = Ring(i, segments, 0.5f, -0.5f), b1 = Ring(i + 1, segments, 0.5f, -0.5f);
        AddTriangle(mesh, apex, b0, b1, inside);
        base.push_back(b0);
    }
    AddPolygon(mesh, base, inside);
    return mesh;
}

// Latitude-longitude shell from the bottom pole to the top pole. stretch pushes the two
// hemispheres apart along y (0 gives a sphere, more gives a capsule's straight middle);
// ySquash then rescales heights.
MeshData Shell(int segments, float radius, float stretch, float ySquash) {
    // 12 segments give 6 rings, 6 give 3 rounded up to 4, and 3 give the minimum of 2.
    int rings = std::max(2, segments / 2);
    if (rings % 2 == 1) ++rings;  // an equator to split the hemispheres at
    struct Level {
        float y, r;
    };
    std::vector<Level> levels;
    auto latitude = [&](int ring, float shift) {
        // Runs from -90 degrees at ring 0 through 0 at rings / 2 to 90 degrees at the last ring.
        float phi = glm::pi<float>() * static_cast<float>(ring) / static_cast<float>(rings) -
                    glm::half_pi<float>();
        levels.push_back({(radius * std::sin(phi) + shift) * ySquash, radius * std::cos(phi)});
    };
    for (int ring = 0; ring <= rings / 2; ++ring) latitude(ring, -stretch * 0.5f);
    // Both loops emit the equator. Without stretch the two copies coincide, so one is dropped;
    // with stretch they stay apart and the band between them becomes the straight wall.
    if (stretch <= 0) levels.pop_back();
    for (int ring = rings / 2; ring <= rings; ++ring) latitude(ring, stretch * 0.5f);

    MeshData mesh;
    const glm::vec3 o(0);
    for (size_t level = 0; level + 1 < levels.size(); ++level) {
        Level lo = levels[level], hi = levels[level + 1];
        for (int i = 0; i < segments; ++i) {
            glm::vec3 a = Ring(i, segments, lo.r, lo.y), b = Ring(i + 1, segments, lo.r, lo.y);
            glm::vec3 c = Ring(i + 1, segments, hi.r, hi.y), d = Ring(i, segments, hi.r, hi.y);
            // At the bottom pole a and b are the same point, so one triangle closes the gap; at
            // the top pole c and d meet instead.
            if (level == 0) {
                AddTriangle(mesh, a, c, d, o);
            } else if (level + 2 == levels.size()) {
                AddTriangle(mesh, a, b, c, o);
            } else {
                AddQuad(mesh, a, b, c, d, o);
            }
        }
    }
    return mesh;
}

// Scales every axis so the vertices span exactly -0.5..0.5 and recomputes the face normals.
void FitUnitBounds(MeshData& mesh) {
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (auto& v : mesh.vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
    }
    glm::vec3 centre = (lo + hi) * 0.5f;
    // The lower limit avoids dividing by zero when the mesh has no extent along an axis.
    glm::vec3 scale = 1.0f / glm::max(hi - lo, glm::vec3(1e-6f));
    MeshData fitted;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        glm::vec3 a = (mesh.vertices[mesh.indices[i]].position - centre) * scale;
        glm::vec3 b = (mesh.vertices[mesh.indices[i + 1]].position - centre) * scale;
        glm::vec3 c = (mesh.vertices[mesh.indices[i + 2]].position - centre) * scale;
        // Uneven scaling tilts faces, so the old normals cannot be carried over; the mesh is
        // rebuilt from its triangles.
        AddTriangle(fitted, a, b, c, glm::vec3(0));
    }
    mesh = std::move(fitted);
}

// An icosahedron, subdivided once for finer rocks, its corners pushed in and out by seeded
// noise and a few flat cuts, so the rock has the broad facets of a split stone.
MeshData Rock(int segments, int seed) {
    // The golden ratio: with it the twelve points below are the corners of a regular icosahedron.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<glm::vec3> points = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0},
                                     {0, -1, t}, {0, 1, t},  {0, -1, -t}, {0, 1, -t},
                                     {t, 0, -1}, {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (auto& p : points) p = glm::normalize(p);
    std::vector<glm::ivec3> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                     {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                     {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                     {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Each face splits into four, so 20 faces and 12 points become 80 faces and 42 points.
    if (segments > 8) {
        std::map<std::pair<int, int>, int> midpoints;
        auto midpoint = [&](int a, int b) {
            // Ordering the pair lets both faces on an edge find the same midpoint. Separate copies
            // would get different noise and tear the surface open.
            auto key = std::minmax(a, b);
            auto it = midpoints.find(key);
            if (it != midpoints.end()) return it->second;
            points.push_back(glm::normalize(points[a] + points[b]));
            int index = static_cast<int>(points.size()) - 1;
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<glm::ivec3> finer;
        for (auto f : faces) {
            int ab = midpoint(f.x, f.y), bc = midpoint(f.y, f.z), ca = midpoint(f.z, f.x);
            finer.insert(finer.end(), {{f.x, ab, ca}, {f.y, bc, ab}, {f.z, ca, bc}, {ab, bc, ca}});
        }
        faces = std::move(finer);
    }

    // Unsigned arithmetic wraps, so negative and large seeds work too. Draws are consumed in
    // sequence, one per point and then four per cut, so adding or reordering draws changes
    // existing rocks.
    std::mt19937 random(static_cast<uint32_t>(seed) * 2654435761u + 12345u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto& p : points) p *= 0.85f + 0.3f * unit(random);
    for (int cut = 0; cut < 3; ++cut) {
        // The small nudge keeps a draw of exactly zero from being normalised.
        glm::vec3 n = glm::normalize(glm::vec3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f) +
                                     glm::vec3(1e-3f));
        float offset = 0.55f + 0.3f * unit(random);
        for (auto& p : points) {
            float over = glm::dot(p, n) - offset;
            // Points beyond the plane drop straight onto it: at offset 0.6, a point 1.0 along n
            // moves back by 0.4. Several points on one plane form a broad facet.
            if (over > 0) p -= over * n;
        }
    }

    MeshData mesh;
    for (auto f : faces) AddTriangle(mesh, points[f.x], points[f.y], points[f.z], glm::vec3(0));
    // Noise and cuts have changed the extents, so this has to come after them.
    FitUnitBounds(mesh);
    return mesh;
}

}  // namespace

MeshData BuildCapsule(int segments, float heightOverDiameter) {
    segments = std::clamp(segments, 3, 64);
    // Ratio 2 gives stretch 1 and squash 0.5: poles at -0.5 and 0.5, equators at -0.25 and 0.25.
    // Ratios below 1 are raised to 1, a plain sphere.
    float ratio = std::max(1.0f, heightOverDiameter);
    // Built at diameter 1 and height `ratio`, then squashed to height 1 in y.
    return Shell(segments, 0.5f, ratio - 1.0f, 1.0f / ratio);
}

MeshData BuildMesh(MeshShape shape, int segments, int seed) {
    // Ring divides by the segment count, and fewer than three corners enclose no area.
    segments = std::clamp(segments, 3, 64);
    switch (shape) {
        case MeshShape::Box: return Box();
        case MeshShape::Cylinder: return Cylinder(segments);
        case MeshShape::Cone: return Cone(segments);
        case MeshShape::Sphere: return Shell(segments, 0.5f, 0.0f, 1.0f);
        case MeshShape::Capsule: return BuildCapsule(segments, 2.0f);
        case MeshShape::Plane: return Plane();
        case MeshShape::Rock: return Rock(segments, seed);
    }
    // Reached only for a value outside the enumerators.
    return Box();
}

}  // namespace th
