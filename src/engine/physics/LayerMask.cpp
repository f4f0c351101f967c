/*
 * Maps layer names to numbers and mask bits over one process-wide table, indexed by layer number.
 */
#include "engine/physics/LayerMask.h"

#include <array>

namespace th {

namespace {
std::array<std::string, LayerMask::kLayerCount>& Names() {
    static std::array<std::string, LayerMask::kLayerCount> names = [] {
        std::array<std::string, LayerMask::kLayerCount> n;
        n[0] = "Default";
        return n;
    }();
    return names;
}
}  // namespace

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    // An unknown name gives -1, which Of turns into 0.
    for (std::string_view name : names) mask |= Of(NameToLayer(name));
    return mask;
}

int LayerMask::Of(int layer) {
    if (layer < 0 || layer >= kLayerCount) return 0;
    // The shift is unsigned because layer 31 reaches the sign bit.
    return static_cast<int>(1u << layer);
}

void LayerMask::SetName(int layer, std::string name) {
    if (layer < 0 || layer >= kLayerCount) return;
    Names()[layer] = std::move(name);
}

int LayerMask::NameToLayer(std::string_view name) {
    // Unnamed slots hold empty strings, so an empty name would otherwise match the first of them.
    if (name.empty()) return -1;
    auto& names = Names();
    for (int i = 0; i < kLayerCount; ++i)
        if (names[i] == name) return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer >= kLayerCount) return {};
    return Names()[layer];
}

}  // namespace th
