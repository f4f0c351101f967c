/*
 * Feeds a Mixer's output to an SDL audio device by queueing samples rather than through a
 * callback. Open takes one reference on the audio subsystem and one device, and the destructor
 * gives both back. Pump turns frame time, corrected by how much sound is still queued, into whole
 * stereo frames.
 */
#include "engine/render/SdlAudio.h"

#include <algorithm>

#include <SDL2/SDL.h>

namespace th {

namespace {
constexpr double kLead = 0.06;     // seconds of sound kept queued ahead of the device
constexpr double kMaxLead = 0.2;   // past this the frame's sound is dropped, not queued
}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::Open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    // With 0 allowed changes SDL converts to the hardware's format itself, so Pump can count on
    // float stereo at kAudioRate.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlAudio> audio(new SdlAudio());
    audio->device_ = device;
    SDL_PauseAudioDevice(device, 0);
    return audio;
}

SdlAudio::~SdlAudio() {
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::Pump(Mixer& mixer, float dt) {
    if (paused_) return;
    const double queued = static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (2 * sizeof(float) * kAudioRate);
    double seconds = std::max(0.0, static_cast<double>(dt));
    // With 0.01 s queued and a 0.016 s frame, 0.05 s is mixed.
    if (queued + seconds < kLead) seconds = kLead - queued;  // refill after a stall or at the start
    if (queued > kMaxLead) seconds = 0;
    // The fraction of a frame waits in carry_: 551.25 frames mix 551 and leave 0.25, so rounding
    // does not drift.
    carry_ += seconds * kAudioRate;
    const size_t frames = static_cast<size_t>(carry_);
    carry_ -= static_cast<double>(frames);
    if (frames == 0) return;
    scratch_.resize(2 * frames);
    mixer.Render(scratch_.data(), frames);
    SDL_QueueAudio(device_, scratch_.data(), static_cast<Uint32>(scratch_.size() * sizeof(float)));
}

void SdlAudio::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    if (paused) SDL_ClearQueuedAudio(device_);
}

}  // namespace th
