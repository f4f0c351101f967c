/*
 * Builds each procedural shape and checks the properties that its users can rely on: unit size, a
 * centre at the origin, flat outward normals that agree with the winding, and repeatable rocks.
 * One table of shapes drives the general tests, while rocks and capsules have tests of their own.
 * Nothing is drawn, since the checks work on the vertices and indices alone.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "engine/graphics/ProceduralMesh.h"

namespace th {
namespace {

struct ShapeCase {
    MeshShape shape;
    const char* name;
    glm::vec3 extents;
    glm::vec3 inside;  // a point every face looks away from
    bool closed;
};

// The plane has no thickness and faces up, so its inside point lies below it. The cone's is
// lowered towards its wide end.
const ShapeCase kShapes[] = {
    {MeshShape::Box, "Box", {1, 1, 1}, {0, 0, 0}, true},
    {MeshShape::Cylinder, "Cylinder", {1, 1, 1}, {0, 0, 0}, true},
    {MeshShape::Cone, "Cone", {1, 1, 1}, {0, -0.25f, 0}, true},
    {MeshShape::Sphere, "Sphere", {1, 1, 1}, {0, 0, 0}, true},
    {MeshShape::Capsule, "Capsule", {1, 1, 1}, {0, 0, 0}, true},
    {MeshShape::Plane, "Plane", {1, 0, 1}, {0, -1, 0}, false},
    {MeshShape::Rock, "Rock", {1, 1, 1}, {0, 0, 0}, true},
};

// The limits start inside out, so the first vertex sets both. A mesh without vertices would leave
// them that way, which is why the caller checks for that first.
void Bounds(const MeshData& mesh, glm::vec3& lo, glm::vec3& hi) {
    lo = glm::vec3(1e9f);
    hi = glm::vec3(-1e9f);
    for (auto& v : mesh.vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
    }
}

TEST(ProceduralMesh, EveryShapeIsUnitSizedAndCentred) {
    for (const auto& c : kShapes) {
        SCOPED_TRACE(c.name);
        MeshData mesh = BuildMesh(c.shape, 12, 3);
        ASSERT_FALSE(mesh.vertices.empty());
        glm::vec3 lo, hi;
        Bounds(mesh, lo, hi);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(hi[axis] - lo[axis], c.extents[axis], 1e-4f) << "axis " << axis;
            // Opposite limits add up to zero when the shape is centred on this axis.
            EXPECT_NEAR(hi[axis] + lo[axis], 0.0f, 1e-4f) << "axis " << axis;
        }
    }
}

TEST(ProceduralMesh, FacesAreFlatOutwardAndWoundAlike) {
    for (const auto& c : kShapes) {
        for (int segments : {3, 7, 12, 24}) {
            SCOPED_TRACE(std::string(c.name) + " segments " + std::to_string(segments));
            MeshData mesh = BuildMesh(c.shape, segments, 11);
            ASSERT_EQ(mesh.indices.size() % 3, 0u);
            glm::vec3 areaWeighted(0);
            for (size_t i = 0; i < mesh.indices.size(); i += 3) {
                ASSERT_LT(mesh.indices[i + 2], mesh.vertices.size());
                const MeshVertex& a = mesh.vertices[mesh.indices[i]];
                const MeshVertex& b = mesh.vertices[mesh.indices[i + 1]];
                const MeshVertex& v2 = mesh.vertices[mesh.indices[i + 2]];
                glm::vec3 cross = glm::cross(b.position - a.position, v2.position - a.position);
                glm::vec3 wound = glm::normalize(cross);
                for (const MeshVertex* v : {&a, &b, &v2}) {
                    EXPECT_NEAR(glm::length(v->normal), 1.0f, 1e-4f);
                    // All three corners share the face's own direction. A vertex with a smoothed
                    // normal, shared between differently facing triangles, would fail here.
                    EXPECT_GT(glm::dot(v->normal, wound), 0.9999f) << "face " << i / 3;
                }
                glm::vec3 centroid = (a.position + b.position + v2.position) / 3.0f;
                EXPECT_GT(glm::dot(a.normal, centroid - c.inside), 0.0f) << "face " << i / 3;
                // The unnormalised cross product is as long as twice the triangle's area, so the
                // sum is weighted by area.
                areaWeighted += cross;
            }
            // A closed surface's area-weighted normals cancel out; a missing cap would not.
            if (c.closed) {
                EXPECT_LT(glm::length(areaWeighted), 1e-3f);
            }
        }
    }
}

TEST(ProceduralMesh, RocksFollowTheirSeed) {
    MeshData a = BuildMesh(MeshShape::Rock, 12, 5);
    MeshData again = BuildMesh(MeshShape::Rock, 12, 5);
    MeshData other = BuildMesh(MeshShape::Rock, 12, 6);
    ASSERT_EQ(a.vertices.size(), again.vertices.size());
    // Positions are compared exactly, without tolerance: the same seed must give the same rock.
    for (size_t i = 0; i < a.vertices.size(); ++i)
        EXPECT_EQ(a.vertices[i].position, again.vertices[i].position);
    // A different vertex count already settles it, and the loop is then skipped, which also keeps
    // its index within both meshes.
    bool differs = a.vertices.size() != other.vertices.size();
    for (size_t i = 0; !differs && i < a.vertices.size(); ++i)
        differs = a.vertices[i].position != other.vertices[i].position;
    EXPECT_TRUE(differs);
}

TEST(ProceduralMesh, CapsuleCapsAreRoundOnceScaledToItsProportions) {
    for (float ratio : {1.5f, 2.0f, 4.0f}) {
        SCOPED_TRACE(ratio);
        MeshData mesh = BuildCapsule(16, ratio);
        float halfStraight = (ratio - 1.0f) * 0.5f;
        for (auto& v : mesh.vertices) {
            // Undoes the squeeze to unit height. With ratio 2 the capsule is 2 tall, halfStraight
            // is 0.5, and the caps of radius 0.5 centred at y = 0.5 and -0.5 end at 1 and -1.
            glm::vec3 p = v.position * glm::vec3(1, ratio, 1);
            if (std::abs(p.y) <= halfStraight + 1e-4f) {
                // On the straight part a vertex may lie on the wall or within it, but not outside.
                EXPECT_LE(glm::length(glm::vec2(p.x, p.z)), 0.5f + 1e-4f);
                continue;
            }
            glm::vec3 capCentre(0, p.y > 0 ? halfStraight : -halfStraight, 0);
            EXPECT_NEAR(glm::length(p - capCentre), 0.5f, 1e-3f);
        }
    }
}

}  // namespace
}  // namespace th
