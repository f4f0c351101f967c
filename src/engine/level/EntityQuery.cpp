/*
 * Finds entities by exact path or by wildcard name. A leading '/' sends the text to the scene's
 * path lookup; other text is matched against the names from a full tree walk, and the
 * single-entity search builds on the same result list. Results are appended, so an output vector
 * keeps what it already held.
 */
#include "engine/level/EntityQuery.h"

#include "engine/core/Scene.h"

namespace th {

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    // Greedy matching with one backtrack point: enough for '*' wildcards.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts behind it:
            // "*ab" on "aab" fails at the second 'a', then succeeds from index 1.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void AllEntities(const Scene& scene, std::vector<Entity*>& out) {
    std::vector<Entity*> stack;
    // Pushed last to first, so that the first root is popped first.
    for (size_t i = scene.RootCount(); i-- > 0;) stack.push_back(scene.Root(i));
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        // Drops the whole subtree, as its children are not pushed.
        if (e->IsPendingDestroy()) continue;
        out.push_back(e);
        for (size_t i = e->ChildCount(); i-- > 0;) stack.push_back(e->Child(i));
    }
}

void FindEntities(const Scene& scene, std::string_view pathOrPattern, std::vector<Entity*>& out) {
    if (!pathOrPattern.empty() && pathOrPattern[0] == '/') {
        if (Entity* e = scene.FindByPath(pathOrPattern)) out.push_back(e);
        return;
    }
    std::vector<Entity*> all;
    AllEntities(scene, all);
    for (Entity* e : all)
        if (MatchesPattern(pathOrPattern, e->Name())) out.push_back(e);
}

Entity* FindEntity(const Scene& scene, std::string_view pathOrPattern) {
    std::vector<Entity*> found;
    FindEntities(scene, pathOrPattern, found);
    for (Entity* e : found)
        if (e->ActiveInHierarchy()) return e;
    return found.empty() ? nullptr : found.front();
}

}  // namespace th
