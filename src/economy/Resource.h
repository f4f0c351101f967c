#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// A tree, stone or gold vein on the map. It holds an amount that gathering swings take away in
// steps, shakes away from the player at each step, shrinks its model to half size and to
// nothing as the amount runs low, and regrows continuously, showing its model again at half and
// at full amount. The model is the root's first child; its uniform scale shows the state.
//
// Lifecycle: Start sets the amounts from the tuning record by type, hides the model and lets it
// grow in after a short random delay (trees also start swaying); Update regrows the amount.
class Resource : public Component {
    TH_COMPONENT(Resource)

public:
    enum class ResourceType { Tree = 0, Stone = 1, Gold = 2 };

    float MyQuantity = 0;       // amount left; may fall below zero
    float myMaxQuantity = 0;    // from the tuning record by type, set in Start
    float myGrowTime = 0;       // regrowth rate, amount per second (despite the name)
    Ref<Entity> myModel;        // the root's first child
    ResourceType MyType = ResourceType::Tree;
    int growID = -1;            // tween id of the last size change started by Grow

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void Update() override;

    // One gathering step of `value`: takes it from the node into the stock, or refuses.
    void Gather(float value);
    // Starts the size change of the model to `size` (0.5 s, ease-in-bounce).
    void Grow(const glm::vec3& size);
    // Starts the shake of the node away from the player.
    void Shake();

private:
    float ModelScaleX() const;
    bool GrowRunning() const;
};

}  // namespace th

TH_ENUM_NAMES(th::Resource::ResourceType, "Tree", "Stone", "Gold");
