#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Mixer.h"

namespace th {

// The window's sound device (SDL audio, 44.1 kHz float stereo): every frame Pump mixes what the
// frame's time holds and queues it, keeping a short steady lead so the mix follows the game's
// clock without gaps. Open returns null when the machine has no sound device.
class SdlAudio {
public:
    static std::unique_ptr<SdlAudio> Open(std::string* error);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Mixes and queues dt seconds of sound (more when the queue runs low, less when it runs long).
    void Pump(Mixer& mixer, float dt);
    // Stops and resumes the device (the window losing and regaining focus).
    void SetPaused(bool paused);

private:
    SdlAudio() = default;
    unsigned device_ = 0;
    double carry_ = 0;
    bool paused_ = false;
    std::vector<float> scratch_;
};

}  // namespace th
