#pragma once
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/render/Font.h"
#include "engine/render/Gl.h"
#include "engine/render/MeshPass.h"
#include "engine/render/RenderStats.h"
#include "engine/render/SpriteAtlas.h"
#include "engine/render/SpriteBatch.h"
#include "engine/ui/UIDrawList.h"

namespace th {

class Scene;
class Camera;
class Light;
struct UIDrawItem;
class WorldLabel;
class ParticleSystem;
class Graphic;
class RenderTarget;

// Look and cost of the drawing.
struct RenderSettings {
    int shadowMapSize = 2048;     // texels per side, at most (halved while still >= 1024 and the picture's size)
    float shadowDistance = 50;    // world units of view in front of the camera that get shadows
    float fogStart = 55;          // world units from the eye where the haze begins
    float fogEnd = 190;           // ...and where it has turned into the horizon colour
    // Smoother shadow edges for four times the shadow lookups. Auto: on, except on software
    // renderers, where filling pixels is the whole cost of a frame.
    enum class Quality { Auto, Fast, Fine };
    Quality shadowEdges = Quality::Auto;
    // The shadow map's size: Fine, all of it; Fast, and Auto on software renderers, three
    // quarters a side (about as many texels per pixel as the map had before its box was fitted
    // to the heights in view, at half the texels to fill).
    Quality shadowDetail = Quality::Auto;
    std::string fontPath = Font::kDefaultPath;
    // Asks GL for errors after each frame. A driver running GL on its own thread has to catch up
    // with the frame to answer: the window asks after showing the frame instead.
    bool checkErrors = true;
    bool navDebug = false;        // draws the navigation mesh and the agents' paths (NavDebugView)
};

// Draws a Scene with OpenGL ES 3 from its main camera: a sky gradient, the mesh renderers lit
// by the first Light with a shadow map, ambient light and haze, then particles and world
// labels, then the screen UI canvases on top. Owns every GL object it uses: create, use and
// destroy it with its GL context current. Reads the scene only.
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Compiles the shaders, loads the font and makes the atlases; false and a reason when the
    // context cannot serve. A missing font only logs a warning (text is then not drawn).
    bool Init(const RenderSettings& settings, std::string* error);

    // Draws one frame into framebuffer (0: the window's) of size pixels. The scene's screen
    // size should match it, since the UI and cameras read scene.ScreenSize(). With a world
    // target (single-sampled, as is framebuffer) the sky, meshes and particles are drawn into it
    // at its size and stretched over the frame, and the world labels and screen UI then drawn at
    // full size on top: fewer pixels to fill, text as sharp as ever.
    void Render(const Scene& scene, GLuint framebuffer, glm::ivec2 size, const RenderTarget* world = nullptr);
    // Render in two halves. Prepare reads the scene and makes the frame's instances and quads
    // without drawing (it may resize the shadow map), so it can run while the driver still
    // works on the frame before; Draw uploads and draws the prepared frame into framebuffer.
    // The scene and the world target must not change between the two.
    void Prepare(const Scene& scene, glm::ivec2 size, const RenderTarget* world = nullptr);
    void Draw(GLuint framebuffer);

    // Counts of the last Render.
    const RenderStats& Stats() const { return stats_; }
    const RenderSettings& Settings() const { return settings_; }

private:
    // The light's view-projection of the shadow box; heights as MeshPass::ShadowHeights.
    // margin: world units the box reaches past the camera's view at rest on every side.
    glm::mat4 FitShadow(const Camera& camera, float aspect, glm::vec3 lightDirection, glm::vec3 heights,
                        float margin, float* texelWorld) const;
    // False when the sky pass would change no pixel (the view looks down, under the horizon).
    static bool SkyShows(const glm::mat4& viewProjection, glm::vec3 sunDirection, glm::vec3 sunColour);
    void DrawSky(const glm::mat4& viewProjection, glm::vec3 zenith, glm::vec3 horizon, glm::vec3 sunDirection,
                 glm::vec3 sunColour);
    void AddWorldLabels(const Scene& scene, const Camera& camera);
    void AddParticles(const Scene& scene, const Camera& camera, const Frustum& sight);
    // The screen UI's quads as the batch's last layer of the frame; its number.
    size_t CutScreenUI(const Scene& scene, glm::ivec2 size);
    void AddImage(const UIDrawItem& item);
    void AddLabel(const UIDrawItem& item);
    // Glyph quads of text laid out in a plane: origin + x right + y up (units of `em`).
    void AddText(std::string_view text, float em, int align, glm::vec2 box, float centreY, glm::vec3 origin,
                 glm::vec3 right, glm::vec3 up, glm::vec4 colour, float dilate);

    // What Prepare found for Draw.
    struct Prepared {
        glm::ivec2 size{1};
        const RenderTarget* world = nullptr;
        bool hasCamera = false, sky = false;
        LitView view;
        glm::vec3 zenith{0}, horizon{0}, sunColour{0};
        size_t effectsLayer = 0, labelsLayer = 0, screenLayer = 0;  // the sprite batch's layers
    };

    RenderSettings settings_;
    Prepared prepared_;
    bool reducedShadowMap_ = false;  // shadowDetail, resolved against the renderer at Init
    float shakeMargin_ = 0;  // the widest camera shake lately, whole units (see Render)
    int calmFrames_ = 0;     // frames drawn since the camera last shook
    RenderStats stats_;
    MeshPass meshes_;
    SpriteBatch batch_;
    SpriteAtlas sprites_;
    Font font_;
    GLuint skyProgram_ = 0, skyVao_ = 0;
    GLint skyInverse_ = -1, skyZenith_ = -1, skyHorizon_ = -1, skySun_ = -1, skySunColour_ = -1;
    std::vector<GlyphQuad> glyphScratch_;
    // Kept between frames: gathering them allocates nothing once the scene has been seen.
    std::vector<WorldLabel*> worldLabels_;
    std::vector<ParticleSystem*> particleSystems_;
    std::vector<UIDrawItem> uiItems_;
    std::vector<Graphic*> uiGraphics_;
};

}  // namespace th
