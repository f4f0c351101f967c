// The replay reader, and a short playback of what it accepts: the first frames of the input
// play on the real level (its seed, store, screen sizes and input), whatever level it names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/GameSession.h"
#include "app/Replay.h"

namespace {
constexpr size_t kFrames = 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > th::fuzz::kMaxInput) return -1;
    nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    th::Replay replay;
    std::string error;
    if (!th::ReplayFromJson(json, &replay, &error)) {
        if (error.empty()) __builtin_trap();  // a refused replay always says why
        return 0;
    }
    replay.frames.resize(std::min(replay.frames.size(), kFrames));
    th::SessionConfig config;
    config.seed = replay.seed;
    config.store = replay.store;
    th::GameSession session(config);
    if (!session.Start(&error)) __builtin_trap();  // the real level always loads
    th::PlayReplay(replay, session);
    // What was read writes back to the same replay.
    th::Replay again;
    if (!th::ReplayFromJson(th::ReplayToJson(replay), &again, &error) || !(again.frames == replay.frames)) __builtin_trap();
    return 0;
}
