// The suspended-game reader, and a resume of what it accepts: the first frames re-simulated on
// the real level (the save's seed, store, screen sizes and input), whatever level it names; the
// resume either reaches the saved state or refuses with a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/GameSession.h"
#include "app/Suspend.h"

namespace {
constexpr size_t kFrames = 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > th::fuzz::kMaxInput) return -1;
    nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    th::SuspendSave save;
    std::string error;
    if (!th::SuspendFromJson(json, &save, &error)) {
        if (error.empty()) __builtin_trap();  // a refused save always says why
        return 0;
    }
    // What was read writes back to the same save.
    th::SuspendSave again;
    if (!th::SuspendFromJson(th::SuspendToJson(save), &again, &error) ||
        !(again.replay.frames == save.replay.frames) || again.stateHash != save.stateHash ||
        again.pauseAfter != save.pauseAfter)
        __builtin_trap();
    save.replay.frames.resize(std::min(save.replay.frames.size(), kFrames));
    th::SessionConfig config;
    config.seed = save.replay.seed;
    config.store = save.replay.store;
    th::GameSession session(config);
    if (!session.Start(&error)) __builtin_trap();  // the real level always loads
    error.clear();
    th::ResumeResult result = th::ResumeSession(
        save, session, [](size_t done, size_t total) { return done <= total; }, &error);
    if (result == th::ResumeResult::Stopped || (result == th::ResumeResult::Refused && error.empty()))
        __builtin_trap();
    return 0;
}
