#pragma once
#include "engine/core/Scene.h"

namespace th {

// What showing the frames costs, as the window measures it, for the frame-rate overlay, and
// the player's choice of how the window draws the world. A scene system that never runs; in
// headless scenes nothing measures (intervalMs stays 0).
class DisplayStats : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;
    void Run(Scene&, float) override {}

    double intervalMs = 0;   // real time from the start of the frame before to this one's, unclamped
                             // (the frame's delta time stops at a tenth of a second)
    double presentMs = 0;    // the buffer swap that showed the frame before, at the start of this
                             // one's Draw phase (and counted in it): the wait for the driver to
                             // finish that picture, then its copy to the screen
    float renderScale = 1;   // share of the window's size the world was drawn at
    bool autoScale = false;  // the scale follows the measured frames
    float wantedScale = 0;   // the player's choice (settings): 0, the window picks; else that share
};

}  // namespace th
