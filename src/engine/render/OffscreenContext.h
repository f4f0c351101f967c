#pragma once
#include <memory>
#include <string>

namespace th {

// An OpenGL ES 3 context with no display at all, for screenshots, tests and benchmarks; draw
// into a RenderTarget. Served by SDL's "offscreen" video driver (EGL underneath; Mesa's
// software renderer where there is no GPU), else by an EGL surfaceless context made directly.
// Create and use it on one thread; destroy GL objects before it.
class OffscreenContext {
public:
    enum class Backend { Any, Sdl, Egl };

    // Null and a reason when neither way gives a GLES3 context.
    static std::unique_ptr<OffscreenContext> Create(Backend backend, std::string* error);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    void MakeCurrent();
    // "sdl-offscreen" or "egl-surfaceless".
    const std::string& BackendName() const { return backend_; }
    // Version and renderer of the GL context, for the log.
    const std::string& Description() const { return description_; }

private:
    OffscreenContext() = default;
    bool CreateSdl(std::string* error);
    bool CreateEgl(std::string* error);

    std::string backend_, description_;
    void* sdlWindow_ = nullptr;
    void* sdlContext_ = nullptr;
    void* eglDisplay_ = nullptr;
    void* eglContext_ = nullptr;
    void* eglSurface_ = nullptr;
};

}  // namespace th
