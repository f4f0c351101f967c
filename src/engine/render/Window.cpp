#include "engine/render/Window.h"

#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

#include "engine/render/Gl.h"

namespace th {
namespace {

void RequestGles3(int samples) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
}

}  // namespace

std::unique_ptr<Window> Window::Open(const Settings& settings, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return nullptr;
    };
    // The GLES entry points we link come from EGL's dispatch, so X11 must make its context
    // through EGL too.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
#if defined(__linux__) && !defined(__ANDROID__)
    // Without a Wayland session, asking Wayland only prints complaints; X11 is the desktop.
    if (!std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
    // Mesa's drivers run the GL calls on a thread of their own when asked: the game's next frame
    // then simulates while the driver still shades, clips and bins this one's triangles, which
    // on a software renderer is most of a frame. A choice made in the environment stands.
    setenv("mesa_glthread", "true", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL video: ") + SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(std::string("no display (SDL video driver \"") + (driver ? driver : "none") + "\")");
    }

    // The GL driver stays loaded until the process ends: drivers do not free what they keep in
    // globals when unloaded early.
    static const bool pinned = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    (void)pinned;
    std::unique_ptr<Window> window(new Window());
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    auto create = [&](int samples) {
        RequestGles3(samples);
        window->window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           settings.size.x, settings.size.y, flags);
        if (!window->window_) return false;
        window->context_ = SDL_GL_CreateContext(window->window_);
        if (window->context_) return true;
        SDL_DestroyWindow(window->window_);
        window->window_ = nullptr;
        return false;
    };
    bool made = settings.samples > 1 && create(settings.samples);
    if (made && gl::IsSoftwareRenderer()) {
        // A software renderer pays for every sample: smooth edges are not worth halving the
        // frame rate, so it gets a window without multisampling.
        SDL_GL_DeleteContext(window->context_);
        SDL_DestroyWindow(window->window_);
        window->context_ = nullptr;
        window->window_ = nullptr;
        made = false;
    }
    if (!made) create(0);
    if (!window->window_ || !window->context_) {
        std::string why = std::string("no OpenGL ES 3.0 window: ") + SDL_GetError();
        window.reset();
        return fail(why);
    }
    SDL_GL_MakeCurrent(window->window_, window->context_);
    // SDL keeps the screen awake by default; here that is the game's choice (SetKeepAwake).
    SDL_EnableScreenSaver();
    window->vsync_ = settings.vsync && SDL_GL_SetSwapInterval(1) == 0;
    if (!settings.vsync) SDL_GL_SetSwapInterval(0);
    window->description_ = gl::DescribeContext();
    gl::KeepDriverLoaded();
    return window;
}

Window::~Window() {
    if (keepAwake_) SDL_EnableScreenSaver();
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

glm::ivec2 Window::DrawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
}

glm::ivec2 Window::WindowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {w, h};
}

void Window::Swap() { SDL_GL_SwapWindow(window_); }

void Window::SetKeepAwake(bool keepAwake) {
    if (keepAwake == keepAwake_) return;
    keepAwake_ = keepAwake;
    if (keepAwake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

}  // namespace th
