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
class MeshRenderer;

// The six planes of a view volume, for culling bounding spheres.
struct Frustum {
    glm::vec4 planes[6];  // inward normals, unit length (xyz) and offset (w)
    // Planes of a clip-space view-projection matrix (OpenGL depth range).
    static Frustum FromMatrix(const glm::mat4& viewProjection);
    bool Overlaps(const glm::vec3& centre, float radius) const;
    // Whether a sphere swept from a to b may overlap (conservative: near a corner it may not).
    bool OverlapsSegment(const glm::vec3& a, const glm::vec3& b, float radius) const;
};

// Draws the scene's mesh renderers. Every distinct procedural mesh is built and uploaded once;
// each frame the renderers in view are gathered per mesh and drawn with one instanced call
// (placement, colour and emission per instance), and renderers whose mesh hardly any others
// share (a rock with its own seed) are transformed on the CPU into one merged buffer drawn
// with one call. The shadow pass does the same for the casters in the light's box. Round
// shapes far from the eye (or small in the shadow map) get fewer segments, as many as keep
// their outline within a pixel (or texel); renderers less than a pixel across are not drawn
// in the view. Needs a current GL context for its whole life.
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

    // A frame is prepared in up to three steps: Collect, then (with shadows) CollectCasters,
    // then Upload; the draws follow.
    // Gathers the active, enabled mesh renderers of the scene that the view can see into this
    // frame's batches, and keeps those that may cast shadows for CollectCasters.
    void Collect(const Scene& scene, const LitView& view);
    // World heights (y), with a margin: x and y, the range where the opaque renderers in view
    // lie (the surfaces that can receive shadows); z, the top of the highest shadow caster.
    // False when the view holds no receiver.
    bool ShadowHeights(glm::vec3* heights) const;
    // Adds the gathered renderers that cast into the light's shadow box, and whose shadow can
    // fall into the view, to the shadow batches; lightDirection: the way the light travels,
    // unit; texelWorld: world units of a shadow texel (for the level of detail).
    void CollectCasters(const glm::mat4& lightViewProjection, glm::vec3 lightDirection, float texelWorld);
    // Merges the lone renderers, orders the batches and uploads the frame's instances.
    void Upload();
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
        // The same triangles with coinciding corners shared, positions only: the shadow pass's
        // depth-only draw then shades each corner once instead of once per face.
        GLuint shadowVao = 0, shadowVbo = 0, shadowIbo = 0;
        float radius = 0;  // bounding sphere of the unit mesh
        MeshData data;     // kept to merge lone renderers on the CPU
    };
    struct Batch {
        GpuMesh* mesh = nullptr;
        std::vector<Instance> opaque, transparent, shadow;
        std::vector<Instance> stillShadow;  // casters for the map of still ones, when it is redrawn
        size_t opaqueFirst = 0, transparentFirst = 0, shadowFirst = 0, stillShadowFirst = 0;  // in the instance buffer
        int sceneOpaque = 0;  // opaque renderers using the mesh, seen or not
        int shadowUsers = 0;  // casters drawn with it (a level of detail may serve shadows only)
        uint64_t frame = 0;   // the last frame that used it; its lists are older otherwise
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
        void Clear() {
            vertices.clear();
            indices.clear();
            instances = 0;
        }
    };
    // What picks a renderer's mesh: the shape, its authored segments and proportions.
    struct Shape {
        MeshShape shape = MeshShape::Box;
        int segments = 0, seed = 0, capsuleSteps = 0;
        float capsuleRatio = 0;
        float roundRadius = 0;  // world units across the round side, halved (level of detail)
    };
    // A renderer that may cast a shadow, kept from Collect for CollectCasters.
    struct Caster {
        Instance instance;
        Shape shape;
        glm::vec3 centre;
        float radius, widest;  // bounding sphere; the widest extent, world units
        bool mirrored;
        const MeshRenderer* renderer;
        int stillFrames = 0;  // frames it has stood as it stands now (up to kJoinFrames)
        bool inMap = false;   // drawn into the map of still casters
    };
    // Whether two casters draw the same into the shadow map.
    static bool SameCaster(const Caster& a, const Caster& b);
    // Indexes last frame's casters by renderer; the index of a renderer's, or the list's size.
    void IndexLastCasters();
    size_t FindLastCaster(const MeshRenderer* renderer) const;

    GpuMesh* MeshFor(uint64_t key, MeshShape shape, int segments, int seed, float capsuleRatio);
    // This frame's batch of the shape at that many segments, made when it has none yet.
    Batch& BatchFor(const Shape& shape, int segments);
    // Appends the instance's triangles, in the world; a mirrored one with its winding flipped.
    static void Merge(const GpuMesh& mesh, const Instance& instance, Merged& out, bool mirrored = false);
    void UploadBuffers();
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
    GLuint stillFbo_ = 0, stillTexture_ = 0;  // the still casters' depths (see CollectCasters)
    bool stillTried_ = false;                 // made (or failed) for this map size
    int shadowSize_ = 0;

    std::unordered_map<uint64_t, std::unique_ptr<GpuMesh>> meshes_;
    std::unordered_map<uint64_t, size_t> batchIndex_;  // mesh key to its batch
    std::vector<Batch> batches_;
    std::vector<size_t> used_;  // the batches this frame uses
    uint64_t frame_ = 0;
    std::vector<size_t> drawOrder_;
    std::vector<Instance> uploadScratch_;
    size_t transparentCount_ = 0;
    // Kept between frames so that gathering allocates nothing once the scene has been seen.
    std::vector<MeshRenderer*> renderers_;
    std::vector<Caster> casters_;
    float receiverLo_ = 0, receiverHi_ = 0, casterTop_ = 0;
    Frustum sight_;  // this frame's view
    // Last frame's casters and light's box: this frame's are compared with them.
    std::vector<Caster> lastCasters_;
    std::vector<uint32_t> lastIndex_;  // lastCasters_ by renderer (IndexLastCasters)
    std::vector<char> lastMatched_;    // those found again this frame
    glm::mat4 lastLightViewProjection_{0};
    bool useStill_ = false;    // this frame copies the still map under the moving casters
    bool drawStill_ = false;   // and redraws it first
    bool stillValid_ = false;  // the still map shows the casters marked inMap
    int framesSinceStillDrawn_ = 0;

    Merged mergedView_, mergedShadow_;  // mirrored renderers first (Collect), then the lone ones
    size_t mergedShadowFirstIndex_ = 0;
    GLuint mergedVao_ = 0, mergedVbo_ = 0, mergedIbo_ = 0;
    size_t mergedVertexCapacity_ = 0, mergedIndexCapacity_ = 0;
};

}  // namespace th
