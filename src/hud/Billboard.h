#pragma once
#include "engine/core/Component.h"

namespace th {

// Keeps its entity turned toward the main camera: after all frame updates (the camera has moved
// by then) its forward axis points at the camera's position, world up as up. For world labels
// drawn in their entity's plane (WorldLabel.faceCamera off) and markers.
class Billboard : public Component {
    TH_COMPONENT(Billboard)

public:
    void LateUpdate() override;
};

}  // namespace th
