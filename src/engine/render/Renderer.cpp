#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Light.h"
#include "engine/render/NavDebugView.h"
#include "engine/render/RenderTarget.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIDrawList.h"
#include "engine/ui/WorldLabel.h"

namespace th {
namespace {

const char* kSkyVertex = R"(#version 300 es
uniform mat4 uInverseViewProj;
out vec3 vDirection;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vec4 nearPoint = uInverseViewProj * vec4(p, -1.0, 1.0);
    vec4 farPoint = uInverseViewProj * vec4(p, 1.0, 1.0);
    vDirection = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(#version 300 es
precision highp float;
in vec3 vDirection;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uSun;
uniform vec3 uSunColour;
out vec4 oColour;
void main() {
    vec3 d = normalize(vDirection);
    vec3 colour = mix(uHorizon, uZenith, smoothstep(-0.02, 0.55, d.y));
    float sun = max(dot(d, uSun), 0.0);
    colour += uSunColour * (pow(sun, 48.0) * 0.35 + pow(sun, 6.0) * 0.08);
    oColour = vec4(colour, 1.0);
}
)";

// World units the shadow box reaches toward the light at most, past the receivers.
constexpr float kMaxCasterReach = 60.0f;

// Outline thickness of text, in the font's bake pixels (an eighth of an em or so).
constexpr float kOutlinePixels = 5.0f;
// Corner radius of "rounded" panels, reference pixels.
constexpr float kRoundedRadius = 28.0f;

glm::vec3 Square(glm::vec3 c) { return c * c; }

int AlignOf(TextAlign align) {
    switch (align) {
        case TextAlign::Left: return -1;
        case TextAlign::Right: return 1;
        default: return 0;
    }
}

// The angle an element is turned by in the screen plane (RotateZ tweens), radians.
float ScreenRotation(const Entity& entity) {
    glm::vec3 x = entity.Rotation() * glm::vec3(1, 0, 0);
    return std::atan2(x.y, x.x);
}

void Rotate(Quad& quad, glm::vec2 pivot, float angle) {
    if (std::abs(angle) < 1e-5f) return;
    float c = std::cos(angle), s = std::sin(angle);
    for (auto& corner : quad.corners) {
        glm::vec2 d = glm::vec2(corner) - pivot;
        corner = glm::vec3(pivot + glm::vec2(c * d.x - s * d.y, s * d.x + c * d.y), corner.z);
    }
}

}  // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() {
    if (skyProgram_) glDeleteProgram(skyProgram_);
    if (skyVao_) glDeleteVertexArrays(1, &skyVao_);
}

bool Renderer::Init(const RenderSettings& settings, std::string* error) {
    settings_ = settings;
    bool software = gl::IsSoftwareRenderer();
    bool soft = settings.shadowEdges == RenderSettings::Quality::Fine ||
                (settings.shadowEdges == RenderSettings::Quality::Auto && !software);
    reducedShadowMap_ = settings.shadowDetail == RenderSettings::Quality::Fast ||
                        (settings.shadowDetail == RenderSettings::Quality::Auto && software);
    if (!meshes_.Init(settings.shadowMapSize, soft, error)) return false;
    if (!batch_.Init(error)) return false;
    skyProgram_ = gl::BuildProgram("sky", kSkyVertex, kSkyFragment, error);
    if (!skyProgram_) return false;
    skyInverse_ = glGetUniformLocation(skyProgram_, "uInverseViewProj");
    skyZenith_ = glGetUniformLocation(skyProgram_, "uZenith");
    skyHorizon_ = glGetUniformLocation(skyProgram_, "uHorizon");
    skySun_ = glGetUniformLocation(skyProgram_, "uSun");
    skySunColour_ = glGetUniformLocation(skyProgram_, "uSunColour");
    glGenVertexArrays(1, &skyVao_);
    std::string fontError;
    if (!font_.Load(settings.fontPath, &fontError)) Log::Warning("text will not be drawn: " + fontError);
    sprites_.Texture();
    font_.Texture();
    return gl::CheckErrors("renderer set-up");
}

glm::mat4 Renderer::FitShadow(const Camera& camera, float aspect, glm::vec3 lightDirection, glm::vec3 heights,
                              float margin, float* texelWorld) const {
    // The shadow box is the light-space bounds of the part of the view that gets shadows: the
    // view out to the shadow distance, cut to the heights where things in view stand (a
    // camera looking down sees the ground long before the shadow distance; what lies below or
    // above it receives nothing). Its size depends only on how the camera is turned and how
    // high it stands over those heights, and its corner is snapped to whole texels, so a
    // camera that only moves (it follows the player) keeps shadow edges still.
    const Entity& eye = camera.GetEntity();
    glm::vec3 origin = eye.Position(), forward = eye.Forward(), right = eye.Right(), up = eye.Up();
    float tanHalf = std::tan(glm::radians(camera.VerticalFieldOfView(aspect)) * 0.5f);
    float nearDepth = std::max(camera.nearClip, 0.01f);
    float farDepth = std::clamp(settings_.shadowDistance, nearDepth + 1.0f, std::max(camera.farClip, nearDepth + 1.0f));
    // The box's up is the camera's up as the light sees it: a tall narrow view seen from
    // the side then fills its box instead of a square around it.
    glm::vec3 lightUp = up - glm::dot(up, lightDirection) * lightDirection;
    if (glm::length(lightUp) < 0.1f) lightUp = forward;
    glm::mat4 turn = glm::lookAtLH(glm::vec3(0), lightDirection, glm::normalize(lightUp));
    glm::vec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        float depth = i & 4 ? farDepth : nearDepth, sx = i & 1 ? 1.0f : -1.0f, sy = i & 2 ? 1.0f : -1.0f;
        corners[i] = origin + forward * depth + right * (sx * depth * tanHalf * aspect) + up * (sy * depth * tanHalf);
    }
    glm::vec3 lo(1e30f), hi(-1e30f);
    auto add = [&](glm::vec3 corner) {
        glm::vec3 p = glm::vec3(turn * glm::vec4(corner, 1));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    };
    // The cut view's corners: the view's corners between the heights, and where its twelve
    // edges (corners one index bit apart) cross them.
    for (int i = 0; i < 8; ++i) {
        if (corners[i].y >= heights.x && corners[i].y <= heights.y) add(corners[i]);
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (i & bit) continue;
            glm::vec3 a = corners[i], b = corners[i | bit];
            for (float h : {heights.x, heights.y})
                if ((a.y - h) * (b.y - h) < 0) add(glm::mix(a, b, (h - a.y) / (b.y - a.y)));
        }
    }
    if (lo.x > hi.x)
        for (const glm::vec3& corner : corners) add(corner);  // the heights are out of view: the whole view
    lo -= margin;
    hi += margin;
    // Whole units plus one, so the corner can snap down to a texel and still cover the view.
    glm::vec2 side = glm::ceil(glm::vec2(hi.x - lo.x, hi.y - lo.y)) + 1.0f;
    glm::vec2 texel = side / float(meshes_.ShadowMapSize());
    lo.x = std::floor(lo.x / texel.x) * texel.x;
    lo.y = std::floor(lo.y / texel.y) * texel.y;
    // Toward the light the box reaches as far as the highest caster's top can stand above
    // the lowest receiver (so tall things off to the light's side still cast into it).
    const float casterReach =
        std::min((heights.z - heights.x) / std::max(-lightDirection.y, 0.05f) + 1.0f, kMaxCasterReach);
    *texelWorld = std::max(texel.x, texel.y);
    // The depth range in whole units too, so the box keeps exactly still while the camera only
    // trembles (it follows a player standing on physics) and the shadow pass its still map.
    return glm::orthoLH_NO(lo.x, lo.x + side.x, lo.y, lo.y + side.y, std::floor(lo.z - casterReach),
                           std::ceil(hi.z + 1.0f)) * turn;
}

bool Renderer::SkyShows(const glm::mat4& viewProjection, glm::vec3 sunDirection, glm::vec3 sunColour) {
    // The sky's gradient is the horizon colour (the clear colour) below -0.02, where only the
    // sun's glow adds to it. Looking down, the screen's corners see highest (for rays below the
    // horizon), so when all four are well below it and the glow there rounds to nothing, the
    // full-screen pass would change no pixel.
    glm::mat4 inverse = glm::inverse(viewProjection);
    float highest = -1;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f}) {
            glm::vec4 nearPoint = inverse * glm::vec4(x, y, -1, 1), farPoint = inverse * glm::vec4(x, y, 1, 1);
            glm::vec3 d = glm::vec3(farPoint) / farPoint.w - glm::vec3(nearPoint) / nearPoint.w;
            highest = std::max(highest, glm::normalize(d).y);
        }
    if (!(highest < -0.02f)) return true;
    // Two directions at least (below + above the horizon) apart: the closest the sun can be.
    float apart = std::asin(std::clamp(-highest, 0.0f, 1.0f)) + std::asin(std::clamp(sunDirection.y, -1.0f, 1.0f));
    float sun = apart >= 1.5707963f ? 0.0f : std::cos(apart);
    float glow = std::max({sunColour.r, sunColour.g, sunColour.b}) * (std::pow(sun, 48.0f) * 0.35f + std::pow(sun, 6.0f) * 0.08f);
    return glow >= 0.5f / 255.0f;
}

void Renderer::DrawSky(const glm::mat4& viewProjection, glm::vec3 zenith, glm::vec3 horizon, glm::vec3 sunDirection,
                       glm::vec3 sunColour) {
    glUseProgram(skyProgram_);
    glm::mat4 inverse = glm::inverse(viewProjection);
    glUniformMatrix4fv(skyInverse_, 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(skyZenith_, 1, glm::value_ptr(zenith));
    glUniform3fv(skyHorizon_, 1, glm::value_ptr(horizon));
    glUniform3fv(skySun_, 1, glm::value_ptr(sunDirection));
    glUniform3fv(skySunColour_, 1, glm::value_ptr(sunColour));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(skyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

void Renderer::Render(const Scene& scene, GLuint framebuffer, glm::ivec2 size, const RenderTarget* world) {
    Prepare(scene, size, world);
    Draw(framebuffer);
}

void Renderer::Prepare(const Scene& scene, glm::ivec2 size, const RenderTarget* world) {
    stats_ = RenderStats{};
    batch_.Clear();
    size = glm::max(size, glm::ivec2(1));
    float aspect = float(size.x) / float(size.y);
    // The aspect stays the frame's, which the stretch restores.
    const glm::ivec2 worldSize = world ? world->Size() : size;
    const Camera* camera = Camera::Main(scene);
    const Light* light = Light::Main(scene);
    Prepared& frame = prepared_;
    frame = Prepared{};
    frame.size = size;
    frame.world = world;
    frame.hasCamera = camera != nullptr;

    if (camera) {
        const glm::mat4 viewProjection = camera->ProjectionMatrix(aspect) * camera->ViewMatrix();
        glm::vec3 eye = camera->EyePosition();
        glm::vec3 background = glm::vec3(camera->backgroundColor);
        frame.zenith = background * 0.85f;
        frame.horizon = glm::mix(background, glm::vec3(1.0f, 0.98f, 0.94f), 0.45f);

        LitView& view = frame.view;
        view.viewProjection = viewProjection;
        view.eye = eye;
        view.pixelsPerUnit = 0.5f * float(worldSize.y) * camera->ProjectionMatrix(aspect)[1][1];
        view.fogColour = frame.horizon;
        view.fogStart = settings_.fogStart;
        view.fogEnd = settings_.fogEnd;
        if (light) {
            view.lightDirection = glm::normalize(light->Direction());
            frame.sunColour = glm::vec3(light->color) * std::max(light->intensity, 0.0f);
            view.lightColour = Square(glm::vec3(light->color)) * std::max(light->intensity, 0.0f);
            view.ambient = Square(glm::vec3(light->ambientColor));
        } else {
            // No light: an even, soft daylight so the scene is still readable.
            view.lightColour = glm::vec3(0);
            view.ambient = glm::vec3(0.8f);
        }
        view.groundAmbient = view.ambient * 0.55f;

        if (light && light->shadows) {
            // Shadow detail follows the picture's: a small window gets a smaller map.
            int shadowSize = settings_.shadowMapSize;
            while (shadowSize / 2 >= std::max({1024, worldSize.x, worldSize.y})) shadowSize /= 2;
            if (reducedShadowMap_) shadowSize = shadowSize * 3 / 4;
            view.shadows = meshes_.ResizeShadowMap(shadowSize);
            view.shadowFloor = light->shadowFloor;
        }
        meshes_.Collect(scene, view);
        // Nothing opaque in view: nothing to receive a shadow either.
        glm::vec3 heights;
        if (view.shadows && !meshes_.ShadowHeights(&heights)) view.shadows = false;
        if (view.shadows) {
            float texelWorld = 0;
            // The box follows the camera at rest; while it shakes (a shake only moves the eye),
            // the box widens by the widest shake lately in whole units, held until the camera has
            // been calm a second, so it keeps still through a shake and with it the shadow
            // pass's map of still casters.
            float shake = glm::length(*camera->shakeOffset);
            if (shake > 0) {
                shakeMargin_ = std::max(shakeMargin_, std::ceil(shake));
                calmFrames_ = 0;
            } else if (++calmFrames_ > 60) {
                shakeMargin_ = 0;
            }
            view.lightViewProjection = FitShadow(*camera, aspect, view.lightDirection, heights, shakeMargin_, &texelWorld);
            // Lookups a little off the surface keep its own far side from rounding into it.
            view.shadowNormalOffset = 0.5f * texelWorld;
            meshes_.CollectCasters(view.lightViewProjection, view.lightDirection, texelWorld);
        }
        // The quads of the particles, the world labels and the screen UI are all made before
        // anything is drawn, so that their upload never waits for the meshes' draws.
        if (settings_.navDebug) AddNavDebugView(scene, batch_);
        AddParticles(scene, *camera, Frustum::FromMatrix(viewProjection));
        frame.effectsLayer = batch_.Cut(viewProjection);
        // World labels (site, wall and tower counters) are read over the world, never hidden
        // behind a roof.
        AddWorldLabels(scene, *camera);
        frame.labelsLayer = batch_.Cut(viewProjection);
        frame.sky = SkyShows(viewProjection, -view.lightDirection, frame.sunColour);
    }
    frame.screenLayer = CutScreenUI(scene, size);
}

void Renderer::Draw(GLuint framebuffer) {
    const Prepared& frame = prepared_;
    const LitView& view = frame.view;
    const glm::ivec2 size = frame.size;
    const RenderTarget* world = frame.world;
    // Where the world is drawn.
    const GLuint worldFramebuffer = world ? world->DrawFramebuffer() : framebuffer;
    const glm::ivec2 worldSize = world ? world->Size() : size;
    // Everything goes to GL before the first draw: an upload after a draw may have to wait
    // for the driver to finish it.
    if (frame.hasCamera) meshes_.Upload();
    batch_.Upload();

    if (frame.hasCamera) {
        if (view.shadows) meshes_.RenderShadowMap(view.lightViewProjection, stats_);
        glBindFramebuffer(GL_FRAMEBUFFER, worldFramebuffer);
        glViewport(0, 0, worldSize.x, worldSize.y);
        glDepthMask(GL_TRUE);
        glClearColor(frame.horizon.r, frame.horizon.g, frame.horizon.b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        meshes_.DrawOpaque(view, stats_);
        if (frame.sky)
            DrawSky(view.viewProjection, frame.zenith, frame.horizon, -view.lightDirection, frame.sunColour);
        meshes_.DrawTransparent(view, stats_);

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        batch_.DrawLayer(frame.effectsLayer, sprites_.Texture(), font_.Texture(), stats_);
        if (world) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, worldFramebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
            glBlitFramebuffer(0, 0, worldSize.x, worldSize.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            ++stats_.drawCalls;
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, size.x, size.y);
        }
        glDisable(GL_DEPTH_TEST);
        batch_.DrawLayer(frame.labelsLayer, sprites_.Texture(), font_.Texture(), stats_);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, size.x, size.y);
        glClearColor(0.08f, 0.09f, 0.11f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    glDisable(GL_DEPTH_TEST);
    batch_.DrawLayer(frame.screenLayer, sprites_.Texture(), font_.Texture(), stats_);
    batch_.Clear();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    if (settings_.checkErrors) gl::CheckErrors("frame");
}

size_t Renderer::CutScreenUI(const Scene& scene, glm::ivec2 size) {
    CollectScreenUI(scene, uiItems_, uiGraphics_);
    for (const UIDrawItem& item : uiItems_) {
        if (dynamic_cast<const Image*>(item.graphic))
            AddImage(item);
        else if (dynamic_cast<const Label*>(item.graphic))
            AddLabel(item);
    }
    return batch_.Cut(glm::ortho(0.0f, float(size.x), 0.0f, float(size.y), -1.0f, 1.0f));
}

void Renderer::AddImage(const UIDrawItem& item) {
    const auto& image = static_cast<const Image&>(*item.graphic);
    if (image.color.a <= 0.001f) return;
    SpriteInfo sprite;
    if (!sprites_.Find(image.sprite, &sprite)) {
        static std::unordered_set<std::string> warned;
        if (warned.insert(image.sprite).second)
            Log::Warning("unknown sprite \"" + image.sprite + "\" is drawn as a plain rectangle");
    }
    Rect rect = item.rect;
    if (image.preserveAspect && sprite.kind != SpriteKind::Plain) {
        // Our sprites are square: fit the largest square into the rect.
        float side = std::min(rect.Size().x, rect.Size().y);
        glm::vec2 c = rect.Center();
        rect = {c - side * 0.5f, c + side * 0.5f};
    }
    float fill = image.DrawnFill();
    if (fill <= 0) return;
    Quad quad;
    quad.colour = image.color;
    quad.localMax = {image.fillMethod == FillMethod::Horizontal ? fill : 1.0f, 1.0f};
    quad.radialFill = image.fillMethod == FillMethod::Radial360 ? fill : 1.0f;
    glm::vec2 size = rect.Size();
    glm::vec2 lo = rect.min, hi = rect.min + size * quad.localMax;
    quad.corners[0] = {lo.x, lo.y, 0};
    quad.corners[1] = {hi.x, lo.y, 0};
    quad.corners[2] = {hi.x, hi.y, 0};
    quad.corners[3] = {lo.x, hi.y, 0};
    quad.pixelSize = size;
    if (image.pattern == ImagePattern::Stripes) quad.stripes = std::max(2.0f, image.patternSize * item.scale.y);
    switch (sprite.kind) {
        case SpriteKind::Plain: quad.style = QuadStyle::Plain; break;
        case SpriteKind::Icon:
            quad.style = QuadStyle::Icon;
            quad.uvMin = sprite.uvMin;
            quad.uvMax = sprite.uvMin + (sprite.uvMax - sprite.uvMin) * quad.localMax;
            break;
        case SpriteKind::Circle: quad.style = QuadStyle::Circle; break;
        case SpriteKind::Rounded:
            quad.style = QuadStyle::Rounded;
            quad.cornerRadius = kRoundedRadius * item.scale.y;
            break;
    }
    if (const auto* rt = image.GetEntity().GetComponent<RectTransform>())
        Rotate(quad, rt->ScreenPosition(), ScreenRotation(image.GetEntity()));
    batch_.Add(quad);
}

void Renderer::AddText(std::string_view text, float em, int align, glm::vec2 box, float centreY, glm::vec3 origin,
                       glm::vec3 right, glm::vec3 up, glm::vec4 colour, float dilate) {
    if (colour.a <= 0.001f) return;
    glyphScratch_.clear();
    font_.Layout(text, em, align, box.x, box.y, centreY, glyphScratch_);
    // The atlas quads carry a wide margin of distance field; only the glyph, its outline and
    // a pixel or so of edge smoothing are drawn, which keeps text cheap to fill.
    float perBakePixel = em / font_.BakeSize();
    float margin = dilate / Font::kPerPixel + 1.5f + 1.0f / std::max(perBakePixel, 1e-3f);
    float inset = std::max(0.0f, Font::kPadding - margin);
    for (const GlyphQuad& g : glyphScratch_) {
        glm::vec2 bakeSize = (g.max - g.min) / perBakePixel;
        glm::vec2 t = glm::min(glm::vec2(inset) / glm::max(bakeSize, glm::vec2(1e-3f)), glm::vec2(0.49f));
        glm::vec2 lo = glm::mix(g.min, g.max, t), hi = glm::mix(g.max, g.min, t);
        Quad quad;
        quad.style = QuadStyle::Glyph;
        quad.colour = colour;
        quad.outline = dilate;
        quad.uvMin = glm::mix(g.uvMin, g.uvMax, t);
        quad.uvMax = glm::mix(g.uvMax, g.uvMin, t);
        quad.corners[0] = origin + right * lo.x + up * lo.y;
        quad.corners[1] = origin + right * hi.x + up * lo.y;
        quad.corners[2] = origin + right * hi.x + up * hi.y;
        quad.corners[3] = origin + right * lo.x + up * hi.y;
        batch_.Add(quad);
    }
}

void Renderer::AddLabel(const UIDrawItem& item) {
    const auto& label = static_cast<const Label&>(*item.graphic);
    if (label.text.empty() || label.color.a <= 0.001f || !font_.IsLoaded()) return;
    float em = label.fontSize * item.scale.y;
    if (em < 1) return;
    int align = AlignOf(label.alignment);
    glm::vec2 box(item.rect.min.x, item.rect.max.x);
    float centreY = item.rect.Center().y;
    const glm::vec3 right(1, 0, 0), up(0, 1, 0);
    float dilate = label.outline ? kOutlinePixels * Font::kPerPixel : 0.0f;
    float alpha = label.color.a;
    if (label.shadow) {
        glm::vec2 offset = label.shadowOffset * item.scale;
        glm::vec4 shade = label.shadowColor;
        shade.a *= alpha;
        AddText(label.text, em, align, box, centreY, glm::vec3(offset, 0), right, up, shade, dilate);
    }
    if (label.outline) {
        glm::vec4 outline = label.outlineColor;
        outline.a *= alpha;
        AddText(label.text, em, align, box, centreY, glm::vec3(0), right, up, outline, dilate);
    }
    AddText(label.text, em, align, box, centreY, glm::vec3(0), right, up, label.color, 0.0f);
}

namespace {
// A label whose centre is on screen but whose end runs past the left or right edge moves along
// its own right axis until it fits (labels face the camera, so the shift is linear on screen).
glm::vec3 KeepOnScreen(const Camera& camera, glm::vec3 origin, glm::vec3 right, float halfWidth) {
    constexpr float kMargin = 0.01f;  // of the screen's width
    glm::vec3 centre = camera.WorldToViewportPoint(origin);
    if (centre.z <= 0 || centre.x < 0 || centre.x > 1 || centre.y < 0 || centre.y > 1) return origin;
    float left = camera.WorldToViewportPoint(origin - right * halfWidth).x;
    float rightEnd = camera.WorldToViewportPoint(origin + right * halfWidth).x;
    float perUnit = (rightEnd - left) / std::max(2 * halfWidth, 1e-6f);
    if (perUnit <= 1e-6f) return origin;
    float shift = 0;
    if (left < kMargin) shift = (kMargin - left) / perUnit;
    else if (rightEnd > 1 - kMargin) shift = (1 - kMargin - rightEnd) / perUnit;
    return origin + right * shift;
}
}  // namespace

void Renderer::AddWorldLabels(const Scene& scene, const Camera& camera) {
    if (!font_.IsLoaded()) return;
    worldLabels_.clear();
    scene.FindComponents(worldLabels_);
    for (const WorldLabel* label : worldLabels_) {
        if (!label->IsEnabled() || label->text.empty() || label->color.a <= 0.001f) continue;
        WorldLabel::Axes axes = label->TextAxes(&camera);
        float em = label->fontSize / font_.LineHeight();
        glm::vec3 origin = KeepOnScreen(camera, label->GetEntity().Position(), axes.right,
                                        0.5f * font_.MeasureWidth(label->text, em));
        if (label->outline) {
            glm::vec4 outline = label->outlineColor;
            outline.a *= label->color.a;
            AddText(label->text, em, 0, glm::vec2(0), 0, origin, axes.right, axes.up, outline,
                    kOutlinePixels * Font::kPerPixel);
        }
        AddText(label->text, em, 0, glm::vec2(0), 0, origin, axes.right, axes.up, label->color, 0.0f);
    }
}

void Renderer::AddParticles(const Scene& scene, const Camera& camera, const Frustum& sight) {
    particleSystems_.clear();
    scene.FindComponents(particleSystems_);
    const Entity& eye = camera.GetEntity();
    glm::vec3 right = eye.Right() * 0.5f, up = eye.Up() * 0.5f;
    for (const ParticleSystem* system : particleSystems_) {
        if (!system->IsEnabled()) continue;
        for (const Particle& p : system->Particles()) {
            // Out of view (the quad lies within a sphere of its size round its centre): the
            // peak's hit sparks and coin glints all over the map would be half its quads.
            if (p.size <= 0 || p.color.a <= 0.001f || !sight.Overlaps(p.position, p.size)) continue;
            Quad quad;
            quad.style = QuadStyle::SoftDot;
            quad.colour = p.color;
            glm::vec3 r = right * p.size, u = up * p.size;
            quad.corners[0] = p.position - r - u;
            quad.corners[1] = p.position + r - u;
            quad.corners[2] = p.position + r + u;
            quad.corners[3] = p.position - r + u;
            batch_.Add(quad);
        }
    }
}

}  // namespace th
