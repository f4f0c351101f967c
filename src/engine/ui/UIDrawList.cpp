#include "engine/ui/UIDrawList.h"

#include <algorithm>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace th {

std::vector<UIDrawItem> CollectScreenUI(const Scene& scene) {
    std::vector<Graphic*> graphics;
    scene.FindComponents(graphics);
    std::vector<UIDrawItem> items;
    items.reserve(graphics.size());
    for (const Graphic* graphic : graphics) {
        if (!graphic->IsActiveAndEnabled()) continue;
        const Entity& entity = graphic->GetEntity();
        const Canvas* canvas = entity.GetComponentInParent<Canvas>();
        const RectTransform* rect = entity.GetComponent<RectTransform>();
        if (!canvas || !rect || !canvas->IsEnabled()) continue;
        items.push_back({graphic, rect->ScreenRect(), rect->ContentScale(), canvas->sortOrder});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const UIDrawItem& a, const UIDrawItem& b) { return a.sortOrder < b.sortOrder; });
    return items;
}

}  // namespace th
