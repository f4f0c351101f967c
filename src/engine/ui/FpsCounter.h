#pragma once
#include "engine/core/Component.h"
#include "engine/core/Scene.h"

namespace th {

class Label;

// Development overlay: writes the smoothed frames per second and the frame's phase timings
// (Scene::LastFrameProfile, milliseconds, averaged over the frames since the last refresh, so
// the figures hold still long enough to be read) into a Label, every refreshInterval seconds
// of real time. In the window (a scene with DisplayStats) the rate is the window's unclamped
// one, and a last line shows the wait in the buffer swap after the frame and the world's scale.
class FpsCounter : public Component {
    TH_COMPONENT(FpsCounter)
public:
    Ref<Label> label;             // the Label written; its own entity's Label when none
    float refreshInterval = 0.25f;  // seconds between text updates
    bool showPhases = true;

    void Visit(FieldVisitor& visitor) override;
    void Update() override;

    // Frames per second, smoothed over about half a second.
    float SmoothedFps() const { return state_->fps; }

private:
    struct State {
        float fps = 0;
        float sinceRefresh = 0;
        bool primed = false;
        FrameProfile sum;  // of the frames since the last refresh
        double present = 0;  // DisplayStats::presentMs, summed as sum
        int frames = 0;
    };
    Runtime<State> state_;
};

}  // namespace th
