// A recorded game played back in the window (--replay FILE without --headless): the recorded
// frame lengths and input replace the window's; the player watches and may close it.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <SDL2/SDL.h>

#include "app/Modes.h"
#include "app/Replay.h"
#include "app/WindowScreen.h"
#include "engine/audio/Mixer.h"
#include "engine/level/StateHash.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/SdlAudio.h"
#include "engine/render/SdlInput.h"
#include "engine/render/Window.h"
#include "game/DevKeys.h"

namespace th {

// Loads the recording and builds the session's configuration from it, then opens a window and
// steps the session through the recorded frames one by one, pacing them by their summed lengths.
// An unreadable replay, a missing display or a level that does not start gives kExitBadInput; a
// renderer that cannot start gives kExitFailure. Closing the window early still counts as success.
int RunWindowReplay(const Options& options) {
    Replay replay;
    SessionConfig config;
    std::string error;
    if (!ReadReplay(options.replay, &replay, &error) ||
        !ReplaySessionConfig(replay, options.level, &config, &error)) {
        std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        return kExitBadInput;
    }
    // Set after ReplaySessionConfig has filled the config, so this run's assets folder and sound
    // win over what it put there.
    config.assetsDir = options.assets;
    config.audio = true;
    // The recording's dev setting applies here, not the command line's, and before the session
    // starts.
    SetDevKeysEnabled(replay.dev);
    Window::Settings settings;
    // The window the game was played in: the recorded screen size lays the UI out.
    settings.size = options.size ? *options.size : config.screenSize;
    std::unique_ptr<Window> window = Window::Open(settings, &error);
    if (!window) {
        std::fprintf(stderr,
                     "timberhold: no display to play the replay in (%s); --headless --replay FILE plays it "
                     "without one\n",
                     error.c_str());
        return kExitBadInput;
    }
    std::printf("Timberhold: %s; playing back %s\n", window->Description().c_str(), options.replay.c_str());
    int code = kExitOk;
    {
        // This inner scope destroys session, audio and renderer while the window, declared outside
        // it, is still open.
        Renderer renderer;
        if (!renderer.Init(RenderSettings{}, &error)) {
            std::fprintf(stderr, "timberhold: cannot draw: %s\n", error.c_str());
            return kExitFailure;
        }
        GameSession session(config);
        if (!session.Start(&error)) {
            std::fprintf(stderr, "timberhold: %s\n", error.c_str());
            return kExitBadInput;
        }
        Scene& scene = session.GetScene();
        RenderSystem& drawing = scene.GetSystem<RenderSystem>();
        drawing.Attach(&renderer, 0, window->DrawableSize());
        // A null result is accepted: the replay then plays without sound.
        std::unique_ptr<SdlAudio> audio = SdlAudio::Open(&error);

        // One recorded frame per picture, each shown when its recorded time has come.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        // Deadlines are summed from the start, so delays do not add up: frames of 0.016 and 0.020
        // s are due at 0.016 and 0.036 s. If the second is shown at 0.050 s, the sleep returns at
        // once and later frames catch up.
        double due = 0;
        bool closed = false;
        size_t played = 0;
        for (const ReplayFrame& frame : replay.frames) {
            SDL_Event event;
            // Events are drained only to notice a quit; none is passed to the session, so live
            // keys cannot alter the replay.
            while (SDL_PollEvent(&event))
                if (event.type == SDL_QUIT) closed = true;
            if (closed) break;
            drawing.SetTargetSize(window->DrawableSize());
            PlayReplayFrame(frame, session);
            ++played;
            if (audio) {
                audio->SetPaused(scene.GetTime().paused);
                audio->Pump(scene.GetSystem<Mixer>(), frame.dt);
            }
            window->Swap();
            due += frame.dt;
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due)));
        }
        // Releases the renderer before the closing screen attaches to it.
        drawing.Detach();
        std::printf("replay: %zu of %zu frames, %.1f simulated seconds%s\n", played, replay.frames.size(),
                    scene.GetTime().unscaledTime, closed ? " (closed)" : "");
        // After an early close this is the state at the last frame played, not at the recording's
        // end.
        if (options.hash) std::printf("state hash: %s\n", FormatStateHash(StateHash(scene)).c_str());
        std::fflush(stdout);
        if (!closed) {
            WindowScreen screen;
            screen.GetScene().GetSystem<RenderSystem>().Attach(&renderer, 0, window->DrawableSize());
            char text[64];
            std::snprintf(text, sizeof text, "%.0f seconds played back.", due);
            screen.ShowChoice("REPLAY ENDED", text, {"CLOSE"});
            SdlInput events;
            AskOnScreen(*window, screen, events);
        }
    }
    SetDevKeysEnabled(false);
    return code;
}

}  // namespace th
