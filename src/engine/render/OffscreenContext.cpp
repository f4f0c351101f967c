/*
 * Makes an OpenGL ES 3 context without a display, through SDL's offscreen driver first and plain
 * EGL second. Each way either fills its own group of handles and leaves the context current, or
 * undoes what it set up and gives a reason, so the second can run on the same object after the
 * first has failed. The handles that are set then decide what MakeCurrent binds and what the
 * destructor takes down.
 */
#include "engine/render/OffscreenContext.h"

#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include "engine/render/Gl.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace th {

std::unique_ptr<OffscreenContext> OffscreenContext::Create(Backend backend, std::string* error) {
    std::unique_ptr<OffscreenContext> context(new OffscreenContext());
    std::string sdlWhy, eglWhy;
    // A backend asked for by name skips the other one, whose reason then stays empty and is left
    // out of the message.
    if (backend != Backend::Egl && context->CreateSdl(&sdlWhy)) return context;
    if (backend != Backend::Sdl && context->CreateEgl(&eglWhy)) return context;
    if (error) {
        *error = "no OpenGL ES 3 context:";
        if (!sdlWhy.empty()) *error += " SDL offscreen: " + sdlWhy + ".";
        if (!eglWhy.empty()) *error += " EGL surfaceless: " + eglWhy + ".";
    }
    return nullptr;
}

bool OffscreenContext::CreateSdl(std::string* error) {
    // SDL runs one video driver for the whole process, so a context cannot be had here while a
    // real window's driver is up. If "offscreen" already runs, the init below only adds a
    // reference.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "offscreen") != 0) {
            *error = "SDL video already runs another driver";
            return false;
        }
    }
    // Override priority makes the hint win over a driver set in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    // The GL driver stays loaded for the rest of the process once it has been: unloading it
    // when a context goes buys nothing, and drivers do not free what they keep in globals.
    static const bool pinned = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    (void)pinned;
    // GL attributes are global to SDL and would otherwise carry over from a window made earlier.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    // SDL needs a window to make a context on. It stays hidden and tiny, as pictures are drawn
    // into framebuffer objects of their own size.
    SDL_Window* window = SDL_CreateWindow("offscreen", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        *error = SDL_GetError();
        if (window) SDL_DestroyWindow(window);
        // Gives back only the reference taken above; the pinned one stays.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // Set only once nothing can fail any more, and before MakeCurrent, which reads both.
    sdlWindow_ = window;
    sdlContext_ = gl;
    backend_ = "sdl-offscreen";
    MakeCurrent();
    description_ = gl::DescribeContext();
    gl::KeepDriverLoaded();
    return true;
}

bool OffscreenContext::CreateEgl(std::string* error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    // The entry point is null where EGL lacks the extension, and the call gives no display where
    // the platform is not supported; both cases fall back to the default display.
    if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        *error = "no EGL display";
        return false;
    }
    // Pbuffer support is asked for because the fallback surface below is made from this same
    // config.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked too.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
        *error = "no EGL config for OpenGL ES 3";
        eglTerminate(display);
        return false;
    }
    // eglCreateContext makes a context for whichever API is bound on this thread.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        *error = "eglCreateContext refused OpenGL ES 3";
        eglTerminate(display);
        return false;
    }
    // Drawing goes to framebuffer objects; a tiny pbuffer stands in where surfaceless
    // contexts are not supported.
    EGLSurface surface = EGL_NO_SURFACE;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        // If this fails, surface stays EGL_NO_SURFACE and eglMakeCurrent reports the failure, as
        // it needs a surface without the extension.
        surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
    }
    if (!eglMakeCurrent(display, surface, surface, context)) {
        *error = "eglMakeCurrent failed";
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        eglTerminate(display);
        return false;
    }
    eglDisplay_ = display;
    eglContext_ = context;
    eglSurface_ = surface;
    backend_ = "egl-surfaceless";
    description_ = gl::DescribeContext();
    gl::KeepDriverLoaded();
    return true;
}

// At most one of the two blocks runs, since Create stops at the first way that works. The context
// is released before it is deleted because EGL puts off destroying one that is still current.
OffscreenContext::~OffscreenContext() {
    if (sdlContext_) {
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_), nullptr);
        SDL_GL_DeleteContext(sdlContext_);
        SDL_DestroyWindow(static_cast<SDL_Window*>(sdlWindow_));
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (eglContext_) {
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (eglSurface_) eglDestroySurface(eglDisplay_, eglSurface_);
        eglDestroyContext(eglDisplay_, eglContext_);
        eglTerminate(eglDisplay_);
    }
}

void OffscreenContext::MakeCurrent() {
    if (sdlContext_)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_), sdlContext_);
    else if (eglContext_)
        eglMakeCurrent(eglDisplay_, eglSurface_, eglSurface_, eglContext_);
}

}  // namespace th
