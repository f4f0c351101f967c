#pragma once
#include "engine/core/Reflect.h"

namespace th {

// The procedural shapes a MeshRenderer can draw (see ProceduralMesh.h for their geometry).
enum class MeshShape { Box, Cylinder, Cone, Sphere, Capsule, Plane, Rock };

}  // namespace th

TH_ENUM_NAMES(th::MeshShape, "Box", "Cylinder", "Cone", "Sphere", "Capsule", "Plane", "Rock");
