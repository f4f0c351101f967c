#pragma once
#include <glm/vec2.hpp>

namespace th {

// Chooses the share of the window's size the world is drawn at, from the measured frames, as
// phone games do: the world's pixels are the cost that grows with the screen, the HUD's text is
// drawn sharp at full size on top whatever the scale.
//
// Over its budget (an average over half a second), the scale drops at once to where the
// frame would fit if the drawing's time shrank with the pixels; under it with room to spare
// for the next step up (the same estimate), it rises one step after a hold. A rise that is
// followed by a drop soon after doubles the hold (up to a minute), so a scale that does not
// fit is not tried again and again.
class RenderScaleControl {
public:
    static constexpr float kMin = 0.5f;     // below half the window's size the picture turns to mush
    static constexpr float kStep = 0.125f;  // the scales are 0.5, 0.625, 0.75, 0.875 and 1

    // Auto, starting at full size.
    RenderScaleControl() = default;

    // The lowest scale Auto may choose (put on the steps at or above it): small windows have few
    // pixels to save and turn blocky soon. A fixed scale ignores it.
    void SetFloor(float scale);
    // The floor for a window of `size` pixels: its world keeps kFloorPixels along the shorter
    // side (all of the window when it is smaller), never below kMin.
    static float FloorFor(glm::ivec2 size);
    static constexpr int kFloorPixels = 400;

    // Keeps the scale at `scale` (clamped to kMin..1 and put on the steps); Auto again with SetAuto.
    void SetFixed(float scale);
    void SetAuto();
    bool IsAuto() const { return auto_; }

    // One displayed frame: its time from start to start less any wait the loop itself added to
    // keep its pace (seconds), of it the time of the drawing and of showing the picture (the
    // part that grows with the pixels), and the budget of a frame (1 / the target frame rate).
    // Returns the scale for the next frame.
    float Update(double frameSeconds, double drawSeconds, double budgetSeconds);
    float Scale() const { return scale_; }
    // Seconds of good frames the next rise waits for.
    double Hold() const { return hold_; }

    // The world's picture size for a window of `size` pixels at `scale`: at least a pixel a side.
    static glm::ivec2 ScaledSize(glm::ivec2 size, float scale);

private:
    static constexpr double kWindow = 0.5;     // seconds of frames averaged before a decision
    static constexpr double kOver = 1.1;       // of the budget: above it the scale drops
    static constexpr double kAim = 0.9;        // of the budget: what a drop aims for
    static constexpr double kRoom = 0.85;      // of the budget: the next step up must fit in it
    static constexpr double kFirstHold = 2.0;  // seconds
    static constexpr double kMaxHold = 60.0;
    static constexpr double kFailedRise = 3.0;  // a drop this soon after a rise counts against it

    float scale_ = 1;
    float floor_ = kMin;
    bool auto_ = true;
    double sumFrame_ = 0, sumDraw_ = 0;
    int frames_ = 0;
    double good_ = 0;       // seconds of decisions in a row with room for the next step
    double hold_ = kFirstHold;
    double sinceRise_ = 1e9;  // seconds since the last rise
};

}  // namespace th
