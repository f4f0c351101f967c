/*
 * Finds, lists and drops template definitions by name; a name not held gives null or changes
 * nothing.
 */
#include "engine/level/TemplateLibrary.h"

namespace th {

const TemplateLibrary::Definition* TemplateLibrary::Find(std::string_view name) const {
    auto it = definitions_.find(name);
    return it == definitions_.end() ? nullptr : &it->second;
}

// The pointer holds until that entry is removed or the library cleared; adding others does not
// move it.
TemplateLibrary::Definition* TemplateLibrary::Find(std::string_view name) {
    auto it = definitions_.find(name);
    return it == definitions_.end() ? nullptr : &it->second;
}

std::vector<std::string> TemplateLibrary::Names() const {
    std::vector<std::string> names;
    for (auto& [name, definition] : definitions_) names.push_back(name);
    return names;
}

void TemplateLibrary::Remove(std::string_view name) {
    auto it = definitions_.find(name);
    if (it != definitions_.end()) definitions_.erase(it);
}

}  // namespace th
