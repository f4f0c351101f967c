#include "engine/render/MeshPass.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"

namespace th {
namespace {

// Attribute locations shared by both programs.
enum : GLuint { kPosition = 0, kNormal = 1, kRow0 = 2, kRow1 = 3, kRow2 = 4, kColour = 5, kParams = 6 };

const char* kLitVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aRow0;
layout(location = 3) in vec4 aRow1;
layout(location = 4) in vec4 aRow2;
layout(location = 5) in vec4 aColour;
layout(location = 6) in vec4 aParams;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform float uNormalOffset;
uniform vec3 uLightDir;
uniform vec3 uLightColour;
uniform vec3 uAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uEye;
uniform vec2 uFog;
out vec3 vShadow;
out float vFog;
flat out vec3 vShaded;
flat out vec3 vLit;
flat out float vAlpha;
// Colours are authored for the screen: light them in (roughly) linear space, then bring them
// back with a gentle shoulder so bright faces keep their hue instead of clipping to white.
vec3 Display(vec3 light) { return sqrt(light / (1.0 + 0.18 * light)); }
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vec3 world = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
    // Normals follow the cofactor of the placement, right under non-uniform scale.
    vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
    vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
    vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
    float side = dot(c0, cross(c1, c2)) < 0.0 ? -1.0 : 1.0;
    vec3 n = normalize(side * (cross(c1, c2) * aNormal.x + cross(c2, c0) * aNormal.y + cross(c0, c1) * aNormal.z));
    // Faces are flat, so their light is worked out once here; pixels only add the shadow.
    vec3 base = aColour.rgb * aColour.rgb;
    vec3 ambient = base * mix(uGroundAmbient, uAmbient, n.y * 0.5 + 0.5);
    vec3 direct = base * uLightColour * max(dot(n, -uLightDir), 0.0);
    // Emission 1 shows the colour exactly as authored, whatever the light.
    float emissive = aParams.x;
    vShaded = mix(Display(ambient), aColour.rgb, emissive);
    vLit = mix(Display(ambient + direct), aColour.rgb, emissive);
    vAlpha = aColour.a;
    // The light's projection is orthographic: no divide, so the lookup interpolates as is.
    vShadow = (uLightViewProj * vec4(world + n * uNormalOffset, 1.0)).xyz * 0.5 + 0.5;
    // Linear in the position, so it interpolates exactly across even the largest face.
    vFog = (distance(world, uEye) - uFog.x) / max(uFog.y - uFog.x, 0.001);
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// Compiled with SOFT_SHADOWS defined or not, after the version line.
const char* kLitFragment = R"(
precision highp float;
precision highp sampler2DShadow;
in vec3 vShadow;
in float vFog;
flat in vec3 vShaded;
flat in vec3 vLit;
flat in float vAlpha;
uniform vec3 uFogColour;
uniform sampler2DShadow uShadowMap;
uniform float uShadowOn;
uniform float uShadowTexel;
out vec4 oColour;

// Outside the map the lookup clamps to its border, which is kept empty: no shadow there.
float Lightness() {
#ifdef SOFT_SHADOWS
    // Four bilinear compares, three quarters of a texel apart: an edge three texels soft.
    float t = uShadowTexel * 0.75;
    return 0.25 * (texture(uShadowMap, vShadow + vec3(-t, -t, 0.0)) + texture(uShadowMap, vShadow + vec3(t, -t, 0.0)) +
                   texture(uShadowMap, vShadow + vec3(-t, t, 0.0)) + texture(uShadowMap, vShadow + vec3(t, t, 0.0)));
#else
    // One bilinear compare: an edge a texel soft, at a quarter of the cost.
    return texture(uShadowMap, vShadow);
#endif
}

void main() {
    vec3 colour = vLit;
    // Faces turned from the light (and unlit ones) look the same in shadow: no lookup for them.
    if (uShadowOn > 0.5 && vLit != vShaded) colour = mix(vShaded, vLit, Lightness());
    float fog = clamp(vFog, 0.0, 1.0);
    oColour = vec4(mix(colour, uFogColour, fog * fog * (3.0 - 2.0 * fog)), vAlpha);
}
)";

const char* kShadowVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec4 aRow0;
layout(location = 3) in vec4 aRow1;
layout(location = 4) in vec4 aRow2;
uniform mat4 uViewProj;
void main() {
    vec4 p = vec4(aPosition, 1.0);
    gl_Position = uViewProj * vec4(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p), 1.0);
}
)";

const char* kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// Frames a shadow caster stands unchanged before it joins the map of still casters.
constexpr int kJoinFrames = 15;

// Meshes used by at most this many opaque renderers are merged rather than instanced.
constexpr size_t kMergeAtMost = 2;
constexpr int kMergeVertexLimit = 4096;

// Levels of detail of round shapes: the fewest segments around (of these, below the authored
// count) whose outline stays within a pixel of a true circle's, or within a shadow texel (the
// shadow's edge is filtered over more than that). The picture is not multisampled, so an edge
// shows in whole pixels: a pixel's error moves a few edge pixels by one, which no one sees on
// the small round parts (heads, limbs, hands) that carry most of the triangles.
constexpr int kLodSegments[] = {4, 6, 8, 12};
constexpr float kLodErrorPixels = 1.0f;
constexpr float kLodErrorTexels = 1.0f;
// Renderers whose bounding sphere spans less than this many pixels across are not drawn in the
// view (they may still cast a shadow): at most a pixel or two of theirs would show. A renderer's
// minPixels raises it for details a far model may drop.
constexpr float kLeastPixels = 1.0f;

// radius: of the round side, in units of the error allowed.
template <size_t N>
int LodSegments(const int (&levels)[N], int authored, float radius) {
    if (authored == 0) return 0;
    for (int segments : levels)
        if (segments < authored && radius * (1.0f - std::cos(3.14159265f / segments)) <= 1.0f) return segments;
    return authored;
}

// Key of one distinct mesh: shape, segments, rock seed, capsule proportions.
uint64_t MeshKey(MeshShape shape, int segments, int seed, int capsuleSteps) {
    return (uint64_t(shape) << 56) | (uint64_t(segments & 0xFF) << 48) | (uint64_t(capsuleSteps & 0xFFFF) << 32) |
           uint64_t(uint32_t(seed));
}

}  // namespace

Frustum Frustum::FromMatrix(const glm::mat4& m) {
    Frustum f;
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    glm::vec4 planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i) f.planes[i] = planes[i] / std::max(glm::length(glm::vec3(planes[i])), 1e-12f);
    return f;
}

bool Frustum::Overlaps(const glm::vec3& centre, float radius) const {
    for (const glm::vec4& p : planes)
        if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return false;
    return true;
}

bool Frustum::OverlapsSegment(const glm::vec3& a, const glm::vec3& b, float radius) const {
    for (const glm::vec4& p : planes)
        if (std::max(glm::dot(glm::vec3(p), a), glm::dot(glm::vec3(p), b)) + p.w < -radius) return false;
    return true;
}

MeshPass::~MeshPass() {
    for (auto& [key, mesh] : meshes_) {
        GLuint arrays[] = {mesh->vao, mesh->shadowVao};
        glDeleteVertexArrays(2, arrays);
        GLuint buffers[] = {mesh->vbo, mesh->ibo, mesh->shadowVbo, mesh->shadowIbo};
        glDeleteBuffers(4, buffers);
    }
    GLuint buffers[] = {instanceBuffer_, mergedVbo_, mergedIbo_};
    glDeleteBuffers(3, buffers);
    if (mergedVao_) glDeleteVertexArrays(1, &mergedVao_);
    GLuint fbos[] = {shadowFbo_, stillFbo_}, textures[] = {shadowTexture_, stillTexture_};
    glDeleteFramebuffers(2, fbos);
    glDeleteTextures(2, textures);
    if (litProgram_) glDeleteProgram(litProgram_);
    if (shadowProgram_) glDeleteProgram(shadowProgram_);
}

bool MeshPass::Init(int shadowMapSize, bool softShadows, std::string* error) {
    std::string fragment = std::string("#version 300 es\n") + (softShadows ? "#define SOFT_SHADOWS 1\n" : "") + kLitFragment;
    litProgram_ = gl::BuildProgram("lit mesh", kLitVertex, fragment.c_str(), error);
    shadowProgram_ = gl::BuildProgram("shadow", kShadowVertex, kShadowFragment, error);
    if (!litProgram_ || !shadowProgram_) return false;
    auto u = [&](const char* name) { return glGetUniformLocation(litProgram_, name); };
    litViewProj_ = u("uViewProj");
    litLightViewProj_ = u("uLightViewProj");
    litNormalOffset_ = u("uNormalOffset");
    litLightDir_ = u("uLightDir");
    litLightColour_ = u("uLightColour");
    litAmbient_ = u("uAmbient");
    litGroundAmbient_ = u("uGroundAmbient");
    litEye_ = u("uEye");
    litFogColour_ = u("uFogColour");
    litFog_ = u("uFog");
    litShadowMap_ = u("uShadowMap");
    litShadowOn_ = u("uShadowOn");
    litShadowTexel_ = u("uShadowTexel");
    shadowViewProj_ = glGetUniformLocation(shadowProgram_, "uViewProj");

    glGenBuffers(1, &instanceBuffer_);
    glGenVertexArrays(1, &mergedVao_);
    glBindVertexArray(mergedVao_);
    glGenBuffers(1, &mergedVbo_);
    glGenBuffers(1, &mergedIbo_);
    glBindBuffer(GL_ARRAY_BUFFER, mergedVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mergedIbo_);
    auto merged = [](GLuint index, int count, size_t offset) {
        gl::FloatAttribute(index, count, sizeof(MergedVertex), offset);
    };
    merged(kPosition, 3, offsetof(MergedVertex, position));
    merged(kNormal, 3, offsetof(MergedVertex, normal));
    merged(kColour, 4, offsetof(MergedVertex, colour));
    merged(kParams, 4, offsetof(MergedVertex, params));
    glBindVertexArray(0);

    if (!ResizeShadowMap(shadowMapSize)) {
        if (error) *error = "shadow map framebuffer is incomplete";
        return false;
    }
    return gl::CheckErrors("mesh pass set-up");
}

namespace {
// A depth texture for shadow lookups and a framebuffer drawing into it; false if incomplete.
// Sixteen bits: the light's depth range is a hundred units or two, so a step is a few
// millimetres, far below what shows; half the memory and bandwidth of a deeper format.
bool MakeShadowTarget(int size, GLuint* fbo, GLuint* texture) {
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT16, size, size);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, *texture, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}
}  // namespace

bool MeshPass::ResizeShadowMap(int size) {
    if (size == shadowSize_ && shadowTexture_) return true;
    GLuint fbos[] = {shadowFbo_, stillFbo_}, textures[] = {shadowTexture_, stillTexture_};
    glDeleteFramebuffers(2, fbos);
    glDeleteTextures(2, textures);
    shadowSize_ = size;
    stillValid_ = false;
    stillFbo_ = stillTexture_ = 0;
    stillTried_ = false;  // made when a second frame keeps the light's box (CollectCasters)
    return MakeShadowTarget(size, &shadowFbo_, &shadowTexture_);
}

MeshPass::GpuMesh* MeshPass::MeshFor(uint64_t key, MeshShape shape, int segments, int seed, float capsuleRatio) {
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second.get();
    auto mesh = std::make_unique<GpuMesh>();
    mesh->data = shape == MeshShape::Capsule ? BuildCapsule(segments, capsuleRatio) : BuildMesh(shape, segments, seed);
    const MeshData& data = mesh->data;
    mesh->indexCount = static_cast<int>(data.indices.size());
    for (const MeshVertex& v : data.vertices) mesh->radius = std::max(mesh->radius, glm::length(v.position));
    glGenVertexArrays(1, &mesh->vao);
    glBindVertexArray(mesh->vao);
    glGenBuffers(1, &mesh->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &mesh->ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    gl::FloatAttribute(kPosition, 3, sizeof(MeshVertex), offsetof(MeshVertex, position));
    gl::FloatAttribute(kNormal, 3, sizeof(MeshVertex), offsetof(MeshVertex, normal));
    for (GLuint a = kRow0; a <= kParams; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }

    // Flat faces need a vertex per face corner; a depth-only draw needs the positions alone,
    // so the corners that coincide become one (a box: 8 instead of 36).
    std::vector<glm::vec3> corners;
    std::vector<uint32_t> cornerIndices;
    cornerIndices.reserve(data.indices.size());
    for (uint32_t index : data.indices) {
        const glm::vec3& p = data.vertices[index].position;
        auto found = std::find(corners.begin(), corners.end(), p);
        cornerIndices.push_back(static_cast<uint32_t>(found - corners.begin()));
        if (found == corners.end()) corners.push_back(p);
    }
    glGenVertexArrays(1, &mesh->shadowVao);
    glBindVertexArray(mesh->shadowVao);
    glGenBuffers(1, &mesh->shadowVbo);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->shadowVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(glm::vec3)), corners.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &mesh->shadowIbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->shadowIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(cornerIndices.size() * sizeof(uint32_t)),
                 cornerIndices.data(), GL_STATIC_DRAW);
    gl::FloatAttribute(kPosition, 3, sizeof(glm::vec3), 0);
    for (GLuint a = kRow0; a <= kRow2; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    GpuMesh* raw = mesh.get();
    meshes_.emplace(key, std::move(mesh));
    return raw;
}

MeshPass::Batch& MeshPass::BatchFor(const Shape& shape, int segments) {
    uint64_t key = MeshKey(shape.shape, segments, shape.seed, shape.capsuleSteps);
    // Batches stay from frame to frame, one per mesh ever drawn, so finding one allocates nothing.
    auto [it, added] = batchIndex_.try_emplace(key, batches_.size());
    if (added) {
        batches_.emplace_back();
        batches_.back().mesh = MeshFor(key, shape.shape, segments, shape.seed, shape.capsuleRatio);
    }
    Batch& batch = batches_[it->second];
    if (batch.frame != frame_) {
        batch.frame = frame_;
        batch.opaque.clear();
        batch.transparent.clear();
        batch.shadow.clear();
        batch.stillShadow.clear();
        batch.largest = 0;
        batch.sceneOpaque = 0;
        batch.shadowUsers = 0;
        used_.push_back(it->second);
    }
    return batch;
}

void MeshPass::Collect(const Scene& scene, const LitView& view) {
    ++frame_;
    used_.clear();
    transparentCount_ = 0;
    mergedView_.Clear();
    mergedShadow_.Clear();
    casters_.clear();
    receiverLo_ = 1e30f;
    receiverHi_ = -1e30f;
    casterTop_ = -1e30f;
    sight_ = Frustum::FromMatrix(view.viewProjection);
    const Frustum& sight = sight_;

    renderers_.clear();
    scene.FindComponents(renderers_);
    for (size_t i = 0; i < renderers_.size(); ++i) {
        const MeshRenderer* renderer = renderers_[i];
        // The renderers and their entities lie all over memory: the next ones are asked for
        // while this one is worked on (without, most of the gathering was waiting for them).
        if (i + 8 < renderers_.size()) {
            const char* ahead = reinterpret_cast<const char*>(renderers_[i + 8]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        if (i + 4 < renderers_.size()) renderers_[i + 4]->GetEntity().PrefetchWorld();
        if (!renderer->IsEnabled() || renderer->color.a <= 0.001f) continue;
        glm::mat4 m = renderer->MeshMatrix();
        Shape shape;
        shape.shape = renderer->shape;
        bool round = shape.shape != MeshShape::Box && shape.shape != MeshShape::Plane;
        shape.segments = round ? std::clamp(renderer->segments, 3, 64) : 0;
        shape.seed = shape.shape == MeshShape::Rock ? renderer->seed : 0;
        glm::vec3 lengths(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])));
        float widest = std::max({lengths.x, lengths.y, lengths.z});
        if (!(widest > 1e-6f)) continue;  // scaled to nothing (growing in), or not a number
        if (shape.shape == MeshShape::Capsule) {
            // The mesh is picked by the capsule's proportions (in eighths) so its caps stay round.
            float ratio = lengths.y / std::max(lengths.x, 1e-6f);
            shape.capsuleSteps = std::clamp(static_cast<int>(std::lround(ratio * 8)), 8, 8 * 16);
            shape.capsuleRatio = shape.capsuleSteps / 8.0f;
        }
        // Round shapes are round across x and z; a rock's bumps are as wide as the rock.
        shape.roundRadius = 0.5f * std::max(lengths.x, lengths.z);
        glm::vec3 centre(m[3]);
        float pixels = view.pixelsPerUnit / std::max(glm::distance(centre, view.eye), 1e-3f);
        Batch& batch = BatchFor(shape, LodSegments(kLodSegments, shape.segments, shape.roundRadius * pixels / kLodErrorPixels));
        float radius = batch.mesh->radius * widest;
        bool seen = 2.0f * radius * pixels >= std::max(kLeastPixels, renderer->minPixels) && sight.Overlaps(centre, radius);
        bool opaque = renderer->color.a >= 0.999f;
        bool mayCast = opaque && renderer->castShadows;
        if (opaque) ++batch.sceneOpaque;
        if (!seen && !mayCast) continue;

        Instance instance;
        for (int r = 0; r < 3; ++r) instance.rows[r] = glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]);
        instance.colour = renderer->color;
        instance.params = glm::vec4(std::clamp(renderer->emissive, 0.0f, 1.0f), 0, 0, 0);
        if (!opaque) {
            instance.params.y = glm::distance(centre, view.eye);
            batch.largest = std::max(batch.largest, widest);
            batch.transparent.push_back(instance);
            ++transparentCount_;
            continue;
        }
        // Mirrored: its triangles turn the other way round, so it is merged with the winding
        // flipped back rather than instanced.
        bool mirrored = glm::determinant(glm::mat3(m)) < 0;
        // The unit meshes fit in a unit cube: half its height in the world.
        float halfHeight = 0.5f * (std::abs(m[0][1]) + std::abs(m[1][1]) + std::abs(m[2][1]));
        // Sunk wholly below the shadow floor: hidden under the ground, out of the shadows.
        const bool sunk = centre.y + halfHeight < view.shadowFloor;
        mayCast = mayCast && !sunk;
        if (seen && !sunk) {
            receiverLo_ = std::min(receiverLo_, std::max(centre.y - halfHeight, view.shadowFloor));
            receiverHi_ = std::max(receiverHi_, centre.y + halfHeight);
        }
        if (seen) {
            batch.largest = std::max(batch.largest, widest);
            if (mirrored)
                Merge(*batch.mesh, instance, mergedView_, true);
            else
                batch.opaque.push_back(instance);
        }
        if (mayCast) {
            casterTop_ = std::max(casterTop_, centre.y + halfHeight);
            casters_.push_back({instance, shape, centre, radius, widest, mirrored, renderer});
        }
    }
}

bool MeshPass::ShadowHeights(glm::vec3* heights) const {
    if (receiverLo_ > receiverHi_) return false;
    // Whole units and a margin (rocks bulge a little out of their cube): the heights, and with
    // them the shadow box, keep still while things in view only move a little.
    *heights = {std::floor(receiverLo_) - 1.0f, std::ceil(receiverHi_) + 1.0f,
                std::ceil(std::max(casterTop_, receiverHi_)) + 1.0f};
    return true;
}

bool MeshPass::SameCaster(const Caster& a, const Caster& b) {
    return a.renderer == b.renderer && a.mirrored == b.mirrored && a.shape.shape == b.shape.shape &&
           a.shape.segments == b.shape.segments && a.shape.seed == b.shape.seed &&
           a.shape.capsuleSteps == b.shape.capsuleSteps && a.instance.rows[0] == b.instance.rows[0] &&
           a.instance.rows[1] == b.instance.rows[1] && a.instance.rows[2] == b.instance.rows[2];
}

namespace {
size_t CasterSlot(const MeshRenderer* renderer, size_t mask) {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(renderer)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

void MeshPass::IndexLastCasters() {
    // Open addressing at most half full; the slots hold an index + 1, 0 when free. Kept from
    // frame to frame, so it only allocates while the scene grows.
    size_t slots = 64;
    while (slots < 2 * lastCasters_.size()) slots *= 2;
    lastIndex_.assign(slots, 0);
    for (size_t i = 0; i < lastCasters_.size(); ++i) {
        size_t slot = CasterSlot(lastCasters_[i].renderer, slots - 1);
        while (lastIndex_[slot]) slot = (slot + 1) & (slots - 1);
        lastIndex_[slot] = static_cast<uint32_t>(i + 1);
    }
}

size_t MeshPass::FindLastCaster(const MeshRenderer* renderer) const {
    const size_t mask = lastIndex_.size() - 1;
    for (size_t slot = CasterSlot(renderer, mask); lastIndex_[slot]; slot = (slot + 1) & mask)
        if (lastCasters_[lastIndex_[slot] - 1].renderer == renderer) return lastIndex_[slot] - 1;
    return lastCasters_.size();
}

void MeshPass::CollectCasters(const glm::mat4& lightViewProjection, glm::vec3 lightDirection, float texelWorld) {
    const Frustum shadowBox = Frustum::FromMatrix(lightViewProjection);
    const float texelsPerUnit = 1.0f / std::max(texelWorld, 1e-6f);
    // A caster's shadow lies along the light from it down to the lowest receiver; when that
    // stretch keeps clear of the view, the shadow falls on nothing seen. (The shadow box is
    // square in the light's eye, so it holds many such casters beside a narrow view.)
    const bool downward = lightDirection.y < -0.05f;
    const float floor = receiverLo_ - 1.0f;

    // Casters that have stood unchanged (the same renderer, placed and shaped alike) for
    // kJoinFrames are drawn once into a map of their own, copied into the shadow map each frame
    // under the moving casters. The map is drawn anew when one of its casters moves or goes (at
    // once if the light's box is as last frame; while the box changes, every caster is drawn as
    // usual) and, at most every kJoinFrames, to take in casters that came to rest. Last frame's
    // casters are found by renderer, however many came or went in between.
    const bool sameBox = lightViewProjection == lastLightViewProjection_;
    // The still casters' map is made the first time a frame keeps last frame's box, so a
    // single picture (a screenshot) never holds it; without it every caster is drawn each frame.
    if (sameBox && !stillFbo_ && !stillTried_) {
        stillTried_ = true;
        if (!MakeShadowTarget(shadowSize_, &stillFbo_, &stillTexture_)) {
            glDeleteFramebuffers(1, &stillFbo_);
            glDeleteTextures(1, &stillTexture_);
            stillFbo_ = stillTexture_ = 0;
        }
    }
    const bool boxKept = stillFbo_ && sameBox;
    bool held = stillValid_ && boxKept;
    bool resting = false;  // casters still long enough that are not in the map
    IndexLastCasters();
    lastMatched_.assign(lastCasters_.size(), 0);
    for (Caster& caster : casters_) {
        size_t k = FindLastCaster(caster.renderer);
        if (k == lastCasters_.size()) continue;  // new
        lastMatched_[k] = 1;
        const Caster& was = lastCasters_[k];
        if (SameCaster(caster, was)) {
            caster.stillFrames = std::min(was.stillFrames + 1, kJoinFrames);
            caster.inMap = was.inMap;
        } else if (was.inMap) {
            held = false;
        }
        resting = resting || (!caster.inMap && !caster.mirrored && caster.stillFrames >= kJoinFrames);
    }
    for (size_t k = 0; k < lastCasters_.size(); ++k) held = held && (lastMatched_[k] || !lastCasters_[k].inMap);  // gone
    ++framesSinceStillDrawn_;
    drawStill_ = boxKept && (!held || (resting && framesSinceStillDrawn_ >= kJoinFrames));
    if (drawStill_ || !held) {
        for (Caster& caster : casters_)
            caster.inMap = drawStill_ && !caster.mirrored && caster.stillFrames >= kJoinFrames;
    }
    if (drawStill_) framesSinceStillDrawn_ = 0;
    useStill_ = held || drawStill_;
    if (!useStill_) stillValid_ = false;

    for (const Caster& caster : casters_) {
        if (!shadowBox.Overlaps(caster.centre, caster.radius)) continue;
        // (Mirrored casters are merged every frame: the still map takes instances only.)
        bool intoStillMap = useStill_ && caster.inMap;
        // The still map serves while the light's box stays, wherever the view turns: it is not
        // cut to what the view sees.
        if (intoStillMap && !drawStill_) continue;
        if (downward && !intoStillMap) {
            glm::vec3 end = caster.centre + lightDirection * (std::max(caster.centre.y - floor, 0.0f) / -lightDirection.y);
            if (!sight_.OverlapsSegment(caster.centre, end, caster.radius)) continue;
        }
        // Thinner than a texel: no shadow map would show it.
        if (caster.widest * texelsPerUnit < 1.0f) continue;
        Batch& batch = BatchFor(caster.shape,
                                LodSegments(kLodSegments, caster.shape.segments, caster.shape.roundRadius * texelsPerUnit / kLodErrorTexels));
        if (intoStillMap) {
            batch.stillShadow.push_back(caster.instance);
            continue;
        }
        ++batch.shadowUsers;
        if (caster.mirrored)
            Merge(*batch.mesh, caster.instance, mergedShadow_, true);
        else
            batch.shadow.push_back(caster.instance);
    }
    // Swapped, not copied: this frame's list is gathered anew next frame.
    lastLightViewProjection_ = lightViewProjection;
    std::swap(lastCasters_, casters_);
}

void MeshPass::Upload() {
    drawOrder_.clear();
    for (size_t i : used_) {
        Batch& batch = batches_[i];
        std::sort(batch.transparent.begin(), batch.transparent.end(),
                  [](const Instance& a, const Instance& b) { return a.params.y > b.params.y; });
        if (std::max(batch.sceneOpaque, batch.shadowUsers) <= static_cast<int>(kMergeAtMost) &&
            batch.mesh->data.vertices.size() <= static_cast<size_t>(kMergeVertexLimit)) {
            for (const Instance& instance : batch.opaque) Merge(*batch.mesh, instance, mergedView_);
            for (const Instance& instance : batch.shadow) Merge(*batch.mesh, instance, mergedShadow_);
            batch.opaque.clear();
            batch.shadow.clear();
        }
        drawOrder_.push_back(i);
    }
    // Small things first, so the ground drawn last is hidden behind them instead of shaded
    // and then covered.
    // (Ties keep the order the batches were first used in; a stable sort would allocate.)
    std::sort(drawOrder_.begin(), drawOrder_.end(), [&](size_t a, size_t b) {
        const Batch &x = batches_[a], &y = batches_[b];
        return x.largest != y.largest ? x.largest < y.largest : a < b;
    });
    UploadBuffers();
}

void MeshPass::Merge(const GpuMesh& mesh, const Instance& instance, Merged& out, bool mirrored) {
    glm::mat4 m(1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[c][r] = instance.rows[r][c];
    glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(m)));
    auto base = static_cast<uint32_t>(out.vertices.size());
    for (const MeshVertex& v : mesh.data.vertices)
        out.vertices.push_back({glm::vec3(m * glm::vec4(v.position, 1)), glm::normalize(normalMatrix * v.normal),
                                instance.colour, instance.params});
    const auto& indices = mesh.data.indices;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        out.indices.push_back(base + indices[i]);
        out.indices.push_back(base + indices[mirrored ? i + 2 : i + 1]);
        out.indices.push_back(base + indices[mirrored ? i + 1 : i + 2]);
    }
    ++out.instances;
}

void MeshPass::UploadBuffers() {
    uploadScratch_.clear();
    for (size_t i : used_) {
        Batch& batch = batches_[i];
        batch.opaqueFirst = uploadScratch_.size();
        uploadScratch_.insert(uploadScratch_.end(), batch.opaque.begin(), batch.opaque.end());
        batch.transparentFirst = uploadScratch_.size();
        uploadScratch_.insert(uploadScratch_.end(), batch.transparent.begin(), batch.transparent.end());
        batch.shadowFirst = uploadScratch_.size();
        uploadScratch_.insert(uploadScratch_.end(), batch.shadow.begin(), batch.shadow.end());
        batch.stillShadowFirst = uploadScratch_.size();
        uploadScratch_.insert(uploadScratch_.end(), batch.stillShadow.begin(), batch.stillShadow.end());
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    if (uploadScratch_.size() > instanceCapacity_) {
        instanceCapacity_ = std::max<size_t>(uploadScratch_.size() * 3 / 2, 256);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_ * sizeof(Instance)), nullptr,
                     GL_STREAM_DRAW);
    }
    if (!uploadScratch_.empty())
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(uploadScratch_.size() * sizeof(Instance)),
                        uploadScratch_.data());

    // Merged geometry: the view's vertices, then the shadow casters' (indices shifted to match).
    size_t viewVertices = mergedView_.vertices.size();
    size_t vertices = viewVertices + mergedShadow_.vertices.size();
    size_t indices = mergedView_.indices.size() + mergedShadow_.indices.size();
    mergedShadowFirstIndex_ = mergedView_.indices.size();
    if (vertices == 0) return;
    for (uint32_t& index : mergedShadow_.indices) index += static_cast<uint32_t>(viewVertices);
    glBindBuffer(GL_ARRAY_BUFFER, mergedVbo_);
    if (vertices > mergedVertexCapacity_) {
        mergedVertexCapacity_ = vertices * 3 / 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mergedVertexCapacity_ * sizeof(MergedVertex)), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(viewVertices * sizeof(MergedVertex)),
                    mergedView_.vertices.data());
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(viewVertices * sizeof(MergedVertex)),
                    static_cast<GLsizeiptr>(mergedShadow_.vertices.size() * sizeof(MergedVertex)),
                    mergedShadow_.vertices.data());
    glBindVertexArray(mergedVao_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mergedIbo_);
    if (indices > mergedIndexCapacity_) {
        mergedIndexCapacity_ = indices * 3 / 2;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mergedIndexCapacity_ * sizeof(uint32_t)), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(mergedView_.indices.size() * sizeof(uint32_t)),
                    mergedView_.indices.data());
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(mergedView_.indices.size() * sizeof(uint32_t)),
                    static_cast<GLsizeiptr>(mergedShadow_.indices.size() * sizeof(uint32_t)),
                    mergedShadow_.indices.data());
    glBindVertexArray(0);
}

void MeshPass::BindInstances(size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    const GLsizei stride = sizeof(Instance);
    auto at = [&](size_t field) { return reinterpret_cast<void*>(first * sizeof(Instance) + field); };
    glVertexAttribPointer(kRow0, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, rows)));
    glVertexAttribPointer(kRow1, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, rows) + sizeof(glm::vec4)));
    glVertexAttribPointer(kRow2, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, rows) + 2 * sizeof(glm::vec4)));
    glVertexAttribPointer(kColour, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, colour)));
    glVertexAttribPointer(kParams, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Instance, params)));
}

void MeshPass::DrawInstances(const GpuMesh& mesh, size_t first, size_t count, RenderStats& stats, bool shadow) {
    if (count == 0) return;
    glBindVertexArray(shadow ? mesh.shadowVao : mesh.vao);
    BindInstances(first);
    glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(count));
    ++stats.drawCalls;
    (shadow ? stats.shadowTriangles : stats.triangles) += mesh.indexCount / 3 * static_cast<int>(count);
    if (!shadow) stats.meshInstances += static_cast<int>(count);
}

void MeshPass::DrawMerged(size_t firstIndex, size_t count, RenderStats& stats, bool shadow) {
    if (count == 0) return;
    glBindVertexArray(mergedVao_);
    // The placement rows are constant: identity, as the vertices are already in the world.
    glVertexAttrib4f(kRow0, 1, 0, 0, 0);
    glVertexAttrib4f(kRow1, 0, 1, 0, 0);
    glVertexAttrib4f(kRow2, 0, 0, 1, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(firstIndex * sizeof(uint32_t)));
    ++stats.drawCalls;
    (shadow ? stats.shadowTriangles : stats.triangles) += static_cast<int>(count / 3);
    if (!shadow) stats.meshInstances += mergedView_.instances;
}

void MeshPass::RenderShadowMap(const glm::mat4& lightViewProjection, RenderStats& stats) {
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // Only the faces turned away from the light cast: lit faces are compared with the far side
    // of their own shape, so they never shade themselves and need no depth bias (which would
    // let light leak where things stand on the ground); the ground, open and facing the
    // light, costs nothing here.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_FRONT);
    glUseProgram(shadowProgram_);
    glUniformMatrix4fv(shadowViewProj_, 1, GL_FALSE, glm::value_ptr(lightViewProjection));
    if (drawStill_) {
        glBindFramebuffer(GL_FRAMEBUFFER, stillFbo_);
        glClear(GL_DEPTH_BUFFER_BIT);
        // The outermost texels stay clear: lookups beyond the map clamp to them and read "lit".
        glEnable(GL_SCISSOR_TEST);
        glScissor(1, 1, shadowSize_ - 2, shadowSize_ - 2);
        for (size_t i : drawOrder_) {
            const Batch& batch = batches_[i];
            DrawInstances(*batch.mesh, batch.stillShadowFirst, batch.stillShadow.size(), stats, true);
        }
        glDisable(GL_SCISSOR_TEST);
        stillValid_ = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    if (useStill_) {
        // The still casters' depths, then the moving ones on top.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, stillFbo_);
        glBlitFramebuffer(0, 0, shadowSize_, shadowSize_, 0, 0, shadowSize_, shadowSize_, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, shadowFbo_);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 1, shadowSize_ - 2, shadowSize_ - 2);
    DrawMerged(mergedShadowFirstIndex_, mergedShadow_.indices.size(), stats, true);
    for (size_t i : drawOrder_) {
        const Batch& batch = batches_[i];
        DrawInstances(*batch.mesh, batch.shadowFirst, batch.shadow.size(), stats, true);
    }
    glDisable(GL_SCISSOR_TEST);
    glCullFace(GL_BACK);
    glBindVertexArray(0);
}

void MeshPass::UseLitProgram(const LitView& view) {
    glUseProgram(litProgram_);
    glUniformMatrix4fv(litViewProj_, 1, GL_FALSE, glm::value_ptr(view.viewProjection));
    glUniformMatrix4fv(litLightViewProj_, 1, GL_FALSE, glm::value_ptr(view.lightViewProjection));
    glUniform1f(litNormalOffset_, view.shadowNormalOffset);
    glUniform3fv(litLightDir_, 1, glm::value_ptr(view.lightDirection));
    glUniform3fv(litLightColour_, 1, glm::value_ptr(view.lightColour));
    glUniform3fv(litAmbient_, 1, glm::value_ptr(view.ambient));
    glUniform3fv(litGroundAmbient_, 1, glm::value_ptr(view.groundAmbient));
    glUniform3fv(litEye_, 1, glm::value_ptr(view.eye));
    glUniform3fv(litFogColour_, 1, glm::value_ptr(view.fogColour));
    glUniform2f(litFog_, view.fogStart, view.fogEnd);
    glUniform1f(litShadowOn_, view.shadows ? 1.0f : 0.0f);
    glUniform1f(litShadowTexel_, 1.0f / float(shadowSize_));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    glUniform1i(litShadowMap_, 0);
}

void MeshPass::DrawOpaque(const LitView& view, RenderStats& stats) {
    UseLitProgram(view);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Our meshes wind clockwise as seen from outside through a left-handed view.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    DrawMerged(0, mergedView_.indices.size(), stats, false);
    for (size_t i : drawOrder_) {
        const Batch& batch = batches_[i];
        DrawInstances(*batch.mesh, batch.opaqueFirst, batch.opaque.size(), stats, false);
    }
    glBindVertexArray(0);
    stats.meshBatches = static_cast<int>(used_.size());
}

void MeshPass::DrawTransparent(const LitView& view, RenderStats& stats) {
    if (!transparentCount_) return;
    UseLitProgram(view);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    for (size_t i : drawOrder_) {
        const Batch& batch = batches_[i];
        DrawInstances(*batch.mesh, batch.transparentFirst, batch.transparent.size(), stats, false);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

}  // namespace th
