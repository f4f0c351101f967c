#pragma once
#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

union SDL_Event;
struct _SDL_GameController;

namespace th {

class Input;

// Feeds the window's SDL events to Input: the game's keys, the mouse and touch as the pointer
// (screen pixels of the drawable, from the bottom-left corner) and the first gamepad's left
// stick, its start, back, pad and A buttons as keys (start and back as Escape, the pad as the
// arrow keys, A as Enter). Mouse events SDL makes up from touches are skipped, so a touch counts
// once; only the first finger down steers the pointer. Lives as long as the window.
class SdlInput {
public:
    SdlInput() = default;
    ~SdlInput();
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Handles one event; windowSize (event coordinates) and drawableSize (pixels) convert
    // positions. Returns true when the event was input.
    bool Handle(const SDL_Event& event, Input& input, glm::ivec2 windowSize, glm::ivec2 drawableSize);

private:
    void FeedStick(Input& input);

    _SDL_GameController* gamepad_ = nullptr;
    int32_t gamepadId_ = -1;
    glm::vec2 stick_{0};
    std::optional<int64_t> finger_;
    bool mouseHeld_ = false;
};

}  // namespace th
