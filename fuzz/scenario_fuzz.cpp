// The scenario parser, and a short run of what parses: the scenario plays on the real level
// for a few frames (its settings, field writes, steps and dumps included) and its dumps are
// written out as the runner writes them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/GameSession.h"
#include "app/ScenarioRunner.h"

namespace {
constexpr int kFrames = 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > th::fuzz::kMaxInput) return -1;
    th::Scenario scenario;
    std::string error;
    if (!th::ParseScenarioText("fuzz.json", std::string(reinterpret_cast<const char*>(data), size), &scenario, &error)) {
        if (error.empty()) __builtin_trap();  // a refused scenario always says why
        return 0;
    }
    // Short: the first frames of the real level, whatever level and length the input names.
    scenario.until = std::min(scenario.until, kFrames * scenario.frameDt);
    std::erase_if(scenario.timeline, [&](const th::Scenario::Step& s) { return s.at > scenario.until; });
    th::SessionConfig config;
    config.seed = scenario.seed.value_or(1);
    config.settings = scenario.settings;
    th::GameSession session(config);
    if (!session.Start(&error)) return 0;  // settings the tuning record refuses
    nlohmann::json dumps;
    if (th::PlayScenario(scenario, session, &dumps, &error)) {
        std::string text = dumps.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        if (text.empty()) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
