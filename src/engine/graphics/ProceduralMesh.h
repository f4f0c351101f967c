#pragma once
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/graphics/MeshShape.h"

namespace th {

// One corner of a triangle; flat shading gives every face its own three vertices.
struct MeshVertex {
    glm::vec3 position;
    glm::vec3 normal;  // the face's outward unit normal
};

// Triangle list in the game's axes (+x right, +y up, +z forward). Winding: for a triangle
// (a, b, c) the outward normal is normalize(cross(b - a, c - a)).
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

// Low-poly geometry of a shape at unit size, centred on the origin: boxes, spheres and rocks
// span -0.5..0.5 on every axis; cylinders, cones and capsules have diameter 1 across x and z
// and height 1 along y (a cone's apex points up); a plane spans -0.5..0.5 in x and z at y = 0
// and faces up. segments: divisions around round shapes [Usual: 12, clamped to 3..64];
// seed: the rock's noise (same seed, same rock). The renderer scales the mesh by the size.
MeshData BuildMesh(MeshShape shape, int segments, int seed);

// A capsule at unit size whose caps turn into round hemispheres once it is scaled to a height
// of heightOverDiameter times its diameter. BuildMesh uses 2 (a capsule twice as tall as wide).
MeshData BuildCapsule(int segments, float heightOverDiameter);

}  // namespace th
