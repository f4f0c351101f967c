/*
 * Turns the text of a reference into a pointer to an entity or component, and such a pointer back
 * into text. ResolveReference splits the text at '#', picks the starting entity from how the path
 * begins, lets Walk follow the names, and offers the result to the reference through TrySet, so
 * the reference itself decides what it accepts. EntityReferenceText and ReferenceJson go the other
 * way, and error messages name entities in the same form.
 */
#include "engine/level/References.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Scene.h"
#include "engine/level/JsonValues.h"
#include "engine/level/TemplateLibrary.h"

namespace th {

namespace {

// The library's definition wins; one whose root is gone falls through to the scene's own template
// list.
Entity* FindTemplateRoot(std::string_view name, const RefLookup& lookup) {
    if (lookup.library)
        if (const TemplateLibrary::Definition* d = lookup.library->Find(name))
            if (Entity* root = d->root.Get()) return root;
    // Templates built in code have no definition; the roots of a load in progress are not templates.
    for (size_t i = 0; i < lookup.scene->TemplateCount(); ++i) {
        Entity* t = lookup.scene->Template(i);
        if (t->Name() != name || t->IsPendingDestroy()) continue;
        if (std::find(lookup.pendingRoots.begin(), lookup.pendingRoots.end(), t) != lookup.pendingRoots.end()) continue;
        return t;
    }
    return nullptr;
}

// Pending roots come first, so a level being loaded reaches its own entities even when the scene
// already holds a root of the same name.
Entity* FindRoot(std::string_view name, const RefLookup& lookup) {
    for (Entity* root : lookup.pendingRoots)
        if (root->Name() == name) return root;
    for (size_t i = 0; i < lookup.scene->RootCount(); ++i) {
        Entity* r = lookup.scene->Root(i);
        if (r->Name() == name && !r->IsPendingDestroy()) return r;
    }
    return nullptr;
}

// Among siblings sharing a name the first one not pending destruction wins, so a replacement is
// found while the old child is still listed.
Entity* FindLiveChild(const Entity& parent, std::string_view name) {
    for (size_t i = 0; i < parent.ChildCount(); ++i) {
        Entity* c = parent.Child(i);
        if (c->Name() == name && !c->IsPendingDestroy()) return c;
    }
    return nullptr;
}

std::string Quote(std::string_view s) {
    std::string quoted(1, '"');
    quoted += s;
    quoted += '"';
    return quoted;
}

// An entity as messages name it; the roots of a load in progress are level entities already.
std::string Describe(const Entity& entity, const RefLookup& lookup) {
    const Entity* root = &entity;
    while (root->Parent()) root = root->Parent();
    // A pending entity may not be live yet, and EntityReferenceText would then write it with '@'
    // as if it were a template.
    bool pending = std::find(lookup.pendingRoots.begin(), lookup.pendingRoots.end(), root) != lookup.pendingRoots.end();
    return Quote(pending ? entity.Path() : EntityReferenceText(entity));
}

// Walks the '/'-separated segments of path from start (null: the scene's roots).
Entity* Walk(Entity* start, std::string_view path, const RefLookup& lookup, std::string* problem) {
    Entity* at = start;
    size_t pos = 0;
    // For "Body/Head", pos goes 0, 5, 10 and the loop ends past size 9. The <= lets an empty path
    // through once, as a single empty segment.
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(pos, end - pos);
        pos = end + 1;
        if (segment.empty()) {
            // "Body/" ends here with Body as the result, while "Body//Head" fails because its
            // empty segment is not the last. With no entity reached yet, as for "/", it is an
            // error too.
            if (end == path.size() && at) break;  // a trailing '/'
            *problem = "empty name in the path " + Quote(path);
            return nullptr;
        }
        if (segment == ".") continue;
        if (segment == "..") {
            if (!at || !at->Parent()) {
                *problem = "the path " + Quote(path) + " goes above its root";
                return nullptr;
            }
            at = at->Parent();
            continue;
        }
        // Only the first name of a walk without a start is looked up among the roots.
        Entity* next = at ? FindLiveChild(*at, segment) : FindRoot(segment, lookup);
        if (!next) {
            *problem = at ? "no entity " + Quote(segment) + " under " + Describe(*at, lookup)
                          : "no entity " + Quote(std::string("/") + std::string(segment)) + " at the scene root";
            return nullptr;
        }
        at = next;
    }
    // Reached with a null entity only when there was no start and each segment was ".".
    if (!at) *problem = "the path " + Quote(path) + " names no entity";
    return at;
}

}  // namespace

bool ResolveReference(RefBase& ref, std::string_view text, Entity* owner, Entity* base, const RefLookup& lookup,
                      std::string* problem) {
    size_t hash = text.find('#');
    // For "../Door#Animator" hash is 7, path "../Door" and type "Animator". Without a '#', substr
    // up to npos takes the whole text.
    std::string_view path = text.substr(0, hash);
    std::string_view type = hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1);
    const bool wantsEntity = std::strcmp(ref.TargetTypeName(), "Entity") == 0;
    // An empty type alone cannot tell "Door#" from "Door", hence the test on hash.
    if (hash != std::string_view::npos && type.empty()) {
        *problem = "nothing follows '#' in " + Quote(text);
        return false;
    }
    if (wantsEntity && !type.empty()) {
        *problem = "this field holds an entity, not a component: remove \"#" + std::string(type) + "\" from " + Quote(text);
        return false;
    }

    Entity* target = nullptr;
    if (path.empty()) {
        if (!owner) {
            *problem = Quote(text) + " names no entity";
            return false;
        }
        target = owner;
    } else if (path[0] == '@') {
        size_t slash = path.find('/');
        // For "@Arrow/Tip" slash is 6, so the name is the 5 characters after '@' and Walk gets
        // "Tip".
        std::string_view name = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        Entity* root = FindTemplateRoot(name, lookup);
        if (!root) {
            *problem = "no template named " + Quote(name) +
                       (lookup.library ? DidYouMean(name, lookup.library->Names()) : std::string());
            return false;
        }
        target = slash == std::string_view::npos ? root : Walk(root, path.substr(slash + 1), lookup, problem);
    } else if (path[0] == '/') {
        target = Walk(nullptr, path.substr(1), lookup, problem);
    } else {
        target = Walk(base, path, lookup, problem);
    }
    // Walk has already written *problem.
    if (!target) return false;

    if (wantsEntity) {
        if (!ref.TrySet(target)) {
            *problem = "cannot point at the entity " + Describe(*target, lookup);
            return false;
        }
        return true;
    }
    // Without a type, components are tried in order until TrySet accepts one. With a type, names
    // must match exactly, and the first match decides: if TrySet refuses it, later components are
    // not tried.
    for (size_t i = 0; i < target->ComponentCount(); ++i) {
        Component* c = target->GetComponentAt(i);
        if (!type.empty() && type != c->TypeName()) continue;
        if (ref.TrySet(c)) return true;
        if (!type.empty()) {
            *problem = Quote(text) + " is of type " + c->TypeName() + ", not " + ref.TargetTypeName();
            return false;
        }
    }
    *problem = "the entity " + Describe(*target, lookup) + " has no " +
               (type.empty() ? std::string(ref.TargetTypeName()) : std::string(type)) + " component";
    return false;
}

std::string EntityReferenceText(const Entity& entity) {
    std::string path = entity.Path();
    if (entity.IsLive()) return path;
    // Replaces the leading '/' of the path, so "/Arrow/Tip" becomes "@Arrow/Tip".
    path[0] = '@';
    return path;
}

nlohmann::json ReferenceJson(const RefBase& ref) {
    Object* target = ref.GetObject();
    if (!target) return nullptr;
    if (auto* entity = dynamic_cast<Entity*>(target)) return EntityReferenceText(*entity);
    if (auto* component = dynamic_cast<Component*>(target))
        return EntityReferenceText(component->GetEntity()) + "#" + component->TypeName();
    return nullptr;
}

}  // namespace th
