// The game in a window: SDL events to input, one session frame per displayed frame, drawing
// through the scene's Draw slot. Without a display it runs the headless demo instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <SDL2/SDL.h>

#include "app/AutoplayBot.h"
#include "app/Modes.h"
#include "app/PeakWave.h"
#include "app/Replay.h"
#include "app/Suspend.h"
#include "app/WindowScreen.h"
#include "engine/audio/Mixer.h"
#include "engine/core/DisplayStats.h"
#include "engine/input/Input.h"
#include "engine/level/StateHash.h"
#include "engine/render/Gl.h"
#include "engine/render/RenderScale.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/render/SdlAudio.h"
#include "engine/render/SdlInput.h"
#include "engine/render/Window.h"
#include "game/DevKeys.h"
#include "hud/PauseMenu.h"

namespace th {
namespace {

// Without a display: a minute of the autoplay bot, with its progress and summary.
int RunHeadlessDemo(const Options& options) {
    Options bot = options;
    bot.mode = Options::Mode::Bot;
    bot.minutes = 1;
    return RunBot(bot);
}

// --record, else the last game beside the preferences file; empty when there is no folder.
std::string RecordPathFor(const SessionConfig& config, const Options& options) {
    if (!options.record.empty()) return options.record;
    if (config.prefsPath.empty()) return {};
    return (std::filesystem::path(config.prefsPath).parent_path() / "last-game.replay.json").string();
}

// The session the window plays: the suspended game at savePath when there is one and the
// player resumes it (recording on from its replay), else a new one. Null when the window closed
// on the way (*closed) or the level did not load (*error).
std::unique_ptr<GameSession> OpenSession(Window& window, WindowScreen& screen, SdlInput& events,
                                         const SessionConfig& config, const std::string& savePath,
                                         std::unique_ptr<ReplayRecorder>* recorder, bool dev, bool* closed,
                                         std::string* error) {
    *closed = false;
    SuspendFound found = FindSuspended(savePath);
    std::string message = found.message;
    if (found.offer) {
        double seconds = 0;
        for (const ReplayFrame& frame : found.save.replay.frames) seconds += frame.dt;
        std::string played = seconds < 90 ? std::to_string(static_cast<int>(seconds)) + " seconds"
                                          : std::to_string(static_cast<int>(seconds / 60 + 0.5)) + " minutes";
        std::string text = "A game was put away after " + played + " of play.";
        screen.ShowChoice("GAME IN PROGRESS", WrapText(text, 30), {"RESUME", "NEW GAME"});
        int choice = AskOnScreen(window, screen, events);
        if (choice < 0) {
            *closed = true;
            return nullptr;
        }
        if (choice == 0) {
            auto progress = [&](size_t done, size_t total) {
                float share = total ? static_cast<float>(done) / static_cast<float>(total) : 1;
                screen.ShowProgress("RESUMING", "", share);
                return PumpScreen(window, screen, events);
            };
            std::unique_ptr<GameSession> session =
                ResumeGame(found.save, savePath, config, progress, &message);
            if (session) {
                *recorder = std::make_unique<ReplayRecorder>(*session, std::move(found.save.replay));
                // The player comes back to the pause menu, not into the fight.
                PauseGame(session->GetScene());
                (*recorder)->GamePaused();
                return session;
            }
            SetDevKeysEnabled(dev);
            if (message.empty()) {  // closed while resuming: the save stays for the next start
                *closed = true;
                return nullptr;
            }
        } else {
            std::error_code ec;
            std::filesystem::remove(savePath, ec);
        }
    }
    if (!message.empty()) {
        // The whole reason goes to the log; the screen says it in short.
        std::fprintf(stderr, "timberhold: %s\n", message.c_str());
        const char* text =
            "The suspended game cannot be resumed (it is damaged, or another version of the game saved "
            "it). It was kept aside, not deleted.";
        screen.ShowChoice("SAVED GAME", WrapText(text, 34), {"NEW GAME"});
        if (AskOnScreen(window, screen, events) < 0) {
            *closed = true;
            return nullptr;
        }
    }
    auto session = std::make_unique<GameSession>(config);
    if (!session->Start(error)) return nullptr;
    *recorder = std::make_unique<ReplayRecorder>(*session, dev);
    return session;
}

// --verbose: sums of the frames of a few seconds, printed as one line when they are full.
struct FrameRateLog {
    static constexpr double kSeconds = 5;
    double seconds = 0, simulation = 0, draw = 0, show = 0, scale = 0;
    int frames = 0;

    // One frame: its real interval, its phases, the swap inside its drawing, the world's scale.
    void Add(double interval, const FrameProfile& profile, const DisplayStats& display, float worldScale) {
        seconds += interval;
        simulation += profile.total - profile.draw;
        draw += profile.draw - display.presentMs;
        show += display.presentMs;
        scale += worldScale;
        if (++frames < 2 || seconds < kSeconds) return;
        const double k = 1.0 / frames;
        std::fprintf(stderr,
                     "timberhold: %.1f frames/s over %.1f s: simulation %.1f ms, drawing %.1f, swap %.1f; world at "
                     "%.0f%%\n",
                     frames / seconds, seconds, simulation * k, draw * k, show * k, scale * k * 100);
        *this = FrameRateLog{};
    }
};

// The world's off-screen picture for the scale chosen: none at full size, else made again when
// the window's size or the scale changed. One that cannot be made leaves the scale at full size.
void UpdateWorldTarget(glm::ivec2 drawable, RenderScaleControl& scaling, std::unique_ptr<RenderTarget>& world) {
    if (scaling.Scale() >= 1) {
        world.reset();
        return;
    }
    glm::ivec2 size = RenderScaleControl::ScaledSize(drawable, scaling.Scale());
    if (world && world->Size() == size) return;
    world.reset();
    world = std::make_unique<RenderTarget>(size, 0);
    if (world->IsComplete()) return;
    std::fprintf(stderr, "timberhold: no off-screen picture of %dx%d; the world is drawn at full size\n", size.x, size.y);
    world.reset();
    scaling.SetFixed(1);
}

}  // namespace

int RunWindow(const Options& options) {
    if (!options.replay.empty()) return RunWindowReplay(options);
    SetDevKeysEnabled(options.dev);
    Window::Settings settings;
    if (options.size) settings.size = *options.size;
    std::string error;
    std::unique_ptr<Window> window = Window::Open(settings, &error);
    if (!window) {
        std::printf("No display available; running the headless demo instead.\n");
        std::fflush(stdout);
        if (!error.empty() && options.verbose) std::fprintf(stderr, "(%s)\n", error.c_str());
        return RunHeadlessDemo(options);
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    std::printf("Timberhold: %s%s\n", window->Description().c_str(), window->HasVsync() ? ", vsync" : "");

    int code = kExitOk;
    {
        Renderer renderer;
        RenderSettings look;
        look.navDebug = options.navDebug;
        look.checkErrors = false;  // after the swap instead, when the driver has caught up anyway
        if (!renderer.Init(look, &error)) {
            std::fprintf(stderr, "timberhold: cannot draw: %s\n", error.c_str());
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
            return kExitFailure;
        }
        SessionConfig config = SessionConfigFor(options);
        config.audio = true;
        glm::ivec2 drawable = window->DrawableSize();
        config.screenSize = drawable;
        SdlInput events;
        WindowScreen screen;
        screen.GetScene().GetSystem<RenderSystem>().Attach(&renderer, 0, drawable);
        // The peak wave is a measuring stage: neither suspended nor recorded.
        const std::string savePath = options.peak ? std::string() : SuspendPathFor(config.prefsPath);
        std::unique_ptr<ReplayRecorder> recorderOwner;
        // The level as it starts (or the suspended game resumed), or the peak wave, played into
        // its busiest state before the first frame is drawn (this takes a while: it is printed).
        std::unique_ptr<GameSession> level;
        std::unique_ptr<PeakWave> peak;
        bool closed = false;
        if (options.peak) {
            std::printf("Building the peak wave...\n");
            std::fflush(stdout);
            peak = PeakWave::Create(config, &error);
            if (peak) recorderOwner = std::make_unique<ReplayRecorder>(peak->Session(), options.dev);
        } else {
            level = OpenSession(*window, screen, events, config, savePath, &recorderOwner, options.dev,
                                &closed, &error);
        }
        if (!level && !peak) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
            if (closed) return kExitOk;
            std::fprintf(stderr, "timberhold: %s\n", error.c_str());
            return kExitBadInput;
        }
        GameSession& session = peak ? peak->Session() : *level;
        ReplayRecorder& recorder = *recorderOwner;
        Scene& scene = session.GetScene();
        Input& input = scene.GetSystem<Input>();
        const std::string recordPath = options.peak ? std::string() : RecordPathFor(config, options);
        // A save on disk now is the game of this session (it was resumed from it).
        SuspendKeeper keeper(savePath, session, recorder,
                             !savePath.empty() && std::filesystem::exists(savePath));
        auto reportSave = [&](bool ok) {
            if (!ok) std::fprintf(stderr, "timberhold: %s\n", error.c_str());
        };
        RenderSystem& drawing = scene.GetSystem<RenderSystem>();
        // --bot: the autoplay bot plays, through the same input a person uses, for watching.
        std::optional<AutoplayBot> bot;
        if (options.windowBot) bot.emplace(scene);
        drawing.Attach(&renderer, 0, drawable);
        // Each frame's picture is shown at the start of the next one's drawing, so the driver
        // finishes it while that frame simulates (the game's input is read before either).
        drawing.SetPresenter([&] {
            window->Swap();
            gl::CheckErrors("frame");
        });
        // The world is drawn at a share of the window's size, stretched, and the HUD sharp over
        // it. A multisampled window takes no stretched copy (GLES 3.0 blits into single-sampled
        // buffers only): it stays at full size.
        RenderScaleControl scaling;
        GLint windowSamples = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetIntegerv(GL_SAMPLE_BUFFERS, &windowSamples);
        if (options.renderScale > 0) scaling.SetFixed(static_cast<float>(options.renderScale) / 100.0f);
        if (windowSamples > 0) scaling.SetFixed(1);
        // Otherwise the player's choice on the settings screen (RenderScale) holds, read as it changes.
        const bool scaleChosenHere = options.renderScale > 0 || windowSamples > 0;
        float wantedScale = -1;
        std::unique_ptr<RenderTarget> world;
        DisplayStats& display = scene.GetSystem<DisplayStats>();
        display.autoScale = scaling.IsAuto();
        std::string audioError;
        std::unique_ptr<SdlAudio> audio = SdlAudio::Open(&audioError);
        if (!audio && options.verbose) std::fprintf(stderr, "(no sound: %s)\n", audioError.c_str());
        bool focused = true;

        using Clock = std::chrono::steady_clock;
        Clock::time_point last = Clock::now(), nextFrame = last;
        bool running = true;
        // Some drivers accept vsync and then do not wait (virtual displays): when most frames
        // of a second come faster than the display refreshes, the loop paces itself instead. It
        // keeps watching, since the first frames (loading, shader compiling) are slow anyway.
        bool paced = !window->HasVsync();
        int quickFrames = 0, watchedFrames = 0;
        float peakPlayed = 0;  // seconds of play since the peak's last top-up
        FrameRateLog rateLog;
        SDL_DisplayMode mode{};
        double refresh = 60;
        if (SDL_GetWindowDisplayMode(window->Handle(), &mode) == 0 && mode.refresh_rate > 0) refresh = mode.refresh_rate;
        while (running) {
            Clock::time_point frameStart = Clock::now();
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                if (event.type == SDL_QUIT || event.type == SDL_APP_TERMINATING) running = false;
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focused = false;
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused = true;
                // The game pauses by itself when the player looks away; it waits in its menu. Put
                // away (a phone's home button, a minimised window), it is saved first.
                if ((event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MINIMIZED) ||
                    event.type == SDL_APP_WILLENTERBACKGROUND || event.type == SDL_APP_DIDENTERBACKGROUND)
                    reportSave(keeper.PutAway(&error));
                else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                    keeper.LookAway();
                if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                      event.window.event == SDL_WINDOWEVENT_RESIZED)) {
                    drawable = window->DrawableSize();
                }
                events.Handle(event, input, window->WindowSize(), drawable);
            }
            if (!running) break;
            drawable = window->DrawableSize();
            scene.SetScreenSize(drawable);
            drawing.SetTargetSize(drawable);
            if (!scaleChosenHere && display.wantedScale != wantedScale) {
                wantedScale = display.wantedScale;
                if (wantedScale > 0)
                    scaling.SetFixed(wantedScale);
                else
                    scaling.SetAuto();
                display.autoScale = scaling.IsAuto();
            }
            scaling.SetFloor(RenderScaleControl::FloorFor(drawable));
            UpdateWorldTarget(drawable, scaling, world);
            drawing.SetWorldTarget(world.get());
            window->SetKeepAwake(scene.GetTime().keepScreenAwake);

            // Real time since the last frame, clamped so a stall (a dragged window, a
            // debugger) does not throw the simulation forward.
            float dt = std::chrono::duration<float>(frameStart - last).count();
            last = frameStart;
            display.intervalMs = 1000.0 * dt;
            if (!paced) {
                quickFrames += dt < 0.75 / refresh;
                if (++watchedFrames == 60) {
                    paced = quickFrames > 30;
                    quickFrames = watchedFrames = 0;
                }
            }
            if (bot) bot->Step();
            recorder.BeforeFrame(std::clamp(dt, 0.0f, 0.1f));
            session.Frame(std::clamp(dt, 0.0f, 0.1f));
            keeper.AfterFrame();
            if (audio) {
                // Sound stops while the window is in the background or the game is paused.
                audio->SetPaused(!focused || scene.GetTime().paused);
                audio->Pump(scene.GetSystem<Mixer>(), std::clamp(dt, 0.0f, 0.1f));
            }

            // The game's frame rate, never above the display's (60 when the display's is unknown).
            int target = scene.GetTime().targetFrameRate;
            target = target > 0 ? std::min(target, static_cast<int>(refresh)) : static_cast<int>(refresh);
            // The frame's own time (the pacing's waits and the peak's top-ups left out), of it the
            // drawing with the swap, choose the next frame's scale.
            scaling.Update(std::chrono::duration<double>(Clock::now() - frameStart).count(),
                           scene.Profile().draw / 1000.0, 1.0 / target);
            if (options.verbose) rateLog.Add(dt, scene.Profile(), display, scaling.Scale());
            // The peak wave keeps its crowd, coins and ragdolls, on the schedule of play the
            // benchmarks keep, whatever the frame rate.
            if (peak && (peakPlayed += std::clamp(dt, 0.0f, 0.1f)) >= PeakWave::kTopUpEvery) {
                peakPlayed = 0;
                peak->TopUp();
            }

            // Without vsync the loop paces itself to the frame rate the game asked for, on a
            // steady schedule; sleeping stops short of the deadline, which is met by yielding.
            // A cap below the display's rate (the player's 30) is kept by pacing, vsync or not.
            if (paced || target < static_cast<int>(refresh)) {
                auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / target));
                nextFrame = std::max(nextFrame + period, Clock::now() - period);
                auto now = Clock::now();
                if (nextFrame - now > std::chrono::milliseconds(3))
                    SDL_Delay(static_cast<Uint32>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - now).count() - 2));
                while (Clock::now() < nextFrame) std::this_thread::yield();
            }
        }
        drawing.Detach();
        drawing.SetPresenter(nullptr);
        drawing.SetWorldTarget(nullptr);
        world.reset();
        reportSave(keeper.Save(&error));
        if (options.hash) std::printf("state hash: %s\n", FormatStateHash(StateHash(scene)).c_str());
        if (!recordPath.empty()) {
            Replay recorded = recorder.Recording();
            recorded.endHash = FormatStateHash(StateHash(scene));
            if (!WriteReplay(recordPath, recorded, &error)) {
                std::fprintf(stderr, "timberhold: %s\n", error.c_str());
                if (!options.record.empty()) code = kExitFailure;
            } else if (!options.record.empty()) {
                std::printf("Replay written to %s\n", recordPath.c_str());
            }
        }
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return code;
}

}  // namespace th
