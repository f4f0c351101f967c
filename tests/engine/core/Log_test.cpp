/*
 * Exercises log sinks, the component registry and the type names a Ref reports. A sink gets
 * messages in the order they are logged, until RemoveSink is given the id that AddSink returned.
 * The component type is registered by a macro at namespace scope, so the tests look it up by name
 * with no set-up of their own.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"

namespace th {
namespace {

TEST(Log, SinksSeeEveryLevelUntilRemovedAndMayRemoveThemselves) {
    std::vector<std::pair<LogLevel, std::string>> seen;
    int sink = Log::AddSink([&](LogLevel level, std::string_view text) { seen.emplace_back(level, text); });
    int selfRemoving = 0;
    // The id is captured by reference because AddSink returns it only once the lambda exists. This
    // sink leaves during the first message, and the other must still get all four.
    selfRemoving = Log::AddSink([&](LogLevel, std::string_view) { Log::RemoveSink(selfRemoving); });
    Log::Debug("dir: (0.00, 0.00, 1.00)");
    Log::Info("loaded");
    Log::Warning("odd");
    Log::Error("bad");
    Log::RemoveSink(sink);
    Log::Info("unseen");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::pair<LogLevel, std::string>{LogLevel::Debug, "dir: (0.00, 0.00, 1.00)"}));
    EXPECT_EQ(seen[3].first, LogLevel::Error);
}

class Registered final : public Component {
    TH_COMPONENT(Registered)
};
TH_REGISTER_COMPONENT(Registered);

TEST(ComponentRegistry, CreatesRegisteredTypesByNameAndNothingForUnknownNames) {
    auto& registry = ComponentRegistry::Get();
    EXPECT_TRUE(registry.Contains("Registered"));
    auto made = registry.Create("Registered");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->TypeName(), "Registered");
    EXPECT_EQ(registry.Create("Nonesuch"), nullptr);
    auto names = registry.Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Registered"), names.end());
}

TEST(Ref, TypeNamesComeFromTheTypeOrItsCppName) {
    // Both refs are empty, so the name has to come from the static type.
    EXPECT_STREQ(Ref<Registered>().TargetTypeName(), "Registered");
    EXPECT_STREQ(Ref<Component>().TargetTypeName(), "Component");
}

}  // namespace
}  // namespace th
