#pragma once
#include <memory>
#include <string>

#include <glm/vec2.hpp>

struct SDL_Window;

namespace th {

// The game's window: an SDL2 window with an OpenGL ES 3.0 context (desktop drivers and phones
// alike), resizable and high-DPI aware. Open it on the main thread; it owns SDL's video
// subsystem while it lives. Events are read by the app, not here.
class Window {
public:
    struct Settings {
        std::string title = "Timberhold";
        glm::ivec2 size{540, 960};  // window coordinates; portrait by default
        bool vsync = true;
        int samples = 4;  // multisampling; falls back to none when refused
    };

    // Opens the window; null and a reason when there is no display or no GLES3 context
    // (SDL's offscreen and dummy drivers count as no display).
    static std::unique_ptr<Window> Open(const Settings& settings, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* Handle() const { return window_; }
    // Size in pixels to draw at (larger than the window size on high-DPI screens).
    glm::ivec2 DrawableSize() const;
    // Size in window coordinates, the units of mouse events.
    glm::ivec2 WindowSize() const;
    // True when swapping waits for the display's refresh.
    bool HasVsync() const { return vsync_; }
    void Swap();
    // Keeps the display from dimming or locking while set.
    void SetKeepAwake(bool keepAwake);
    // Version and renderer of the GL context, for the log.
    const std::string& Description() const { return description_; }

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool vsync_ = false;
    bool keepAwake_ = false;
    std::string description_;
};

}  // namespace th
