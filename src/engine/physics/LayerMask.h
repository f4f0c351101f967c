#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace th {

// Layer numbers 0..31 and bit masks over them. Every entity carries a layer; colliders take
// their entity's. Names are process-wide: "Default" is layer 0, others are registered by the
// game or the level loader with SetName.
class LayerMask {
public:
    static constexpr int kLayerCount = 32;
    static constexpr int kEverything = ~0;

    // Mask of the named layers; unknown names add nothing.
    static int GetMask(std::initializer_list<std::string_view> names);
    // Mask of one layer number (1 << layer); 0 outside 0..31.
    static int Of(int layer);
    // Names a layer; an empty name removes it.
    static void SetName(int layer, std::string name);
    // Layer number of a name, or -1.
    static int NameToLayer(std::string_view name);
    // Name of a layer number, empty when it has none.
    static std::string LayerToName(int layer);
    // True when layer is part of mask.
    static bool Contains(int mask, int layer) { return (Of(layer) & mask) != 0; }
};

}  // namespace th
