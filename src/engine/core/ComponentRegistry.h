#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"

namespace th {

// Factory of components by type name, filled by TH_REGISTER_COMPONENT at start-up; level data
// names component types through it.
class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    static ComponentRegistry& Get();

    void Register(std::string name, Factory factory);
    // A new default component of that type, or null for an unknown name.
    std::unique_ptr<Component> Create(std::string_view name) const;
    bool Contains(std::string_view name) const;
    std::vector<std::string> Names() const;

    // Declares that a component of `type` reads a component of `needed` (a manager reached
    // through its static instance) and cannot work in a level that has none; the level loader
    // refuses such a level.
    void Require(std::string type, std::string needed);
    // The types a component of this type needs in its level; empty for most.
    const std::vector<std::string>& Requirements(std::string_view type) const;

private:
    std::map<std::string, Factory, std::less<>> factories_;
    std::map<std::string, std::vector<std::string>, std::less<>> requirements_;
};

namespace detail {
struct ComponentRegistrar {
    ComponentRegistrar(const char* name, ComponentRegistry::Factory factory) {
        ComponentRegistry::Get().Register(name, std::move(factory));
    }
};
struct ComponentRequirement {
    ComponentRequirement(const char* type, const char* needed) { ComponentRegistry::Get().Require(type, needed); }
};
}  // namespace detail

// In the component's .cpp: makes the type creatable from level data.
#define TH_REGISTER_COMPONENT(Type)                                                          \
    static ::th::detail::ComponentRegistrar th_registrar_##Type(                             \
        Type::kTypeName, [] { return std::unique_ptr<::th::Component>(std::make_unique<Type>()); })

// In the component's .cpp: a level holding a Type must also hold a Needed (see Require).
#define TH_REQUIRE_IN_LEVEL(Type, Needed) \
    static ::th::detail::ComponentRequirement th_requires_##Type##_##Needed(Type::kTypeName, Needed::kTypeName)

}  // namespace th
