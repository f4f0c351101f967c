/*
 * Builds levels and templates from JSON in stages and undoes its own additions when a stage fails.
 * A Loader collects the template files, builds the template roots, then the level's entities, and
 * in Finish applies overrides, resolves references and checks the result. Plain fields are written
 * while building, but references are parked per component because their targets may not exist yet.
 * The failing stage leaves its message in error and ends the chain, after which Rollback runs.
 * SetFields and CheckFields use the same FieldReader with other sinks, one resolving references at
 * once and one dropping them.
 */
#include "engine/level/LevelLoader.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/level/EntityQuery.h"
#include "engine/level/FieldReader.h"
#include "engine/level/JsonValues.h"
#include "engine/level/References.h"
#include "engine/level/TemplateLibrary.h"

namespace th {

namespace {

// A root has depth 0, so an entity at depth 64 is still built and one at 65 is refused. This also
// bounds the recursion between BuildEntity and BuildChildren.
constexpr int kMaxEntityDepth = 64;
// An instance written in a level is met at instance depth 0 and its template is built at depth 1,
// so 16 nested instances pass and the 17th is refused.
constexpr int kMaxInstanceDepth = 16;

const std::vector<std::string> kFileKeys = {"templates", "entities"};
const std::vector<std::string> kEntityKeys = {"name", "layer", "active", "position", "rotation", "scale",
                                              "components", "children"};
// Holds all of kEntityKeys plus "template" and "overrides". A new key meant for every entity has
// to go into both lists, or CheckKeys refuses it on instances.
const std::vector<std::string> kInstanceKeys = {"template", "name", "layer", "active", "position", "rotation",
                                                "scale", "components", "children", "overrides"};

using PendingRefs = std::map<std::string, RefRequest, std::less<>>;

// Drops the pending reference at path and those below it. Keys sharing the prefix are neighbours
// in the sorted map, so the loop starts at lower_bound and ends at the first key without the
// prefix.
void ErasePath(PendingRefs& refs, std::string_view path) {
    for (auto it = refs.lower_bound(path); it != refs.end() && it->first.starts_with(path);) {
        char next = it->first.size() == path.size() ? '\0' : it->first[path.size()];
        // The character after the prefix separates children from mere namesakes: for "slot", the
        // keys "slot", "slot.item" and "slot[2]" go, while "slotCount" stays. A namesake is
        // stepped over and does not end the loop, since "slotCount" sorts after "slot[2]" but
        // "slotA" sorts before it.
        if (next == '\0' || next == '.' || next == '[')
            it = refs.erase(it);
        else
            ++it;
    }
}

// Keeps the references of one component until every entity of the load exists.
class PendingSink final : public RefSink {
public:
    explicit PendingSink(PendingRefs& refs) : refs_(refs) {}
    bool OnRef(RefBase&, RefRequest request, std::string*) override {
        // Copied out before the request is moved from. The field path is the key, so a later write
        // to the same field, such as an instance changing its template, replaces the earlier
        // reference.
        std::string key = request.place.field;
        refs_[key] = std::move(request);
        return true;
    }
    void OnCleared(std::string_view path) override { ErasePath(refs_, path); }

private:
    PendingRefs& refs_;
};

// Resolves references at once (writes into a running scene).
class ImmediateSink final : public RefSink {
public:
    // Keeps only a reference to the lookup, which must outlive the sink.
    explicit ImmediateSink(const RefLookup& lookup) : lookup_(lookup) {}
    bool OnRef(RefBase& ref, RefRequest request, std::string* error) override {
        std::string problem;
        if (ResolveReference(ref, request.text, request.owner, request.base, lookup_, &problem)) return true;
        *error = request.place.Message(problem);
        return false;
    }
    void OnCleared(std::string_view) override {}

private:
    const RefLookup& lookup_;
};

// Checks what a read would write without keeping references (overrides with no target).
class DiscardSink final : public RefSink {
public:
    bool OnRef(RefBase&, RefRequest, std::string*) override { return true; }
    void OnCleared(std::string_view) override {}
};

// Walks a component's fields with the paths FieldReader gives them, resolving the pending ones.
class ResolveVisitor final : public RefVisitor {
public:
    // Holds references to the pending map and the lookup, so both must outlive the walk. After the
    // first error the remaining callbacks return at once, and Error() keeps that first message.
    ResolveVisitor(const PendingRefs& refs, const RefLookup& lookup) : refs_(refs), lookup_(lookup) {}
    const std::string& Error() const { return error_; }

    void Field(const char* name, RefBase& ref) override {
        if (!error_.empty()) return;
        size_t length = Push(name);
        // The path built here must match the one FieldReader put in place.field, or the reference
        // is not found. A field without an entry had no reference pending and keeps its value.
        auto it = refs_.find(path_);
        if (it != refs_.end()) {
            std::string problem;
            const RefRequest& r = it->second;
            if (!ResolveReference(ref, r.text, r.owner, r.base, lookup_, &problem)) error_ = r.place.Message(problem);
        }
        path_.resize(length);
    }
    void Struct(const char* name, StructAccess& record) override {
        if (!error_.empty()) return;
        size_t length = Push(name);
        record.Visit(*this);
        path_.resize(length);
    }
    void List(const char* name, ListAccess& list) override {
        if (!error_.empty()) return;
        size_t length = Push(name);
        for (size_t i = 0; i < list.Size() && error_.empty(); ++i) {
            // Set again for each element, because a list nested inside the previous element has
            // changed index_ by now. Push reads it when the element arrives without a name.
            index_ = i;
            list.VisitElement(i, *this);
        }
        path_.resize(length);
    }

private:
    // Appends one step to path_ and returns the old length, to which the caller cuts the path back
    // afterwards. Pushing "slots", then element 2 without a name, then "target" gives
    // "slots[2].target"; the first name gets no leading dot.
    size_t Push(const char* name) {
        size_t length = path_.size();
        if (name) {
            if (!path_.empty()) path_ += '.';
            path_ += name;
        } else {
            path_ += "[" + std::to_string(index_) + "]";
        }
        return length;
    }

    const PendingRefs& refs_;
    const RefLookup& lookup_;
    std::string path_;
    size_t index_ = 0;
    std::string error_;
};

// Gathers the names of a component's own fields. Struct and List add their name without visiting
// what is inside, so nested fields do not appear, and nameless entries are skipped.
class NameCollector final : public FieldVisitor {
public:
    std::vector<std::string> names;
    void Add(const char* name) {
        if (name) names.emplace_back(name);
    }
    void Field(const char* n, bool&) override { Add(n); }
    void Field(const char* n, int&) override { Add(n); }
    void Field(const char* n, float&) override { Add(n); }
    void Field(const char* n, std::string&) override { Add(n); }
    void Field(const char* n, glm::vec2&) override { Add(n); }
    void Field(const char* n, glm::vec3&) override { Add(n); }
    void Field(const char* n, glm::vec4&) override { Add(n); }
    void Field(const char* n, glm::quat&) override { Add(n); }
    void Field(const char* n, RefBase&) override { Add(n); }
    void Enum(const char* n, int&, std::span<const char* const>) override { Add(n); }
    void Struct(const char* n, StructAccess&) override { Add(n); }
    void List(const char* n, ListAccess&) override { Add(n); }
};

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Returns an empty string for a usable name, else the reason against it. FindInside splits paths
// at '/' and skips ".", so an entity named that way could not be reached by an override path.
std::string NameProblem(const std::string& name) {
    if (name.empty()) return "an entity name must not be empty";
    if (name.find_first_of("/#") != std::string::npos) return "the entity name " + Quote(name) + " must not hold '/' or '#'";
    if (name[0] == '@') return "the entity name " + Quote(name) + " must not start with '@'";
    if (name == "." || name == "..") return "\".\" and \"..\" are not entity names";
    return {};
}

// Takes the pointer by value, so the caller's copy stays as it is and can be extended again for
// the next key.
std::string WithPointer(std::string pointer, std::string_view token) {
    AppendPointer(pointer, token);
    return pointer;
}
std::string WithPointer(std::string pointer, size_t index) {
    AppendPointer(pointer, index);
    return pointer;
}

// Everything about building one load: templates, level entities, references, validation.
class Loader {
public:
    // The library is a system of the scene and not of the loader, so templates read by one load
    // stay known to later ones. The options are held by reference and must outlive the loader.
    Loader(Scene& scene, const LoadOptions& options)
        : scene_(scene), options_(options), library_(scene.GetSystem<TemplateLibrary>()) {}

    // Message of the step that failed; the load functions hand it to their caller after the
    // rollback.
    std::string error;

    void SetTemplatesDir(std::filesystem::path dir) { templatesDir_ = std::move(dir); }

    // Reads the template files a source lists under "templates", and those they list in turn.
    bool CollectListed(const std::shared_ptr<const JsonSource>& listing) {
        // Files still to be read, each with the place that listed it. Working through a queue
        // instead of recursing keeps long chains of files that list one another off the call
        // stack.
        std::deque<std::pair<std::string, std::function<std::string()>>> queue;
        auto enqueue = [&](const std::shared_ptr<const JsonSource>& source) -> bool {
            auto it = source->doc.find("templates");
            if (it == source->doc.end()) return true;
            if (!it->is_array()) {
                error = source->Where("/templates") + ": \"templates\" lists template files, " + DescribeJson(*it);
                return false;
            }
            for (size_t i = 0; i < it->size(); ++i) {
                const nlohmann::json& entry = (*it)[i];
                std::string pointer = WithPointer("/templates", i);
                if (!entry.is_string() || entry.get_ref<const std::string&>().empty()) {
                    error = source->Where(pointer) + ": expected the name of a template file, " + DescribeJson(entry);
                    return false;
                }
                // Names are taken relative to the templates directory, also when the listing file
                // is itself a template file. Normalizing makes "a/../b.json" and "b.json" the same
                // key for HasFile.
                std::string path = (templatesDir_ / entry.get<std::string>()).lexically_normal().string();
                std::string where = source->Where(pointer);
                // Remembers the listing entry, so that a file that cannot be read is reported
                // where its name was written.
                queue.emplace_back(path, [where] { return where; });
            }
            return true;
        };
        if (!enqueue(listing)) return false;
        while (!queue.empty()) {
            // Copies the entry, because pop_front destroys the original.
            auto [path, where] = queue.front();
            queue.pop_front();
            // Skips files known from this load or an earlier one, which also ends the loop when
            // two files list each other.
            if (library_.HasFile(path)) continue;
            std::string readError;
            std::shared_ptr<const JsonSource> source = ReadJsonSource(path, &readError);
            if (!source) {
                error = where() + ": the template file cannot be loaded: " + readError;
                return false;
            }
            // The file is registered before its own list is queued, so a file that lists itself is
            // found by HasFile and not read again.
            if (!AddTemplateFile(path, source) || !enqueue(source)) return false;
        }
        return true;
    }

    // Reads template files given by path, with the files they list.
    bool CollectFiles(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            // The normalized form serves only as the library key; the file is opened by the path
            // as given. Unlike listed names, these paths are not placed under the templates
            // directory.
            std::string normal = std::filesystem::path(path).lexically_normal().string();
            if (library_.HasFile(normal)) continue;
            std::shared_ptr<const JsonSource> source = ReadJsonSource(path, &error);
            if (!source) return false;
            if (!AddTemplateFile(normal, source) || !CollectListed(source)) return false;
        }
        return true;
    }

    // Builds the template roots of every template file read by this load.
    bool BuildTemplates() {
        // Runs once all files are collected, so a template may use another that is defined later
        // or in a different file. Only definitions new to this load are built; older ones are left
        // alone.
        for (const std::string& name : newDefinitions_) {
            TemplateLibrary::Definition* def = library_.Find(name);
            // The template counts as being built while its own entity is read, so an instance of
            // itself anywhere inside is caught as a cycle.
            stack_.push_back(name);
            Entity* root = BuildEntity(*def->entity, {def->file, nullptr, 0}, def->pointer, nullptr, 0, nullptr, true);
            stack_.pop_back();
            if (!root) return false;
            def->root = root;
        }
        return true;
    }

    bool BuildLevel(const std::shared_ptr<const JsonSource>& level) {
        // Makes CheckRequirements do its work; a load of templates alone leaves this false.
        isLevel_ = true;
        auto it = level->doc.find("entities");
        if (it == level->doc.end()) {
            error = level->path + ": a level lists its entities under \"entities\"";
            return false;
        }
        if (!it->is_array()) {
            error = level->Where("/entities") + ": \"entities\" must be an array of entities, " + DescribeJson(*it);
            return false;
        }
        for (size_t i = 0; i < it->size(); ++i) {
            // The null base makes the scene root the base for references, and depth starts at 0.
            // The root stays outside the scene's live roots until Finish adopts it.
            Entity* root = BuildEntity((*it)[i], {level, nullptr, 0}, WithPointer("/entities", i), nullptr, 0, nullptr, false);
            if (!root) return false;
            levelRoots_.push_back(root);
        }
        return true;
    }

    // Overrides, references, validation, then the level goes live.
    bool Finish() {
        // The order matters: overrides can replace pending references, so they come before
        // resolving, and the two checks must see the final values. Roots are adopted only after
        // all four steps pass, so a refused level never goes live.
        if (!ApplyOverrides() || !ResolveAll() || !CheckRequirements() || !ValidateAll()) return false;
        for (Entity* root : levelRoots_) scene_.AdoptAsRoot(root);
        return true;
    }

    // Undoes what this load added and leaves earlier templates in place. createdRoots_ holds
    // template roots and level roots alike, so destroying those covers both, including trees that
    // were only half built.
    void Rollback() {
        for (Entity* root : createdRoots_) scene_.Destroy(root);
        for (const std::string& name : newDefinitions_) library_.Remove(name);
        for (const std::string& path : newFiles_) library_.RemoveFile(path);
        createdRoots_.clear();
        levelRoots_.clear();
    }

    static bool CheckFileShape(const JsonSource& source, std::string* error) {
        if (!source.doc.is_object()) {
            *error = source.path + ": expected an object {\"templates\": [...], \"entities\": [...]}, " +
                     DescribeJson(source.doc);
            return false;
        }
        for (auto it = source.doc.begin(); it != source.doc.end(); ++it)
            if (std::find(kFileKeys.begin(), kFileKeys.end(), it.key()) == kFileKeys.end()) {
                *error = source.Where(WithPointer("", it.key())) + ": unknown key " + Quote(it.key()) +
                         DidYouMean(it.key(), kFileKeys) + "; a file holds \"templates\" and \"entities\"";
                return false;
            }
        return true;
    }

private:
    // What holds for a stretch of JSON while it is being built. The file changes when the build
    // enters a template's definition and is the outer one again for what the instance itself says.
    struct Context {
        std::shared_ptr<const JsonSource> file;
        Entity* base;  // root of the enclosing template or instance; null: the scene root
        int instanceDepth;
    };

    bool AddTemplateFile(const std::string& path, const std::shared_ptr<const JsonSource>& source) {
        if (!CheckFileShape(*source, &error)) return false;
        library_.AddFile(path, source);
        // Noted before the entities are checked, so Rollback also forgets a file whose contents
        // turn out to be bad.
        newFiles_.push_back(path);
        auto it = source->doc.find("entities");
        if (it == source->doc.end()) return true;
        if (!it->is_array()) {
            error = source->Where("/entities") + ": \"entities\" must be an array of templates, " + DescribeJson(*it);
            return false;
        }
        for (size_t i = 0; i < it->size(); ++i) {
            const nlohmann::json& entity = (*it)[i];
            std::string pointer = WithPointer("/entities", i);
            std::string name;
            auto n = entity.is_object() ? entity.find("name") : entity.end();
            // A template that is itself an instance may leave out its name and then goes by the
            // name of the template it uses, the same default BuildInstance applies.
            if (entity.is_object() && n == entity.end() && entity.contains("template") && entity["template"].is_string())
                name = entity["template"].get<std::string>();
            else if (entity.is_object() && n != entity.end() && n->is_string())
                name = n->get<std::string>();
            if (name.empty() || !NameProblem(name).empty()) {
                error = source->Where(pointer) + ": a template needs a valid \"name\"" +
                        (name.empty() ? std::string() : ": " + NameProblem(name));
                return false;
            }
            // Names are unique across the whole library, so this also finds a clash with a
            // template from an earlier load.
            if (const TemplateLibrary::Definition* other = library_.Find(name)) {
                error = source->Where(pointer) + ": the template " + Quote(name) + " is already defined in " +
                        other->file->Where(other->pointer);
                return false;
            }
            // The definition points into the parsed document, and holding source beside the
            // pointer keeps that document alive. The root stays null until BuildTemplates fills it
            // in.
            library_.Add(name, {source, pointer, &entity, nullptr});
            newDefinitions_.push_back(name);
        }
        return true;
    }

    bool Fail(const DataPlace& place, std::string_view problem) {
        error = place.Message(problem);
        return false;
    }

    // Takes place by value because it extends the pointer to the offending key before reporting.
    // Callers run this before acting on the object, so a mistyped key stops the build instead of
    // being ignored.
    bool CheckKeys(const nlohmann::json& j, const std::vector<std::string>& allowed, DataPlace place,
                   const char* what) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (std::find(allowed.begin(), allowed.end(), it.key()) != allowed.end()) continue;
            std::string hint = DidYouMean(it.key(), allowed);
            // "template" can only get here from an override: BuildEntity sends an object with that
            // key to BuildInstance before it checks the keys.
            if (hint.empty() && (it.key() == "overrides" || it.key() == "template"))
                hint = "; only an instance of a template, {\"template\": \"Name\", ...}, has \"overrides\"";
            place.pointer = WithPointer(place.pointer, it.key());
            return Fail(place, "unknown key " + Quote(it.key()) + " in " + what + hint);
        }
        return true;
    }

    // Builds one entity with everything below it and returns null after a failure, with the
    // message in error. A nameOverride is the name an instance chose and replaces the one in the
    // definition. With baseIsSelf the new entity becomes the base for references within it, as the
    // root of a template does.
    Entity* BuildEntity(const nlohmann::json& j, const Context& ctx, const std::string& pointer, Entity* parent,
                        int depth, const std::string* nameOverride, bool baseIsSelf) {
        DataPlace place{ctx.file, {}, pointer, parent ? parent->Path() : std::string(), {}, {}};
        if (depth > kMaxEntityDepth) {
            Fail(place, "entities are nested more than " + std::to_string(kMaxEntityDepth) + " deep");
            return nullptr;
        }
        if (!j.is_object()) {
            Fail(place, "expected an entity {\"name\": ...}, " + DescribeJson(j));
            return nullptr;
        }
        // Has to come before the key check, because kEntityKeys does not allow "template".
        if (j.contains("template")) return BuildInstance(j, ctx, pointer, parent, depth, nameOverride);
        if (!CheckKeys(j, kEntityKeys, place, "an entity")) return nullptr;

        std::string name;
        if (nameOverride) {
            name = *nameOverride;
        } else {
            auto n = j.find("name");
            if (n == j.end()) {
                Fail(place, "an entity needs a \"name\"");
                return nullptr;
            }
            DataPlace at = place;
            at.pointer = WithPointer(pointer, "name");
            std::string problem = ReadJson(*n, name);
            if (problem.empty()) problem = NameProblem(name);
            if (!problem.empty()) {
                Fail(at, "name: " + problem);
                return nullptr;
            }
        }
        Entity* e = scene_.CreateTemplateEntity(name, parent);
        // Recorded as soon as it exists, before any later step can fail, so Rollback can find it.
        // Entities with a parent are not listed, since they belong to a recorded root.
        if (!parent) createdRoots_.push_back(e);
        place.entity = e->Path();
        Context own{ctx.file, baseIsSelf ? e : ctx.base, ctx.instanceDepth};
        if (!ApplyPlacement(*e, j, place)) return nullptr;
        if (auto c = j.find("components"); c != j.end())
            if (!AddComponents(*e, *c, own, WithPointer(pointer, "components"), false)) return nullptr;
        if (auto c = j.find("children"); c != j.end())
            if (!BuildChildren(*e, *c, own, WithPointer(pointer, "children"), depth)) return nullptr;
        return e;
    }

    // Builds a copy of the template from its JSON, not from the built root, then applies what the
    // instance says on top: placement, components, children and last the overrides. Each layer can
    // therefore change what the one before it wrote.
    Entity* BuildInstance(const nlohmann::json& j, const Context& ctx, const std::string& pointer, Entity* parent,
                          int depth, const std::string* nameOverride) {
        DataPlace place{ctx.file, {}, pointer, parent ? parent->Path() : std::string(), {}, {}};
        if (!CheckKeys(j, kInstanceKeys, place, "an instance of a template")) return nullptr;
        const nlohmann::json& t = j["template"];
        DataPlace at = place;
        at.pointer = WithPointer(pointer, "template");
        if (!t.is_string()) {
            Fail(at, "\"template\" names a template, " + DescribeJson(t));
            return nullptr;
        }
        const std::string& templateName = t.get_ref<const std::string&>();
        const TemplateLibrary::Definition* def = library_.Find(templateName);
        if (!def) {
            Fail(at, "no template named " + Quote(templateName) + DidYouMean(templateName, library_.Names()) +
                         " among the template files listed under \"templates\"");
            return nullptr;
        }
        // Only templates on the current path count, so two instances of one template side by side
        // are fine while A holding B holding A is refused, with the chain "A > B > A" in the
        // message.
        bool cycle = std::find(stack_.begin(), stack_.end(), templateName) != stack_.end();
        if (cycle || ctx.instanceDepth >= kMaxInstanceDepth) {
            std::string chain;
            for (const std::string& s : stack_) chain += s + " > ";
            chain += templateName;
            if (cycle)
                Fail(at, "the template " + Quote(templateName) + " contains an instance of itself (" + chain + ")");
            else
                Fail(at, "instances of templates are nested more than " + std::to_string(kMaxInstanceDepth) +
                             " deep (" + chain + ")");
            return nullptr;
        }
        // Without a "name" the instance is called after its template.
        std::string name = templateName;
        if (nameOverride) {
            name = *nameOverride;
        } else if (auto n = j.find("name"); n != j.end()) {
            DataPlace np = place;
            np.pointer = WithPointer(pointer, "name");
            std::string problem = ReadJson(*n, name);
            if (problem.empty()) problem = NameProblem(name);
            if (!problem.empty()) {
                Fail(np, "name: " + problem);
                return nullptr;
            }
        }
        stack_.push_back(templateName);
        // Enters the definition with that template's own file and pointer, so errors inside it
        // point there. The depth is passed on unchanged because the template's root takes the
        // instance's place in the tree.
        Entity* root = BuildEntity(*def->entity, {def->file, nullptr, ctx.instanceDepth + 1}, def->pointer, parent,
                                   depth, &name, true);
        // Popped before the instance's own children are built, so an instance may be given another
        // instance of the same template as an added child.
        stack_.pop_back();
        if (!root) return nullptr;

        // What the instance itself says, written in its own file, relative to its root.
        Context own{ctx.file, root, ctx.instanceDepth};
        // The path is known only now that the root exists; until here messages name the parent.
        place.entity = root->Path();
        if (!ApplyPlacement(*root, j, place)) return nullptr;
        if (auto c = j.find("components"); c != j.end())
            if (!AddComponents(*root, *c, own, WithPointer(pointer, "components"), true)) return nullptr;
        if (auto c = j.find("children"); c != j.end())
            if (!BuildChildren(*root, *c, own, WithPointer(pointer, "children"), depth)) return nullptr;
        // Comes after the children, so an override can also reach entities the instance has just
        // added. Each path is looked up when its turn comes and has to match the names as earlier
        // overrides left them.
        if (auto o = j.find("overrides"); o != j.end()) {
            DataPlace op = place;
            op.pointer = WithPointer(pointer, "overrides");
            if (!o->is_object()) {
                Fail(op, "\"overrides\" maps paths inside the instance to changes, " + DescribeJson(*o));
                return nullptr;
            }
            for (auto it = o->begin(); it != o->end(); ++it) {
                DataPlace ep = op;
                ep.pointer = WithPointer(op.pointer, it.key());
                Entity* target = FindInside(*root, it.key());
                if (!target) {
                    Fail(ep, "overrides: no entity " + Quote(it.key()) + " inside the instance");
                    return nullptr;
                }
                if (!ApplyOverride(*target, it.value(), own, ep.pointer, depth)) return nullptr;
            }
        }
        return root;
    }

    // Follows a path of child names downwards from root. Empty and "." segments are skipped, so
    // "", "." and "./" all mean the root itself and "Arm//Hand" equals "Arm/Hand". Returns null as
    // soon as a child is missing.
    static Entity* FindInside(Entity& root, std::string_view path) {
        Entity* at = &root;
        size_t pos = 0;
        while (at && pos <= path.size()) {
            size_t end = path.find('/', pos);
            if (end == std::string_view::npos) end = path.size();
            std::string_view segment = path.substr(pos, end - pos);
            pos = end + 1;
            if (segment.empty() || segment == ".") continue;
            at = at->FindChild(segment);
        }
        return at;
    }

    // Applies changes to an entity that already exists, with the same keys and helpers as a new
    // one. Keys that are absent leave the template's values alone, and components are merged
    // instead of added.
    bool ApplyOverride(Entity& e, const nlohmann::json& j, const Context& ctx, const std::string& pointer, int depth) {
        DataPlace place{ctx.file, {}, pointer, e.Path(), {}, {}};
        if (!j.is_object()) return Fail(place, "expected an object of changes, " + DescribeJson(j));
        if (!CheckKeys(j, kEntityKeys, place, "an override")) return false;
        if (auto n = j.find("name"); n != j.end()) {
            DataPlace np = place;
            np.pointer = WithPointer(pointer, "name");
            std::string name;
            std::string problem = ReadJson(*n, name);
            if (problem.empty()) problem = NameProblem(name);
            if (!problem.empty()) return Fail(np, "name: " + problem);
            // The rename comes first, and the path is taken again, so that later messages about
            // this override carry the new name.
            e.SetName(name);
            place.entity = e.Path();
        }
        if (!ApplyPlacement(e, j, place)) return false;
        if (auto c = j.find("components"); c != j.end())
            if (!AddComponents(e, *c, ctx, WithPointer(pointer, "components"), true)) return false;
        if (auto c = j.find("children"); c != j.end())
            if (!BuildChildren(e, *c, ctx, WithPointer(pointer, "children"), depth)) return false;
        return true;
    }

    // Returns true only when the key is there and value was read. False covers both a missing key
    // and a bad value; failedProperty_ tells the two apart.
    template <class T>
    bool ReadProperty(const nlohmann::json& j, const char* key, T& value, const DataPlace& place) {
        auto it = j.find(key);
        if (it == j.end()) return false;
        DataPlace at = place;
        at.pointer = WithPointer(place.pointer, key);
        at.field = key;
        std::string problem = ReadJson(*it, value);
        if (!problem.empty()) {
            Fail(at, problem);
            failedProperty_ = true;
            return false;
        }
        return true;
    }

    bool ApplyPlacement(Entity& e, const nlohmann::json& j, const DataPlace& place) {
        // Cleared for each entity, because ReadProperty only ever sets it. The return value at the
        // end depends on it.
        failedProperty_ = false;
        int layer = 0;
        if (ReadProperty(j, "layer", layer, place)) {
            // ReadJson has only checked that this is an int, so the range is tested here, before
            // the entity is changed.
            if (layer < 0 || layer > 31) {
                DataPlace at = place;
                at.pointer = WithPointer(place.pointer, "layer");
                at.field = "layer";
                return Fail(at, "a layer is a whole number from 0 to 31, got " + std::to_string(layer));
            }
            e.SetLayer(layer);
        }
        bool active = true;
        if (ReadProperty(j, "active", active, place)) e.SetActive(active);
        glm::vec3 position;
        if (ReadProperty(j, "position", position, place)) e.SetLocalPosition(position);
        glm::quat rotation;
        if (ReadProperty(j, "rotation", rotation, place)) e.SetLocalRotation(rotation);
        // A single number scales all axes alike: 2 becomes (2, 2, 2). Anything else is read as
        // three numbers, so a wrong type gets the message for a vector.
        if (auto s = j.find("scale"); s != j.end() && s->is_number()) {
            float uniform = 1;
            if (ReadProperty(j, "scale", uniform, place)) e.SetLocalScale(glm::vec3(uniform));
        } else {
            glm::vec3 scale;
            if (ReadProperty(j, "scale", scale, place)) e.SetLocalScale(scale);
        }
        return !failedProperty_;
    }

    bool BuildChildren(Entity& parent, const nlohmann::json& children, const Context& ctx, const std::string& pointer,
                       int depth) {
        DataPlace place{ctx.file, {}, pointer, parent.Path(), {}, {}};
        if (!children.is_array()) return Fail(place, "\"children\" must be an array of entities, " + DescribeJson(children));
        // Children keep the base of the context they are given, so references deep inside a
        // template still start from that template's root.
        for (size_t i = 0; i < children.size(); ++i)
            if (!BuildEntity(children[i], ctx, WithPointer(pointer, i), &parent, depth + 1, nullptr, false)) return false;
        return true;
    }

    // Adds the components of a list; with merge, the n-th entry of a type writes into the n-th
    // component of that type the entity already has (an instance's or override's changes).
    bool AddComponents(Entity& e, const nlohmann::json& list, const Context& ctx, const std::string& pointer, bool merge) {
        DataPlace place{ctx.file, {}, pointer, e.Path(), {}, {}};
        if (!list.is_array()) return Fail(place, "\"components\" must be an array of components, " + DescribeJson(list));
        // Number of entries met so far for each type in this list.
        std::map<std::string, int, std::less<>> seen;
        for (size_t i = 0; i < list.size(); ++i) {
            const nlohmann::json& c = list[i];
            DataPlace at = place;
            at.pointer = WithPointer(pointer, i);
            if (!c.is_object()) return Fail(at, "expected a component {\"type\": ...}, " + DescribeJson(c));
            auto t = c.find("type");
            if (t == c.end() || !t->is_string())
                return Fail(at, "a component needs a \"type\" naming its component type" +
                                    (t == c.end() ? std::string() : ", " + DescribeJson(*t)));
            const std::string& type = t->get_ref<const std::string&>();
            Component* component = nullptr;
            if (merge) {
                // The count goes down only at components of the right type, since && stops before
                // wanted-- for the others. With two entries of one type, the first has wanted 0
                // and takes the first such component; the second has wanted 1, passes that one and
                // takes the next. If there are too few, component stays null and a new one is
                // added.
                int wanted = seen[type]++;
                for (size_t k = 0; k < e.ComponentCount() && !component; ++k)
                    if (type == e.GetComponentAt(k)->TypeName() && wanted-- == 0) component = e.GetComponentAt(k);
            }
            if (!component) {
                std::unique_ptr<Component> created = ComponentRegistry::Get().Create(type);
                if (!created) {
                    DataPlace tp = at;
                    tp.pointer = WithPointer(at.pointer, "type");
                    return Fail(tp, "unknown component type " + Quote(type) + DidYouMean(type, ComponentRegistry::Get().Names()));
                }
                component = e.AddComponent(std::move(created));
                // Only new components are listed. A merged one is already there from the
                // template's build and must not be resolved and validated twice.
                order_.push_back(component);
            }
            at.component = type;
            // A merge overwrites the earlier origin, so a validation message later points to the
            // last entry that wrote to the component.
            origins_[component] = at;
            // A merged component goes on with the map its template filled, which is how an
            // instance replaces or clears single references and keeps the rest.
            PendingSink sink(pending_[component]);
            FieldReader reader(at, &e, ctx.base, sink);
            if (!reader.Read(*component, c, &error)) return false;
        }
        return true;
    }

    // Writes the load options' fields into every component of the given type that this load
    // created, those in template roots included. Components already in the scene are not touched.
    bool ApplyOverrides() {
        for (auto& [type, fields] : options_.overrides) {
            DataPlace place{nullptr, "override", {}, {}, type, {}};
            // Checked up front, because a mistyped type would otherwise look the same as one the
            // level does not happen to use.
            if (!ComponentRegistry::Get().Contains(type))
                return Fail(place, "no such component type" + DidYouMean(type, ComponentRegistry::Get().Names()));
            bool found = false;
            for (Component* c : order_) {
                if (type != c->TypeName()) continue;
                found = true;
                place.entity = c->GetEntity().Path();
                PendingSink sink(pending_[c]);
                // There is no enclosing template here, so the base is null. References join the
                // component's pending map and are resolved along with the others in ResolveAll.
                FieldReader reader(place, &c->GetEntity(), nullptr, sink);
                if (!reader.Read(*c, fields, &error, {})) return false;
            }
            if (!found) {
                // Still check the names and values, so that a mistyped override is never silent.
                std::unique_ptr<Component> scratch = ComponentRegistry::Get().Create(type);
                DiscardSink sink;
                FieldReader reader(place, nullptr, nullptr, sink);
                if (!reader.Read(*scratch, fields, &error, {})) return false;
                Log::Warning("the level has no " + type + " component; its overrides change nothing");
            }
        }
        return true;
    }

    bool ResolveAll() {
        // The level's roots are passed separately because Finish adopts them into the scene only
        // later, yet references must already reach them.
        RefLookup lookup{&scene_, &library_, levelRoots_};
        for (Component* c : order_) {
            auto it = pending_.find(c);
            // AddComponents makes a map entry for every component, so an empty one is common and
            // saves the walk over the fields.
            if (it == pending_.end() || it->second.empty()) continue;
            ResolveVisitor visitor(it->second, lookup);
            c->Visit(visitor);
            if (!visitor.Error().empty()) {
                error = visitor.Error();
                return false;
            }
        }
        return true;
    }

    // A level whose components need a manager it lacks (a resource node without the tuning
    // record...) would fail at its first frame; refuse it here. Templates listed by the level
    // count as used: the game clones them at run time.
    bool CheckRequirements() {
        if (!isLevel_) return true;
        // Component types that can meet a requirement: those in the scene, plus those under the
        // level roots of this load, which are not adopted yet.
        std::set<std::string, std::less<>> present;
        std::vector<Entity*> live;
        AllEntities(scene_, live);
        for (Entity* e : live)
            for (size_t i = 0; i < e->ComponentCount(); ++i) present.insert(e->GetComponentAt(i)->TypeName());
        std::set<const Entity*> roots(levelRoots_.begin(), levelRoots_.end());
        for (Component* c : order_) {
            const Entity* root = &c->GetEntity();
            while (root->Parent()) root = root->Parent();
            // A component in a template root does not count as present, but the loop below still
            // checks what it needs. A manager that exists only in a template therefore does not
            // satisfy the level.
            if (roots.count(root)) present.insert(c->TypeName());
        }
        for (Component* c : order_)
            for (const std::string& needed : ComponentRegistry::Get().Requirements(c->TypeName())) {
                if (present.count(needed)) continue;
                DataPlace place = origins_[c];
                // Taken afresh, because an override may have renamed the entity or one of its
                // parents since the origin was stored.
                place.entity = c->GetEntity().Path();
                return Fail(place, "the level has no " + needed + " component, which " + c->TypeName() +
                                       " needs; add one to the level's entities");
            }
        return true;
    }

    // Asks each component to judge its own data, once references are resolved and overrides
    // applied. The first refusal ends the load, and a component that gives no reason gets a
    // general message.
    bool ValidateAll() {
        for (Component* c : order_) {
            std::string problem;
            if (c->Validate(&problem)) continue;
            DataPlace place = origins_[c];
            place.entity = c->GetEntity().Path();
            return Fail(place, problem.empty() ? "the data is not valid" : problem);
        }
        return true;
    }

    Scene& scene_;
    const LoadOptions& options_;
    TemplateLibrary& library_;
    std::filesystem::path templatesDir_;
    // Template names in the order they were read. BuildTemplates goes through them, and Rollback
    // removes them from the library.
    std::vector<std::string> newDefinitions_;
    std::vector<std::string> newFiles_;
    // Every root made by this load, for templates and levels alike; Rollback destroys them.
    std::vector<Entity*> createdRoots_;
    // Finished roots of the level only, a part of createdRoots_. These are adopted when the load
    // succeeds and stay empty when only templates are loaded.
    std::vector<Entity*> levelRoots_;
    std::vector<std::string> stack_;  // templates being built, for cycles
    std::vector<Component*> order_;   // every component created, in file order
    // Where each component was last written from, for messages that come after reading.
    std::unordered_map<Component*, DataPlace> origins_;
    // References waiting for ResolveAll, keyed by field path within each component.
    std::unordered_map<Component*, PendingRefs> pending_;
    // Set by ReadProperty and cleared by ApplyPlacement; has no meaning outside those two.
    bool failedProperty_ = false;
    bool isLevel_ = false;  // a level load (not templates alone): requirements are checked
};

// Goes up two steps from the level file: "assets/levels/a.json" gives "assets" and "levels/a.json"
// gives ".". A bare "a.json" has no directory to strip, so the answer is "..".
std::filesystem::path DefaultAssetsDir(const std::string& levelPath) {
    std::filesystem::path dir = std::filesystem::path(levelPath).parent_path();
    if (dir.empty()) return "..";
    return dir.has_parent_path() ? dir.parent_path() : std::filesystem::path(".");
}

// Common path of both level loads. Any failure, an exception included, ends in one Rollback, and
// the caller's error is written only then.
bool LoadLevelSource(Scene& scene, const std::shared_ptr<const JsonSource>& level, const LoadOptions& options,
                     std::string* error) {
    Loader loader(scene, options);
    std::filesystem::path assets = options.assetsDir.empty() ? DefaultAssetsDir(level->path) : std::filesystem::path(options.assetsDir);
    loader.SetTemplatesDir(assets / "templates");
    bool ok = false;
    try {
        // Each stage relies on the one before: the shape check lets later stages treat the
        // document as an object, and the level's instances need every definition collected. The &&
        // chain stops at the first failure, so error is not overwritten.
        ok = Loader::CheckFileShape(*level, &loader.error) && loader.CollectListed(level) && loader.BuildTemplates() &&
             loader.BuildLevel(level) && loader.Finish();
    } catch (const std::exception& e) {
        loader.error = level->path + ": cannot be loaded: " + e.what();
        ok = false;
    }
    if (!ok) {
        loader.Rollback();
        if (error) *error = loader.error;
    }
    return ok;
}

}  // namespace

bool LoadLevel(Scene& scene, const std::string& path, const LoadOptions& options, std::string* error) {
    std::string readError;
    std::shared_ptr<const JsonSource> source = ReadJsonSource(path, &readError);
    if (!source) {
        if (error) *error = readError;
        return false;
    }
    return LoadLevelSource(scene, source, options, error);
}

// Differs from LoadLevel only in where the document comes from. The text is moved into the parser.
bool LoadLevelFromText(Scene& scene, const std::string& name, std::string text, const LoadOptions& options,
                       std::string* error) {
    std::string parseError;
    std::shared_ptr<const JsonSource> source = ParseJsonSource(name, std::move(text), &parseError);
    if (!source) {
        if (error) *error = parseError;
        return false;
    }
    return LoadLevelSource(scene, source, options, error);
}

// Loads template files without a level: nothing is adopted into the scene and requirements are not
// checked, but overrides, references and validation still run.
bool LoadTemplates(Scene& scene, const std::vector<std::string>& paths, const LoadOptions& options,
                   std::string* error) {
    Loader loader(scene, options);
    // Where names listed inside the files are looked up. Without an assets directory it is the
    // folder of the first file, and the test for empty paths must come before front() is called.
    std::filesystem::path dir = !options.assetsDir.empty() ? std::filesystem::path(options.assetsDir) / "templates"
                                : paths.empty()            ? std::filesystem::path(".")
                                                           : std::filesystem::path(paths.front()).parent_path();
    loader.SetTemplatesDir(dir);
    bool ok = false;
    try {
        ok = loader.CollectFiles(paths) && loader.BuildTemplates() && loader.Finish();
    } catch (const std::exception& e) {
        loader.error = std::string("templates cannot be loaded: ") + e.what();
        ok = false;
    }
    if (!ok) {
        loader.Rollback();
        if (error) *error = loader.error;
    }
    return ok;
}

// Writes fields into a component that already exists. References are resolved during the read,
// since their targets must be there already; the lookup gets no separate level roots.
bool SetFields(Component& component, const nlohmann::json& fields, std::string* error) {
    Scene& scene = component.GetScene();
    RefLookup lookup{&scene, scene.FindSystem<TemplateLibrary>(), {}};
    ImmediateSink sink(lookup);
    // No file and no pointer: the values come from the caller, so messages name the entity and the
    // component type instead.
    DataPlace place{nullptr, {}, {}, component.GetEntity().Path(), component.TypeName(), {}};
    FieldReader reader(place, &component.GetEntity(), nullptr, sink);
    std::string message;
    bool ok = reader.Read(component, fields, &message, {});
    if (!ok && error) *error = message;
    return ok;
}

// Checks names and values by reading them into a throwaway component that belongs to no entity.
// References go to DiscardSink, so a target that does not exist is not noticed here.
bool CheckFields(std::string_view type, const nlohmann::json& fields, std::string* error) {
    std::unique_ptr<Component> scratch = ComponentRegistry::Get().Create(type);
    if (!scratch) {
        if (error)
            *error = "unknown component type " + Quote(type) + DidYouMean(type, ComponentRegistry::Get().Names());
        return false;
    }
    DiscardSink sink;
    FieldReader reader(DataPlace{nullptr, {}, {}, {}, std::string(type), {}}, nullptr, nullptr, sink);
    std::string message;
    bool ok = reader.Read(*scratch, fields, &message, {});
    if (!ok && error) *error = message;
    return ok;
}

// Gives the names in the order the component visits its fields, top level only.
std::vector<std::string> FieldNames(Component& component) {
    NameCollector collector;
    component.Visit(collector);
    return collector.names;
}

}  // namespace th
