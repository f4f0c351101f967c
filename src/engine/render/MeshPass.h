#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/graphics/MeshShape.h"
#include "engine/graphics/ProceduralMesh.h"
#include "engine/render/Gl.h"
#include "engine/render/LitView.h"
#include "engine/render/RenderStats.h"

namespace th {

class Scene;

// The six planes of a view volume, for culling bounding spheres.
struct Frustum {
    glm::vec4 planes[6];  // inward normals, unit length (xyz) and offset (w)
    // Planes of a clip-space view-projection matrix (OpenGL depth range).
    static Frustum FromMatrix(const glm::mat4& viewProjection);
    bool Overlaps(const glm::vec3& centre, float radius) const;
};

// Draws the scene's mesh renderers. Every distinct procedural mesh is built and uploaded once;
// each frame the renderers in view are gathered per mesh and drawn with one instanced call
// (placement, colour and emission per instance), and renderers whose mesh hardly any others
// share (a rock with its own seed) are transformed on the CPU into one merged buffer drawn
// with one call. The shadow pass does the same for the casters in the light's box. Needs a
// current GL context for its whole life.
class MeshPass {
public:
    MeshPass() = default;
    ~MeshPass();
    MeshPass(const MeshPass&) = delete;
    MeshPass& operator=(const MeshPass&) = delete;

    // softShadows: four shadow compares per pixel instead of one.
    bool Init(int shadowMapSize, bool softShadows, std::string* error);
    // Makes the shadow map size x size texels (kept when already so); false if GL refuses.
    bool ResizeShadowMap(int size);

    // Gathers the active, enabled mesh renderers of the scene that the view (and, when given,
    // the light's shadow box) can see into this frame's batches.
    void Collect(const Scene& scene, const LitView& view, const glm::mat4* lightViewProjection);
    // Renders the gathered shadow casters into the shadow map.
    void RenderShadowMap(const glm::mat4& lightViewProjection, RenderStats& stats);
    // Opaque renderers, lit, with depth writes.
    void DrawOpaque(const LitView& view, RenderStats& stats);
    // Renderers whose colour has alpha below 1, blended over what is drawn, farthest first
    // within each mesh.
    void DrawTransparent(const LitView& view, RenderStats& stats);

    GLuint ShadowTexture() const { return shadowTexture_; }
    int ShadowMapSize() const { return shadowSize_; }

private:
    struct Instance {
        glm::vec4 rows[3];  // model matrix, row-major 3 x 4
        glm::vec4 colour;
        glm::vec4 params;   // x: emission; y: distance from the eye (sorting)
    };
    struct GpuMesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
        float radius = 0;  // bounding sphere of the unit mesh
        MeshData data;     // kept to merge lone renderers on the CPU
    };
    struct Batch {
        GpuMesh* mesh = nullptr;
        std::vector<Instance> opaque, transparent, shadow;
        size_t opaqueFirst = 0, transparentFirst = 0, shadowFirst = 0;  // in the instance buffer
        int sceneOpaque = 0;  // opaque renderers using the mesh, seen or not
        float largest = 0;    // widest instance, world units: big meshes draw last
    };
    // A vertex of the merged buffer: already in the world, with its renderer's colour.
    struct MergedVertex {
        glm::vec3 position, normal;
        glm::vec4 colour, params;
    };
    struct Merged {
        std::vector<MergedVertex> vertices;
        std::vector<uint32_t> indices;
        int instances = 0;
    };

    GpuMesh* MeshFor(uint64_t key, MeshShape shape, int segments, int seed, float capsuleRatio);
    // Appends the instances' triangles, in the world; mirrored ones with their winding flipped.
    static void Merge(const GpuMesh& mesh, const std::vector<Instance>& instances, Merged& out, bool mirrored = false);
    void Upload();
    void BindInstances(size_t first);
    void UseLitProgram(const LitView& view);
    void DrawInstances(const GpuMesh& mesh, size_t first, size_t count, RenderStats& stats, bool shadow);
    void DrawMerged(size_t firstIndex, size_t count, RenderStats& stats, bool shadow);

    GLuint litProgram_ = 0, shadowProgram_ = 0;
    GLint litViewProj_ = -1, litLightViewProj_ = -1, litLightDir_ = -1, litLightColour_ = -1;
    GLint litAmbient_ = -1, litGroundAmbient_ = -1, litEye_ = -1, litFogColour_ = -1, litFog_ = -1;
    GLint litShadowMap_ = -1, litShadowOn_ = -1, litShadowTexel_ = -1, litNormalOffset_ = -1;
    GLint shadowViewProj_ = -1;
    GLuint instanceBuffer_ = 0;
    size_t instanceCapacity_ = 0;
    GLuint shadowFbo_ = 0, shadowTexture_ = 0;
    int shadowSize_ = 0;

    std::unordered_map<uint64_t, std::unique_ptr<GpuMesh>> meshes_;
    std::unordered_map<uint64_t, size_t> batchIndex_;
    std::vector<Batch> batches_;
    size_t activeBatches_ = 0;
    std::vector<size_t> drawOrder_;
    std::vector<Instance> uploadScratch_;
    size_t transparentCount_ = 0;

    Merged mergedView_, mergedShadow_;
    Merged mirroredView_, mirroredShadow_;  // gathered during Collect, start the merged lists
    size_t mergedShadowFirstIndex_ = 0;
    GLuint mergedVao_ = 0, mergedVbo_ = 0, mergedIbo_ = 0;
    size_t mergedVertexCapacity_ = 0, mergedIndexCapacity_ = 0;
};

}  // namespace th
