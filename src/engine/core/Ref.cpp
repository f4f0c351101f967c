/*
 * Turns a C++ runtime type into its short name, keeping each answer in a map that never drops one,
 * so the returned pointer stays good.
 */
#include "engine/core/Ref.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <string>
#include <typeindex>

namespace th::detail {

const char* ReadableTypeName(const std::type_info& type) {
    static std::map<std::type_index, std::string> names;
    auto it = names.find(type);
    if (it != names.end()) return it->second.c_str();
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // The demangler allocates with malloc and gives null on failure; free takes both.
    std::free(demangled);
    if (size_t colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return names.emplace(type, std::move(name)).first->second.c_str();
}

}  // namespace th::detail
