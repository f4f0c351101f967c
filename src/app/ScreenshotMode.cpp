// --screenshot FILE --at SECONDS [--size WxH]: the level run headless to a moment, drawn once
// off-screen and written as a PNG. Needs no display.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/Modes.h"
#include "app/PeakWave.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/Png.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"

namespace th {

int RunScreenshot(const Options& options) {
    const glm::ivec2 size = options.size.value_or(glm::ivec2(1080, 1920));
    if (size.x < 64 || size.y < 64 || size.x > 8192 || size.y > 8192) {
        std::fprintf(stderr, "timberhold: --size %dx%d is out of range (64 to 8192 pixels a side)\n", size.x, size.y);
        return kExitBadInput;
    }
    if (options.screenshot.empty()) {
        std::fprintf(stderr, "timberhold: --screenshot needs a file name\n");
        return kExitBadInput;
    }
    if (!std::isfinite(options.at) || options.at < 0) {
        std::fprintf(stderr, "timberhold: --at needs a time of 0 seconds or more\n");
        return kExitBadInput;
    }

    // The context first: no point simulating when nothing can draw.
    std::string error;
    auto context = OffscreenContext::Create(OffscreenContext::Backend::Any, &error);
    if (!context) {
        std::fprintf(stderr, "timberhold: cannot render off-screen: %s\n", error.c_str());
        return kExitFailure;
    }

    SessionConfig config = SessionConfigFor(options);
    config.screenSize = size;
    std::unique_ptr<GameSession> level;
    std::unique_ptr<PeakWave> peak;
    if (options.peak) {
        peak = PeakWave::Create(config, &error);
    } else {
        level = std::make_unique<GameSession>(config);
        if (!level->Start(&error)) level.reset();
    }
    if (!level && !peak) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    GameSession& session = peak ? peak->Session() : *level;
    const float frameTime = 1.0f / 60.0f;
    // At least one frame, so even a shot at 0 s shows the level after its set-up, as a player
    // sees it on the first frame. The peak wave is topped up as the benchmarks do.
    const long frames = std::max(1L, std::lround(options.at * 60.0));
    for (long i = 0; i < frames; ++i) {
        session.Frame(frameTime);
        if (peak && (i + 1) % 30 == 0) peak->TopUp();
    }

    int exitCode = kExitOk;
    {
        // One picture: the finest look whatever it costs (soft shadow edges, the full shadow
        // map, multisampling). Only a software renderer draws it without multisampling: its
        // four samples a pixel took a quarter of the process's memory (225 MB resident at
        // 1080 x 1920, 169 MB without).
        RenderSettings look;
        look.shadowEdges = RenderSettings::Quality::Fine;
        look.shadowDetail = RenderSettings::Quality::Fine;
        look.navDebug = options.navDebug;
        Renderer renderer;
        RenderTarget target(size, gl::IsSoftwareRenderer() ? 0 : 4);
        if (!renderer.Init(look, &error) || !target.IsComplete()) {
            if (error.empty()) error = "the frame buffer is incomplete";
            std::fprintf(stderr, "timberhold: cannot render off-screen: %s\n", error.c_str());
            return kExitFailure;
        }
        Scene& scene = session.GetScene();
        scene.SetScreenSize(size);
        renderer.Render(scene, target.DrawFramebuffer(), size);
        std::vector<uint8_t> pixels = target.ReadPixels();
        if (!WritePng(options.screenshot, size.x, size.y, pixels, &error)) {
            std::fprintf(stderr, "timberhold: %s\n", error.c_str());
            exitCode = kExitFailure;
        } else {
            std::printf("Wrote %s: %dx%d at %.2f s (%ld frames), %d draw calls, %d mesh renderers [%s]\n",
                        options.screenshot.c_str(), size.x, size.y, frames * double(frameTime), frames,
                        renderer.Stats().drawCalls, renderer.Stats().meshInstances, context->Description().c_str());
        }
    }
    return exitCode;
}

}  // namespace th
