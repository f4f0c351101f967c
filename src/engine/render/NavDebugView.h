#pragma once

namespace th {

class Scene;
class SpriteBatch;

// The navigation debug view: adds the scene's navigation mesh (translucent, just above the
// ground) and every agent's remaining path and position to the batch as world-space quads.
// Nothing when the scene has no mesh.
void AddNavDebugView(const Scene& scene, SpriteBatch& batch);

}  // namespace th
