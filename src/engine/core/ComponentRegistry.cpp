/*
 * Maps type names to factories and to the types they need in a level, in one instance shared by
 * the whole process.
 */
#include "engine/core/ComponentRegistry.h"

namespace th {

ComponentRegistry& ComponentRegistry::Get() {
    // Built on first use, so static registrars in other files can run in any order.
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::Register(std::string name, Factory factory) {
    // A name registered twice keeps the later factory.
    factories_[std::move(name)] = std::move(factory);
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) const {
    auto it = factories_.find(name);
    return it == factories_.end() ? nullptr : it->second();
}

bool ComponentRegistry::Contains(std::string_view name) const { return factories_.find(name) != factories_.end(); }

std::vector<std::string> ComponentRegistry::Names() const {
    std::vector<std::string> names;
    for (auto& [name, factory] : factories_) names.push_back(name);
    return names;
}

void ComponentRegistry::Require(std::string type, std::string needed) {
    requirements_[std::move(type)].push_back(std::move(needed));
}

const std::vector<std::string>& ComponentRegistry::Requirements(std::string_view type) const {
    // Static because the result is returned by reference and must outlive the call.
    static const std::vector<std::string> none;
    auto it = requirements_.find(type);
    return it == requirements_.end() ? none : it->second;
}

}  // namespace th
