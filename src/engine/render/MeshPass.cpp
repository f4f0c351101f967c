#include "engine/render/MeshPass.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/graphics/ProceduralMesh.h"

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
out vec3 vWorld;
out vec4 vShadow;
flat out vec3 vNormal;
flat out vec4 vColour;
flat out float vEmissive;
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vec3 world = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
    // Normals follow the cofactor of the placement, right under non-uniform scale.
    vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
    vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
    vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
    float side = sign(dot(c0, cross(c1, c2)));
    vec3 n = normalize(side * (cross(c1, c2) * aNormal.x + cross(c2, c0) * aNormal.y + cross(c0, c1) * aNormal.z));
    vWorld = world;
    vNormal = n;
    vColour = aColour;
    vEmissive = aParams.x;
    vShadow = uLightViewProj * vec4(world + n * uNormalOffset, 1.0);
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* kLitFragment = R"(#version 300 es
precision highp float;
precision highp sampler2DShadow;
in vec3 vWorld;
in vec4 vShadow;
flat in vec3 vNormal;
flat in vec4 vColour;
flat in float vEmissive;
uniform vec3 uLightDir;
uniform vec3 uLightColour;
uniform vec3 uAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uEye;
uniform vec3 uFogColour;
uniform vec2 uFog;
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
uniform float uShadowOn;
out vec4 oColour;

float Lightness() {
    if (uShadowOn < 0.5) return 1.0;
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.z >= 1.0 || any(lessThan(p.xy, vec2(0.0))) || any(greaterThan(p.xy, vec2(1.0)))) return 1.0;
    // Four bilinear compares half a texel apart: a soft 3 x 3 texel edge.
    float t = uShadowTexel * 0.75;
    float sum = texture(uShadowMap, vec3(p.xy + vec2(-t, -t), p.z));
    sum += texture(uShadowMap, vec3(p.xy + vec2(t, -t), p.z));
    sum += texture(uShadowMap, vec3(p.xy + vec2(-t, t), p.z));
    sum += texture(uShadowMap, vec3(p.xy + vec2(t, t), p.z));
    return sum * 0.25;
}

void main() {
    vec3 n = vNormal;
    // Colours are authored for the screen; light them in (roughly) linear space.
    vec3 base = vColour.rgb * vColour.rgb;
    float facing = max(dot(n, -uLightDir), 0.0);
    float lit = facing > 0.0 ? facing * Lightness() : 0.0;
    vec3 ambient = mix(uGroundAmbient, uAmbient, n.y * 0.5 + 0.5);
    vec3 light = base * (ambient + uLightColour * lit);
    light = mix(light, base, vEmissive);
    // Gentle shoulder so bright faces keep their hue instead of clipping to white.
    light = light / (1.0 + 0.18 * light);
    vec3 colour = sqrt(light);
    float fog = clamp((distance(vWorld, uEye) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    colour = mix(colour, uFogColour, fog * fog * (3.0 - 2.0 * fog));
    oColour = vec4(colour, vColour.a);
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

// Key of one distinct mesh: shape, segments, rock seed, capsule proportions.
uint64_t MeshKey(MeshShape shape, int segments, int seed, int capsuleSteps) {
    return (uint64_t(shape) << 56) | (uint64_t(segments & 0xFF) << 48) | (uint64_t(capsuleSteps & 0xFFFF) << 32) |
           uint64_t(uint32_t(seed));
}

}  // namespace

MeshPass::~MeshPass() {
    for (auto& [key, mesh] : meshes_) {
        glDeleteVertexArrays(1, &mesh->vao);
        glDeleteBuffers(1, &mesh->vbo);
    }
    if (instanceBuffer_) glDeleteBuffers(1, &instanceBuffer_);
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
    if (shadowTexture_) glDeleteTextures(1, &shadowTexture_);
    if (litProgram_) glDeleteProgram(litProgram_);
    if (shadowProgram_) glDeleteProgram(shadowProgram_);
}

bool MeshPass::Init(int shadowMapSize, std::string* error) {
    litProgram_ = gl::BuildProgram("lit mesh", kLitVertex, kLitFragment, error);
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
    litShadowTexel_ = u("uShadowTexel");
    litShadowOn_ = u("uShadowOn");
    shadowViewProj_ = glGetUniformLocation(shadowProgram_, "uViewProj");

    glGenBuffers(1, &instanceBuffer_);

    shadowSize_ = shadowMapSize;
    glGenTextures(1, &shadowTexture_);
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture_, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        if (error) *error = "shadow map framebuffer is incomplete";
        return false;
    }
    return gl::CheckErrors("mesh pass set-up");
}

MeshPass::GpuMesh* MeshPass::MeshFor(uint64_t key, MeshShape shape, int segments, int seed, float capsuleRatio) {
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second.get();
    MeshData data = shape == MeshShape::Capsule ? BuildCapsule(segments, capsuleRatio) : BuildMesh(shape, segments, seed);
    auto mesh = std::make_unique<GpuMesh>();
    mesh->vertexCount = static_cast<int>(data.vertices.size());
    glGenVertexArrays(1, &mesh->vao);
    glBindVertexArray(mesh->vao);
    glGenBuffers(1, &mesh->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(kPosition);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(kNormal);
    glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    for (GLuint a = kRow0; a <= kParams; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    GpuMesh* raw = mesh.get();
    meshes_.emplace(key, std::move(mesh));
    return raw;
}

void MeshPass::Collect(const Scene& scene, const glm::vec3& eye) {
    for (size_t i = 0; i < activeBatches_; ++i) {
        batches_[i].casters.clear();
        batches_[i].others.clear();
        batches_[i].transparent.clear();
    }
    batchIndex_.clear();
    activeBatches_ = 0;
    transparentCount_ = 0;

    std::vector<MeshRenderer*> renderers;
    scene.FindComponents(renderers);
    for (const MeshRenderer* renderer : renderers) {
        if (!renderer->IsEnabled() || renderer->color.a <= 0.001f) continue;
        glm::mat4 m = renderer->MeshMatrix();
        MeshShape shape = renderer->shape;
        bool round = shape != MeshShape::Box && shape != MeshShape::Plane;
        int segments = round ? std::clamp(renderer->segments, 3, 64) : 0;
        int seed = shape == MeshShape::Rock ? renderer->seed : 0;
        int capsuleSteps = 0;
        float capsuleRatio = 0;
        if (shape == MeshShape::Capsule) {
            // The mesh is picked by the capsule's proportions (in eighths) so its caps stay round.
            float width = std::max(glm::length(glm::vec3(m[0])), 1e-6f);
            float ratio = glm::length(glm::vec3(m[1])) / width;
            capsuleSteps = std::clamp(static_cast<int>(std::lround(ratio * 8)), 8, 8 * 16);
            capsuleRatio = capsuleSteps / 8.0f;
        }
        uint64_t key = MeshKey(shape, segments, seed, capsuleSteps);
        auto [it, added] = batchIndex_.try_emplace(key, activeBatches_);
        if (added) {
            if (activeBatches_ == batches_.size()) batches_.emplace_back();
            batches_[activeBatches_].mesh = MeshFor(key, shape, segments, seed, capsuleRatio);
            ++activeBatches_;
        }
        Batch& batch = batches_[it->second];
        Instance instance;
        for (int r = 0; r < 3; ++r) instance.rows[r] = glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]);
        instance.colour = renderer->color;
        instance.params = glm::vec4(std::clamp(renderer->emissive, 0.0f, 1.0f), 0, 0, 0);
        if (renderer->color.a < 0.999f) {
            // Farthest first: the distance rides in params.y until the sort.
            instance.params.y = glm::distance(glm::vec3(m[3]), eye);
            batch.transparent.push_back(instance);
            ++transparentCount_;
        } else if (renderer->castShadows) {
            batch.casters.push_back(instance);
        } else {
            batch.others.push_back(instance);
        }
    }
    for (size_t i = 0; i < activeBatches_; ++i) {
        auto& list = batches_[i].transparent;
        std::sort(list.begin(), list.end(), [](const Instance& a, const Instance& b) { return a.params.y > b.params.y; });
    }
    Upload();
}

void MeshPass::Upload() {
    uploadScratch_.clear();
    for (size_t i = 0; i < activeBatches_; ++i) {
        Batch& batch = batches_[i];
        batch.firstInstance = uploadScratch_.size();
        uploadScratch_.insert(uploadScratch_.end(), batch.casters.begin(), batch.casters.end());
        uploadScratch_.insert(uploadScratch_.end(), batch.others.begin(), batch.others.end());
        uploadScratch_.insert(uploadScratch_.end(), batch.transparent.begin(), batch.transparent.end());
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    size_t bytes = uploadScratch_.size() * sizeof(Instance);
    if (uploadScratch_.size() > instanceCapacity_) {
        instanceCapacity_ = std::max<size_t>(uploadScratch_.size() * 3 / 2, 256);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_ * sizeof(Instance)), nullptr,
                     GL_STREAM_DRAW);
    }
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), uploadScratch_.data());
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

void MeshPass::DrawRange(const Batch& batch, size_t offset, size_t count, RenderStats& stats, bool shadow) {
    if (count == 0) return;
    glBindVertexArray(batch.mesh->vao);
    BindInstances(batch.firstInstance + offset);
    glDrawArraysInstanced(GL_TRIANGLES, 0, batch.mesh->vertexCount, static_cast<GLsizei>(count));
    ++stats.drawCalls;
    if (!shadow) {
        stats.meshInstances += static_cast<int>(count);
        stats.triangles += batch.mesh->vertexCount / 3 * static_cast<int>(count);
    }
}

void MeshPass::RenderShadowMap(const glm::mat4& lightViewProjection, RenderStats& stats) {
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // Both faces cast, so open shapes (planes) shade too; the offset keeps lit faces clean.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(shadowProgram_);
    glUniformMatrix4fv(shadowViewProj_, 1, GL_FALSE, glm::value_ptr(lightViewProjection));
    for (size_t i = 0; i < activeBatches_; ++i) DrawRange(batches_[i], 0, batches_[i].casters.size(), stats, true);
    glDisable(GL_POLYGON_OFFSET_FILL);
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
    glUniform1f(litShadowTexel_, view.shadowTexel);
    glUniform1f(litShadowOn_, view.shadows ? 1.0f : 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, view.shadows ? view.shadowTexture : shadowTexture_);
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
    for (size_t i = 0; i < activeBatches_; ++i) {
        const Batch& batch = batches_[i];
        DrawRange(batch, 0, batch.casters.size() + batch.others.size(), stats, false);
    }
    glBindVertexArray(0);
    stats.meshBatches = static_cast<int>(activeBatches_);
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
    for (size_t i = 0; i < activeBatches_; ++i) {
        const Batch& batch = batches_[i];
        DrawRange(batch, batch.casters.size() + batch.others.size(), batch.transparent.size(), stats, false);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

}  // namespace th
