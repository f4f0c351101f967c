/*
 * Feeds small levels written as JSON to LoadLevelFromText and checks whether they load. Faulty
 * ones must make it return false and fill the error text, which has to name both the cause and the
 * entity. A valid level shows that components given nothing but their type pass the same checks,
 * and that a joystick finds the entity its path refers to.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/level/LevelLoader.h"

namespace th {
namespace {

// Faulty values of the drawn components stop a level load with a message naming the field.
TEST(AuthoredDataTest, ImpossibleValuesStopTheLoadWithTheFieldNamed) {
    // A case holds one component with a single fault. Two cases lack something instead of holding
    // a bad value: a joystick without a RectTransform beside it, and a button with a method but no
    // target. There the message must name what is absent.
    struct Case {
        const char* component;  // JSON of one component
        const char* expected;   // part of the message
    } cases[] = {
        {R"({"type": "ParticleSystem", "lifetime": 0})", "lifetime"},
        {R"({"type": "ParticleSystem", "spread": 270})", "spread"},
        {R"({"type": "ParticleSystem", "maxParticles": -1})", "maxParticles"},
        {R"({"type": "Camera", "nearClip": 0})", "nearClip"},
        {R"({"type": "Camera", "nearClip": 10, "farClip": 5})", "farClip"},
        {R"({"type": "Camera", "fieldOfView": 180})", "fieldOfView"},
        {R"({"type": "Canvas", "referenceResolution": [0, 1920]})", "referenceResolution"},
        {R"({"type": "Canvas", "matchWidthOrHeight": 2})", "matchWidthOrHeight"},
        {R"({"type": "FloatingJoystick", "handleRange": 0})", "handleRange"},
        {R"({"type": "FloatingJoystick"})", "RectTransform"},
        {R"({"type": "Button", "method": "SpawnPressed"})", "target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        // A new scene for each case, so nothing left by a failed load can affect the next one.
        Scene scene;
        // Wraps the component in a level with one entity called Thing, the name looked for in the
        // message below.
        std::string text = std::string(R"({"entities": [{"name": "Thing", "components": [)") + c.component + "]}]}";
        std::string error;
        EXPECT_FALSE(LoadLevelFromText(scene, "faulty.json", text, LoadOptions{}, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find("Thing"), std::string::npos) << error;
    }
}

TEST(AuthoredDataTest, TheDefaultsAndAWiredJoystickLoad) {
    Scene scene;
    // The joystick names its background by a path from the root, and that entity comes later in
    // the text, as a child of the joystick. The path can therefore be resolved only once the
    // children exist.
    std::string text = R"({"entities": [
        {"name": "Camera", "components": [{"type": "Camera"}, {"type": "Light"}]},
        {"name": "HUD", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
            {"name": "Joystick", "components": [{"type": "RectTransform"}, {"type": "FloatingJoystick",
                "background": "/HUD/Joystick/Background"}], "children": [
                {"name": "Background", "components": [{"type": "RectTransform"}, {"type": "Image", "sprite": "circle"}]}]},
            {"name": "Text", "components": [{"type": "RectTransform"}, {"type": "Label"}, {"type": "FpsCounter"}]},
            {"name": "FX", "components": [{"type": "ParticleSystem"}]}]}]})";
    std::string error;
    EXPECT_TRUE(LoadLevelFromText(scene, "fine.json", text, LoadOptions{}, &error)) << error;
    // The joystick's stick starts hidden.
    ASSERT_NE(scene.FindByPath("/HUD/Joystick/Background"), nullptr);
    // Nothing in the text makes the background inactive, so the flag shows that the joystick found
    // it and switched it off during the load.
    EXPECT_FALSE(scene.FindByPath("/HUD/Joystick/Background")->ActiveSelf());
}

}  // namespace
}  // namespace th
