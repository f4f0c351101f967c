#pragma once
#include <cstdint>
#include <string>

namespace th {

class Scene;

// One number for the whole simulated state of a scene: every entity with its placement, active
// flag and reflected component fields (as a full dump writes them), every body's pose and
// velocities, the simulated (scaled) clock and the random generator. The frame count and the
// unscaled clocks are left out, so a run paused for a while hashes as one that never paused; so
// are the frame-rate overlay's text, the subtrees marked PresentationOnly and the fields that
// only say how things are drawn (TH_DRAWING_FIELD, such as MeshRenderer.castShadows).
// The same level, seed and inputs give the same hash on every run and build (--hash).
uint64_t StateHash(const Scene& scene);
// The hash as 16 hexadecimal digits.
std::string FormatStateHash(uint64_t hash);

}  // namespace th
