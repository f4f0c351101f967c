#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/graphics/MeshShape.h"
#include "engine/render/Gl.h"
#include "engine/render/LitView.h"
#include "engine/render/RenderStats.h"

namespace th {

class Scene;

// Draws the scene's mesh renderers: every distinct procedural mesh is built once, uploaded
// once, and drawn with one instanced call per pass for all renderers that use it (placement,
// colour and emission per instance), into the shadow map and the lit view. Needs a current
// GL context for its whole life.
class MeshPass {
public:
    MeshPass() = default;
    ~MeshPass();
    MeshPass(const MeshPass&) = delete;
    MeshPass& operator=(const MeshPass&) = delete;

    bool Init(int shadowMapSize, std::string* error);

    // Gathers the active, enabled mesh renderers of the scene into this frame's batches;
    // eye orders the transparent ones.
    void Collect(const Scene& scene, const glm::vec3& eye);
    // Renders the shadow casters into the shadow map as seen through lightViewProjection.
    void RenderShadowMap(const glm::mat4& lightViewProjection, RenderStats& stats);
    // Opaque renderers, lit, with depth writes.
    void DrawOpaque(const LitView& view, RenderStats& stats);
    // Renderers whose colour has alpha below 1, blended over what is drawn, farthest first
    // within each mesh.
    void DrawTransparent(const LitView& view, RenderStats& stats);

    GLuint ShadowTexture() const { return shadowTexture_; }
    int ShadowMapSize() const { return shadowSize_; }
    bool HasTransparent() const { return transparentCount_ > 0; }

private:
    struct Instance {
        glm::vec4 rows[3];  // model matrix, row-major 3 x 4
        glm::vec4 colour;
        glm::vec4 params;   // x: emission
    };
    struct GpuMesh {
        GLuint vao = 0, vbo = 0;
        int vertexCount = 0;
    };
    struct Batch {
        GpuMesh* mesh = nullptr;
        std::vector<Instance> casters, others, transparent;
        size_t firstInstance = 0;  // in the instance buffer, this frame
    };

    GpuMesh* MeshFor(uint64_t key, MeshShape shape, int segments, int seed, float capsuleRatio);
    void Upload();
    void BindInstances(size_t first);
    void UseLitProgram(const LitView& view);
    void DrawRange(const Batch& batch, size_t offset, size_t count, RenderStats& stats, bool shadow);

    GLuint litProgram_ = 0, shadowProgram_ = 0;
    GLint litViewProj_ = -1, litLightViewProj_ = -1, litLightDir_ = -1, litLightColour_ = -1;
    GLint litAmbient_ = -1, litGroundAmbient_ = -1, litEye_ = -1, litFogColour_ = -1, litFog_ = -1;
    GLint litShadowMap_ = -1, litShadowTexel_ = -1, litShadowOn_ = -1, litNormalOffset_ = -1;
    GLint shadowViewProj_ = -1;
    GLuint instanceBuffer_ = 0;
    size_t instanceCapacity_ = 0;
    GLuint shadowFbo_ = 0, shadowTexture_ = 0;
    int shadowSize_ = 0;

    std::unordered_map<uint64_t, std::unique_ptr<GpuMesh>> meshes_;
    std::unordered_map<uint64_t, size_t> batchIndex_;
    std::vector<Batch> batches_;
    size_t activeBatches_ = 0;
    std::vector<Instance> uploadScratch_;
    size_t transparentCount_ = 0;
};

}  // namespace th
