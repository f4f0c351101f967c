#pragma once

namespace th {

// What the last frame cost the renderer.
struct RenderStats {
    int drawCalls = 0;      // glDraw* calls, all passes
    int meshInstances = 0;  // mesh renderers drawn
    int meshBatches = 0;    // distinct meshes among them (one instanced draw each per pass)
    int triangles = 0;      // in the main pass
    int shadowTriangles = 0;  // in the shadow pass
    int uiQuads = 0;        // screen UI, text and particles
};

}  // namespace th
