/*
 * Checks that a mesh's matrix combines its own size and offset with the entity's placement and
 * scale, and that the listed components are registered by name.
 */
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"

namespace th {
namespace {

TEST(MeshRendererTest, MeshMatrixPlacesTheUnitShapeAtOffsetAndSize) {
    Scene scene;
    Entity* e = scene.CreateEntity("Tower");
    e->SetPosition({10, 0, 5});
    e->SetLocalScale({2, 2, 2});
    auto* mesh = e->AddComponent<MeshRenderer>();
    mesh->size = {1, 4, 1};
    mesh->offset = {0, 2, 0};
    // The unit box's top centre (0, 0.5, 0) lands 2 * (2 + 4 * 0.5) above the entity.
    glm::vec4 top = mesh->MeshMatrix() * glm::vec4(0, 0.5f, 0, 1);
    // The offset and the tested point are zero along x and z, so those match the entity.
    EXPECT_NEAR(top.x, 10, 1e-4f);
    EXPECT_NEAR(top.y, 8, 1e-4f);
    EXPECT_NEAR(top.z, 5, 1e-4f);
}

TEST(MeshRendererTest, EveryDrawnComponentIsCreatableByName) {
    // Non-fatal checks name each missing component instead of stopping at the first.
    for (const char* name : {"MeshRenderer", "Camera", "Light", "Canvas", "RectTransform", "Image", "Label", "Button",
                             "WorldLabel", "FloatingJoystick", "FpsCounter", "ParticleSystem"})
        EXPECT_TRUE(ComponentRegistry::Get().Contains(name)) << name;
}

}  // namespace
}  // namespace th
