#pragma once

namespace th {

// The clocks of a scene. Headless runs simulate real time too, so every run is reproducible.
struct Time {
    float deltaTime = 0;           // scaled seconds of this frame; the step length inside a fixed step
    float unscaledDeltaTime = 0;   // seconds of this frame, ignoring timeScale
    float fixedDeltaTime = 0.02f;  // physics step length [Usual: 0.02]
    double time = 0;               // scaled seconds since the scene started
    double unscaledTime = 0;       // unscaled seconds since the scene started
    double realTime = 0;           // real seconds since start; survives scene reloads
    float timeScale = 1;           // factor from real to scaled time
    bool paused = false;           // the player paused the game: waiting routines hold as well
    int targetFrameRate = 60;      // frames per second the window paces itself to
    bool keepScreenAwake = false;  // the window disables the screen saver while set
    long frameCount = 0;           // frames completed
    int maxFixedStepsPerFrame = 4; // catch-up cap, so a slow frame cannot spiral
};

}  // namespace th
