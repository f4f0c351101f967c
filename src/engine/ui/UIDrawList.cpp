/*
 * Gathers the scene's graphics, drops those that cannot be drawn, numbers the rest in the order
 * found and sorts them by canvas; the by-value overload lends fresh vectors to the one that does
 * the work.
 */
#include "engine/ui/UIDrawList.h"

#include <algorithm>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace th {

std::vector<UIDrawItem> CollectScreenUI(const Scene& scene) {
    std::vector<UIDrawItem> items;
    std::vector<Graphic*> graphics;
    CollectScreenUI(scene, items, graphics);
    return items;
}

void CollectScreenUI(const Scene& scene, std::vector<UIDrawItem>& items, std::vector<Graphic*>& graphics) {
    graphics.clear();
    scene.FindComponents(graphics);
    items.clear();
    for (const Graphic* graphic : graphics) {
        if (!graphic->IsActiveAndEnabled()) continue;
        const Entity& entity = graphic->GetEntity();
        const Canvas* canvas = entity.GetComponentInParent<Canvas>();
        const RectTransform* rect = entity.GetComponent<RectTransform>();
        // The canvas's own enabled flag is checked apart from the graphic's, so disabling a canvas
        // drops its graphics from the list.
        if (!canvas || !rect || !canvas->IsEnabled()) continue;
        items.push_back({graphic, rect->ScreenRect(), rect->ContentScale(), canvas->sortOrder});
    }
    // Canvases by sortOrder, ties in scene order: their places break them, as std::stable_sort
    // would allocate a buffer.
    for (size_t i = 0; i < items.size(); ++i) items[i].sequence = static_cast<int>(i);
    // Sequences are unique, so the unstable sort has one possible result: sortOrders 1, 0, 1 with
    // sequences 0, 1, 2 come out as sequences 1, 0, 2.
    std::sort(items.begin(), items.end(), [](const UIDrawItem& a, const UIDrawItem& b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.sequence < b.sequence;
    });
}

}  // namespace th
