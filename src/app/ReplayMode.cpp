// Plays a recorded game back headless (--headless --replay FILE [--hash]).
#include <cstdio>
#include <string>

#include "app/Modes.h"
#include "app/Replay.h"
#include "engine/level/StateHash.h"
#include "game/DevKeys.h"

namespace th {

// Starts a session from the recording, plays its frames and compares the state reached with the
// recorded one. A replay that cannot be read or started gives kExitBadInput; a differing state or
// failing audio gives kExitFailure.
int RunReplay(const Options& options) {
    Replay replay;
    SessionConfig config;
    std::string error;
    if (!ReadReplay(options.replay, &replay, &error) || !ReplaySessionConfig(replay, options.level, &config, &error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    config.audioOut = options.audioOut;
    // The recording decides this, not an option: with another setting the same key presses could
    // lead to another state.
    SetDevKeysEnabled(replay.dev);
    GameSession session(config);
    if (!session.Start(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    PlayReplay(replay, session);
    std::printf("replay: %zu frames, %.1f simulated seconds\n", replay.frames.size(),
                session.GetScene().GetTime().unscaledTime);
    const std::string hash = FormatStateHash(StateHash(session.GetScene()));
    if (options.hash) std::printf("state hash: %s\n", hash.c_str());
    // An empty endHash leaves nothing to compare. On a difference the function returns before
    // WriteAudio.
    if (!replay.endHash.empty() && hash != replay.endHash) {
        std::fprintf(stderr, "timberhold: the replay ended at state %s, but the recorded game ended at %s\n",
                     hash.c_str(), replay.endHash.c_str());
        return kExitFailure;
    }
    if (!session.WriteAudio(&error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace th
