/*
 * Keeps a tree of entities in one depth-first order and drives their components through it frame
 * by frame. Entities that go live pass through Track, which links and labels the subtree and
 * enters its components in the ordered lists; on the way out Untrack and Leave undo this before
 * memory is freed. Frame walks those lists with ForEachActive, one phase after another, with the
 * system slots and waiting routines in between. Destroy, LoadScene and a Clear asked for during a
 * frame only leave a request, which the end of Frame carries out once no walk is under way.
 */
#include "engine/core/Scene.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "engine/core/Log.h"

namespace th {

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Points Refs that target the source tree at the copy's counterparts.
class RemapVisitor final : public RefVisitor {
public:
    explicit RemapVisitor(const std::unordered_map<const Object*, Object*>& map) : map_(map) {}
    void Field(const char*, RefBase& ref) override {
        // A Ref to none or to something outside the copied tree is not in the map and keeps its
        // value; one that pointed at the source's own child ends at the copy's child.
        auto it = map_.find(ref.GetObject());
        if (it != map_.end()) ref.TrySet(it->second);
    }

private:
    const std::unordered_map<const Object*, Object*>& map_;
};
}  // namespace

namespace {
// Shared by all scenes, so two scenes never carry the same version and a number saved from one
// cannot match another.
std::atomic<uint64_t> g_lastStructureVersion{0};
std::atomic<size_t> g_componentListSlots{0};
std::atomic<size_t> g_systemIndexSlots{0};
}  // namespace

// Each call hands out the next unused index, from 0 up; the atomic counter keeps the indices
// distinct across threads.
size_t detail::NextComponentListSlot() { return g_componentListSlots++; }
size_t detail::NextSystemIndexSlot() { return g_systemIndexSlots++; }

Scene::Scene(uint64_t seed) : structureVersion_(++g_lastStructureVersion), random_(seed) {}

// ---------------------------------------------------------------------------------------------
// Ordered component lists

namespace detail {
namespace {
// Orders by entity first, then by the component's place within its entity.
bool Before(const OrderedComponents::Entry& a, const OrderedComponents::Entry& b) {
    return a.label != b.label ? a.label < b.label : a.seq < b.seq;
}
}  // namespace

// A component sits either among the pending additions or in the sorted entries. Leaving the sorted
// part only blanks the entry, since erasing it would shift the places a running walk still has to
// visit.
void OrderedComponents::Remove(Component* c) {
    for (size_t i = pending_.size(); i-- > 0;)
        if (pending_[i] == c) {
            // Pending additions need no order, as Flush sorts them, so the last one can fill the
            // gap.
            pending_[i] = pending_.back();
            pending_.pop_back();
            return;
        }
    // The search goes by the component's present label and sequence, so it must leave before
    // Untrack sets the label to 0. Holes can share a live entry's key after Rekey, hence the scan
    // over all equal keys.
    Entry key{c->entity_->orderLabel_, c->orderSeq_, nullptr};
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, Before);
    for (; it != entries_.end() && !Before(key, *it); ++it)
        if (it->component == c) {
            it->component = nullptr;
            ++holes_;
            return;
        }
    assert(!"a component left a list it was not in");
}

// Brings the waiting additions into the sorted entries and sweeps out holes when they pile up.
// During a walk it does nothing, because ForEachActive holds a reference to the entries and a
// fixed count.
void OrderedComponents::Flush() {
    if (walking) return;
    if (!pending_.empty()) {
        merged_.clear();
        for (Component* c : pending_) merged_.push_back({c->entity_->orderLabel_, c->orderSeq_, c});
        pending_.clear();
        std::sort(merged_.begin(), merged_.end(), Before);
        // New components mostly belong to entities at the end of the order; when the smallest new
        // key lies past the last entry, appending is enough.
        if (entries_.empty() || Before(entries_.back(), merged_.front())) {
            entries_.insert(entries_.end(), merged_.begin(), merged_.end());
        } else {
            // Into the middle: one merge pass over the list (children added to early entities).
            size_t added = merged_.size();
            // The merge fills the enlarged list from the back, so nothing is overwritten before it
            // is moved. With labels 10 and 30 and a new 20, 30 moves to place 2, 20 goes to place
            // 1, and 10 already stands right.
            entries_.resize(entries_.size() + added);
            size_t out = entries_.size(), mine = entries_.size() - added, theirs = added;
            while (theirs > 0) {
                if (mine > 0 && Before(merged_[theirs - 1], entries_[mine - 1]))
                    entries_[--out] = entries_[--mine];
                else
                    entries_[--out] = merged_[--theirs];
            }
        }
    }
    // Sweeping only when over half the entries are holes keeps the cost per removal low: 17 holes
    // among 33 entries are swept, 17 among 34 are not yet.
    if (holes_ > 16 && holes_ * 2 > entries_.size()) {
        std::erase_if(entries_, [](const Entry& e) { return e.component == nullptr; });
        holes_ = 0;
    }
}

// Entries hold copies of the labels, which go stale when the scene relabels. Relabelling keeps the
// relative order, so the keys are overwritten in place without sorting. Pending additions need
// nothing, because Flush reads their labels when it takes them in.
void OrderedComponents::Rekey() {
    Entry last{0, 0, nullptr};
    for (Entry& e : entries_) {
        if (e.component) {
            e.label = e.component->entity_->orderLabel_;
            e.seq = e.component->orderSeq_;
            last = e;
        } else {
            e.label = last.label;  // a hole keeps its place
            e.seq = last.seq;
        }
    }
}

void OrderedComponents::Clear() {
    entries_.clear();
    pending_.clear();
    holes_ = 0;
}
}  // namespace detail

namespace {
// Gaps between order labels: new roots go at the end, new children between their neighbours.
constexpr uint64_t kRootLabelStep = uint64_t{1} << 32;
// A cap on the gap for entities put in before others, so that one insertion does not use up the
// whole space up to its neighbour.
constexpr uint64_t kChildLabelStep = uint64_t{1} << 12;

// The entity that a depth-first walk of the subtree visits last; e itself when it has no children.
Entity* LastInSubtree(Entity* e) {
    while (e->ChildCount() > 0) e = e->Child(e->ChildCount() - 1);
    return e;
}
}  // namespace

// Puts a live subtree into the scene order and its components into the lists. The root must
// already stand in its parent's children (or among the roots), since its place is worked out from
// there, and it must not be tracked yet: label 0 means untracked.
void Scene::Track(Entity& root) {
    assert(root.live_ && root.orderLabel_ == 0);
    // The entity after which root's subtree goes: the last of the nearest earlier tracked
    // sibling's subtree, else the parent (roots: the head).
    Entity* parent = root.parent_;
    const auto& siblings = parent ? parent->children_ : roots_;
    size_t index = siblings.size();
    while (index-- > 0 && siblings[index].get() != &root) {
    }
    Entity* before = parent;
    // Siblings with label 0 are not linked into the order, so they cannot serve as the neighbour
    // to follow.
    for (size_t k = index; k-- > 0;)
        if (siblings[k]->orderLabel_ != 0) {
            before = LastInSubtree(siblings[k].get());
            break;
        }
    Entity* after = before ? before->nextInOrder_ : orderFirst_;

    // The subtree depth first: children right after their parent, before its later siblings.
    trackScratch_.clear();
    auto collect = [this](auto& self, Entity* e) -> void {
        trackScratch_.push_back(e);
        for (auto& child : e->children_) self(self, child.get());
    };
    collect(collect, &root);
    // Link the chain between before and after, and label it.
    Entity* previous = before;
    for (Entity* e : trackScratch_) {
        e->prevInOrder_ = previous;
        if (previous)
            previous->nextInOrder_ = e;
        else
            orderFirst_ = e;
        previous = e;
    }
    previous->nextInOrder_ = after;
    if (after)
        after->prevInOrder_ = previous;
    else
        orderLast_ = previous;

    // The new labels are spread over the gap between the neighbours. With after at low + 4096 and
    // one new entity, the step is 4096 / 2 = 2048. Further insertions at the same spot halve the
    // gap again, until the division gives 0 and the whole scene is relabelled. At the end of the
    // order there is no upper neighbour, so only overflow of the 64-bit label can force that.
    const uint64_t count = trackScratch_.size();
    const uint64_t low = before ? before->orderLabel_ : 0;
    uint64_t step = 0;
    if (!after)
        step = low <= UINT64_MAX - kRootLabelStep * (count + 1) ? kRootLabelStep : 0;
    else
        step = std::min(kChildLabelStep, (after->orderLabel_ - low) / (count + 1));
    if (step == 0) {
        for (Entity* e : trackScratch_) e->orderLabel_ = 1;  // any non-zero; RelabelAll sets them
        RelabelAll();
    } else {
        uint64_t label = low;
        for (Entity* e : trackScratch_) e->orderLabel_ = label += step;
    }
    // Joining comes last because the lists sort by label and sequence, which must be final by
    // then. Sequences can start again from 0, as none of these components is in a list at this
    // point.
    for (Entity* e : trackScratch_) {
        e->nextComponentSeq_ = 0;
        for (auto& c : e->components_) {
            c->orderSeq_ = e->nextComponentSeq_++;
            Join(*c);
        }
    }
}

// Takes a subtree out of the order; one that was never tracked, such as a template, is left alone.
// The subtree is one unbroken run of the chain, from root to its last descendant, so linking the
// two outer neighbours to each other cuts it out. With leaving false the components keep their
// place in the start queue.
void Scene::Untrack(Entity& root, bool leaving) {
    if (root.orderLabel_ == 0) return;
    Entity* last = LastInSubtree(&root);
    Entity* before = root.prevInOrder_;
    Entity* after = last->nextInOrder_;
    (before ? before->nextInOrder_ : orderFirst_) = after;
    (after ? after->prevInOrder_ : orderLast_) = before;
    for (Entity* e = &root; e;) {
        // The next link is read before it is cleared below, and the loop stops at the last
        // descendant, short of the entities that follow.
        Entity* next = e == last ? nullptr : e->nextInOrder_;
        // Must come before the label is zeroed: the lists find the component by it.
        for (auto& c : e->components_) Leave(*c, leaving);
        e->orderLabel_ = 0;
        e->prevInOrder_ = e->nextInOrder_ = nullptr;
        e = next;
    }
}

// Gives every tracked entity a fresh label with a full gap after it: 1, 2, 3 ... times 2^32. All
// lists have to be rekeyed in the same go, or their binary searches would compare old labels with
// new ones.
void Scene::RelabelAll() {
    uint64_t label = 0;
    for (Entity* e = orderFirst_; e; e = e->nextInOrder_) e->orderLabel_ = label += kRootLabelStep;
    fixedUpdateOrder_.Rekey();
    updateOrder_.Rekey();
    lateUpdateOrder_.Rekey();
    for (TypeList* list : typeLists_) list->list.Rekey();
}

// Remembers, for each concrete component type, which type lists take it. known counts the lists
// already asked about, so a list created later is asked on the next call. The answer is kept for
// the whole type, so matches must depend on the component's type alone.
Scene::Membership& Scene::MembershipOf(Component& c) const {
    Membership& m = memberships_[&typeid(c)];
    for (; m.known < typeLists_.size(); ++m.known)
        if (typeLists_[m.known]->matches(&c)) m.lists.push_back(m.known);
    return m;
}

std::unique_ptr<Scene::TypeList> Scene::NewTypeList(bool (*matches)(Component*)) const {
    auto list = std::make_unique<TypeList>();
    list->matches = matches;
    // Components that join later reach it through their membership; those tracked now are
    // added here, already in order.
    for (Entity* e = orderFirst_; e; e = e->nextInOrder_)
        for (auto& c : e->components_)
            if (c->tracked_ && matches(c.get())) list->list.Add(c.get());
    // The scene keeps a bare pointer while the caller owns the list, so the list must stay alive
    // for as long as the scene goes through typeLists_.
    typeLists_.push_back(list.get());
    return list;
}

// Enters the component only in the phases whose callback it overrides, so a walk does not spend
// time on components with nothing to run.
void Scene::Join(Component& c) {
    assert(!c.tracked_);
    c.tracked_ = true;
    if (c.Overrides(kFixedUpdateCallback)) fixedUpdateOrder_.Add(&c);
    if (c.Overrides(kUpdateCallback)) updateOrder_.Add(&c);
    if (c.Overrides(kLateUpdateCallback)) lateUpdateOrder_.Add(&c);
    for (size_t index : MembershipOf(c).lists) typeLists_[index]->list.Add(&c);
}

// The mirror of Join, and to be called while label and sequence still hold the values the
// component was entered with. Pass leaving as true when the component is about to be freed: the
// start queue holds bare pointers and must not keep this one.
void Scene::Leave(Component& c, bool leaving) {
    if (!c.tracked_) return;
    c.tracked_ = false;
    if (c.Overrides(kFixedUpdateCallback)) fixedUpdateOrder_.Remove(&c);
    if (c.Overrides(kUpdateCallback)) updateOrder_.Remove(&c);
    if (c.Overrides(kLateUpdateCallback)) lateUpdateOrder_.Remove(&c);
    for (size_t index : MembershipOf(c).lists) typeLists_[index]->list.Remove(&c);
    if (leaving && c.inStartQueue_) {
        c.inStartQueue_ = false;
        // A clear empties the whole queue at its end (sparing a walk of it per component).
        if (!clearing_) std::erase(startQueue_, &c);
    }
}

// Empties the order in one sweep instead of taking components out one by one. It follows the links
// inside the entities, so it has to run before they are freed.
void Scene::ResetOrder() {
    for (Entity* e = orderFirst_; e;) {
        Entity* next = e->nextInOrder_;
        for (auto& c : e->components_) c->tracked_ = c->inStartQueue_ = false;
        e->orderLabel_ = 0;
        e->prevInOrder_ = e->nextInOrder_ = nullptr;
        e = next;
    }
    orderFirst_ = orderLast_ = nullptr;
    fixedUpdateOrder_.Clear();
    updateOrder_.Clear();
    lateUpdateOrder_.Clear();
    for (TypeList* list : typeLists_) list->list.Clear();
    startQueue_.clear();
}

// Queues the component for its one Start. Those already started or queued are passed over, so
// enabling twice does not queue twice.
void Scene::NoteEnabled(Component& component) {
    if (component.started_ || component.inStartQueue_) return;
    component.inStartQueue_ = true;
    startQueue_.push_back(&component);
}

// Keeps the state from before the first change in a phase; later changes in that phase are
// ignored. An entity that was active, then switched off and on again by callbacks, still reads as
// active at the start.
void Scene::NoteActiveChange(Entity& e, bool wasActive) {
    if (e.activeChangedPhase_ == phase_) return;
    e.activeChangedPhase_ = phase_;
    e.activeAtPhaseStart_ = wasActive;
}

void Scene::MarkOrderDirty() { StructureChanged(); }

void Scene::StructureChanged() { structureVersion_ = ++g_lastStructureVersion; }

Scene::~Scene() {
    Clear();
    // Clear can return early, and a system's OnSceneCleared runs after its sweep of routines, so
    // what is left is destroyed here. A coroutine handle does not free its frame by itself.
    for (auto& r : routines_) r.handle.destroy();
    routines_.clear();
}

Entity* Scene::CreateEntity(std::string name, Entity* parent) {
    assert(!parent || parent->live_);
    std::unique_ptr<Entity> entity(new Entity(this, std::move(name)));
    entity->live_ = true;
    Entity* raw = entity.get();
    raw->parent_ = parent;
    // A new entity has no parent state to wait for: it takes over whether its parent is active,
    // and a root starts active.
    raw->activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
    (parent ? parent->children_ : roots_).push_back(std::move(entity));
    MarkOrderDirty();
    // Track looks for the entity among its siblings, so this follows the push into the parent's
    // list.
    Track(*raw);
    return raw;
}

// Template entities are neither live nor tracked, so the frame's walks do not meet them. They
// serve as sources for Instantiate, or go live themselves through AdoptAsRoot. A template can only
// hang under another template.
Entity* Scene::CreateTemplateEntity(std::string name, Entity* parent) {
    assert(!parent || !parent->live_);
    std::unique_ptr<Entity> entity(new Entity(this, std::move(name)));
    Entity* raw = entity.get();
    raw->parent_ = parent;
    (parent ? parent->children_ : templates_).push_back(std::move(entity));
    return raw;
}

// Moves the template itself into the scene instead of copying it: pointers and Refs to it stay
// good, but FindTemplate no longer finds it.
void Scene::AdoptAsRoot(Entity* templateRoot) {
    assert(templateRoot && !templateRoot->live_ && !templateRoot->parent_);
    auto it = std::find_if(templates_.begin(), templates_.end(), [&](auto& e) { return e.get() == templateRoot; });
    assert(it != templates_.end());
    std::unique_ptr<Entity> owned = std::move(*it);
    templates_.erase(it);
    Attach(std::move(owned), nullptr);
}

Entity* Scene::Attach(std::unique_ptr<Entity> entity, Entity* parent) {
    Entity* raw = entity.get();
    raw->parent_ = parent;
    raw->MarkWorldDirty();
    (parent ? parent->children_ : roots_).push_back(std::move(entity));
    // Under a template parent the tree stays a template, and no activation takes place.
    if (!parent || parent->live_) MakeLive(*raw);
    return raw;
}

void Scene::MakeLive(Entity& root) {
    // Mark the tree live and inactive, then let the activation walk run Awake and OnEnable.
    std::vector<Entity*> stack{&root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->live_ = true;
        e->activeInHierarchy_ = false;
        for (auto& child : e->children_) stack.push_back(child.get());
    }
    MarkOrderDirty();
    // The tree gets its place in the order before activation, because the callbacks run by the
    // next line may already search the scene or add to it.
    Track(root);
    root.UpdateActiveInHierarchy(root.parent_ ? root.parent_->activeInHierarchy_ : true);
}

// Copies the tree depth first and records each source object with its copy in map. Children and
// components waiting for destruction are left out and get no map entry, so a Ref to one still
// points at the original and turns to none when that dies. The copy is not live yet, and its Refs
// still need the remapping done by CopyAndRemap.
std::unique_ptr<Entity> Scene::CopyTree(const Entity& source, Entity* parent,
                                        std::unordered_map<const Object*, Object*>& map) {
    std::unique_ptr<Entity> copy(new Entity(this, source.name_));
    copy->parent_ = parent;
    copy->layer_ = source.layer_;
    copy->activeSelf_ = source.activeSelf_;
    copy->localPosition_ = source.localPosition_;
    copy->localRotation_ = source.localRotation_;
    copy->localScale_ = source.localScale_;
    map[&source] = copy.get();
    for (auto& c : source.components_) {
        if (c->pendingDestroy_) continue;
        std::unique_ptr<Component> clone = c->Clone();
        clone->entity_ = copy.get();
        map[c.get()] = clone.get();
        copy->listenedCallbacks_ |= clone->OverriddenCallbacks();
        copy->components_.push_back(std::move(clone));
    }
    for (auto& child : source.children_) {
        if (child->pendingDestroy_) continue;
        copy->children_.push_back(CopyTree(*child, copy.get(), map));
    }
    return copy;
}

std::unique_ptr<Entity> Scene::CopyAndRemap(const Entity& source) {
    std::unordered_map<const Object*, Object*> map;
    std::unique_ptr<Entity> copy = CopyTree(source, nullptr, map);
    RemapVisitor remap(map);
    std::vector<Entity*> stack{copy.get()};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        // Refs are remapped only after the whole tree is copied, as a component may point to a
        // sibling or child that is copied after it.
        for (auto& c : e->components_) c->Visit(remap);
        for (auto& child : e->children_) stack.push_back(child.get());
    }
    return copy;
}

// The copy keeps the source's local placement, now relative to the new parent.
Entity* Scene::Instantiate(const Entity& source, Entity* parent) {
    assert(!parent || parent->scene_ == this);
    return Attach(CopyAndRemap(source), parent);
}

Entity* Scene::Instantiate(const Entity& source) {
    // Placement is set before the copy goes live, so Awake already sees it.
    std::unique_ptr<Entity> copy = CopyAndRemap(source);
    // The copy becomes a root, so world values serve as its local ones. A source at (1, 0, 0)
    // under an unrotated, unscaled parent at (10, 0, 0) gives a copy at (11, 0, 0).
    copy->localPosition_ = source.Position();
    copy->localRotation_ = source.Rotation();
    copy->localScale_ = source.LossyScale();
    return Attach(std::move(copy), nullptr);
}

Entity* Scene::Instantiate(const Entity& source, const glm::vec3& position, const glm::quat& rotation) {
    std::unique_ptr<Entity> copy = CopyAndRemap(source);
    copy->localPosition_ = position;
    copy->localRotation_ = rotation;
    copy->localScale_ = source.LossyScale();
    return Attach(std::move(copy), nullptr);
}

// Asks for destruction; the freeing is left to ProcessDestruction. Without a delay the whole
// subtree is marked at once, so searches pass it over for the rest of the frame. With a delay it
// stays unmarked and fully in use until its time comes.
void Scene::Destroy(Object* object, float delay) {
    if (!object) return;
    if (delay <= 0) {
        if (auto* e = dynamic_cast<Entity*>(object)) {
            std::vector<Entity*> stack{e};
            while (!stack.empty()) {
                Entity* x = stack.back();
                stack.pop_back();
                x->pendingDestroy_ = true;
                for (auto& child : x->children_) stack.push_back(child.get());
            }
        } else if (auto* c = dynamic_cast<Component*>(object)) {
            c->pendingDestroy_ = true;
        }
        StructureChanged();
    }
    // The request holds the handle, not the object, so it does no harm if the object dies earlier.
    // The delay counts scaled scene time: at time 12 a delay of 1.5 falls due at 13.5, and a
    // negative delay counts as 0.
    pendingDestroy_.push_back({object->Handle(), time_.time + std::max(0.0f, delay)});
}

void Scene::DestroyNow(Entity& entity) {
    // Callbacks first (depth first), then the memory; every Ref into the tree goes to none.
    std::vector<Entity*> order;
    std::vector<Entity*> stack{&entity};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->pendingDestroy_ = true;
        order.push_back(e);
        // Children are pushed last to first so that they come off the stack in their own order,
        // each parent ahead of its children.
        for (size_t i = e->children_.size(); i-- > 0;) stack.push_back(e->children_[i].get());
    }
    // Callbacks may free entities further down the list. The handles tell which are gone before
    // their pointers are used.
    std::vector<std::shared_ptr<ObjectHandle>> handles;
    for (Entity* e : order) handles.push_back(e->Handle());
    for (size_t k = 0; k < order.size(); ++k) {
        if (!handles[k]->target) continue;
        Entity* e = order[k];
        // A callback moved it out of the dying tree: it lives on.
        if (!e->IsDescendantOf(&entity)) continue;
        // Goes by index and reads the size anew each turn, because a callback may add components
        // and make the vector move.
        for (size_t i = 0; i < e->components_.size(); ++i) {
            Component* c = e->components_[i].get();
            if (c->enabledCalled_) {
                // The flag drops before the call, so a destruction started from within the
                // callback does not run OnDisable a second time.
                c->enabledCalled_ = false;
                c->OnDisable();
            }
            if (c->awoken_ && e->live_) {
                c->awoken_ = false;
                c->OnDestroy();
            }
        }
    }
    // A callback may have destroyed the entity itself, and then there is nothing left to take out.
    if (!handles[0]->target) return;
    auto& container = entity.parent_ ? entity.parent_->children_ : (entity.live_ ? roots_ : templates_);
    // From the back: a clear destroys the last of its (reversed) list, so each removal is short.
    auto found = std::find_if(container.rbegin(), container.rend(), [&](auto& e) { return e.get() == &entity; });
    if (found != container.rend()) {
        // A reverse iterator's base lies one place after its element, so the step forward is
        // needed to land on the same one: for the last of five, next(found).base() is index 4.
        auto it = std::next(found).base();
        // The lists hold bare pointers to the components, so the subtree leaves them while it
        // still exists.
        Untrack(entity, true);
        if (entity.parent_) entity.parent_->NoteSubtreeLoss();
        // Ownership moves out first, so that the destructors run when the container no longer
        // holds the entity.
        std::unique_ptr<Entity> owned = std::move(*it);
        container.erase(it);
        MarkOrderDirty();
        owned.reset();
    }
    MarkOrderDirty();
}

// The same order of steps for a single component: mark it, run its callbacks, take it out of the
// lists, then free it when owned goes out of scope.
void Scene::DestroyNow(Component& component) {
    component.pendingDestroy_ = true;
    StructureChanged();
    if (component.enabledCalled_) {
        component.enabledCalled_ = false;
        component.OnDisable();
    }
    if (component.awoken_) {
        component.awoken_ = false;
        component.OnDestroy();
    }
    auto& list = component.entity_->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == &component; });
    if (it != list.end()) {
        Leave(component, true);
        component.entity_->NoteSubtreeLoss();
        std::unique_ptr<Component> owned = std::move(*it);
        list.erase(it);
        MarkOrderDirty();
    }
    MarkOrderDirty();
}

// Carries out the requests that have fallen due. The size is read anew on each turn, so what an
// OnDestroy asks to destroy without delay goes in the same pass.
void Scene::ProcessDestruction() {
    for (size_t i = 0; i < pendingDestroy_.size();) {
        // The small tolerance lets a request through when rounding in the summed time leaves it
        // just short.
        if (pendingDestroy_[i].time > time_.time + 1e-9) {
            ++i;
            continue;
        }
        std::shared_ptr<ObjectHandle> handle = std::move(pendingDestroy_[i].target);
        // The request is erased before callbacks run, since they may append to this vector. The
        // index stays put because the next request moves into this place.
        pendingDestroy_.erase(pendingDestroy_.begin() + static_cast<long>(i));
        Object* target = handle->target;
        if (!target) continue;
        if (auto* e = dynamic_cast<Entity*>(target))
            DestroyNow(*e);
        else if (auto* c = dynamic_cast<Component*>(target))
            DestroyNow(*c);
    }
}

void Scene::Clear() {
    if (inFrame_) {
        // The frame is walking the entities; freeing them under it would pull the floor away.
        pendingClear_ = true;
        return;
    }
    // A callback or system hook that asks for a clear during the clear changes nothing.
    if (clearing_) return;
    clearing_ = true;
    for (auto& [type, system] : systems_) system->OnSceneClearing(*this);
    // In scene order. OnDestroy may create entities; those go too, but a callback that keeps creating more
    // cannot hold the clear forever.
    // The lists are reversed so the next to go is always the last: taking it out moves nothing.
    size_t budget = 2 * (roots_.size() + templates_.size()) + 1024;
    std::reverse(roots_.begin(), roots_.end());
    while (!roots_.empty() && budget-- > 0) DestroyNow(*roots_.back());
    std::reverse(templates_.begin(), templates_.end());
    while (!templates_.empty() && budget-- > 0) DestroyNow(*templates_.back());
    if (!roots_.empty() || !templates_.empty()) {
        Log::Error("entities kept being created while the scene was cleared; the rest are dropped");
        // What is left is dropped without the OnDisable and OnDestroy calls of DestroyNow. The
        // order is reset first because it walks links inside the entities that the next two lines
        // free.
        ResetOrder();
        roots_.clear();
        templates_.clear();
    }
    pendingDestroy_.clear();
    for (auto& r : routines_) r.handle.destroy();
    routines_.clear();
    // Needed after the normal path too: while clearing, Leave does not take components out of the
    // start queue, so it still holds pointers to freed ones.
    ResetOrder();
    MarkOrderDirty();
    clearing_ = false;
    for (auto& [type, system] : systems_) system->OnSceneCleared(*this);
}

// Returns the first match in scene order, parents before children. An inactive entity hides its
// whole subtree, and one marked for destruction does not match.
Entity* Scene::Find(std::string_view name) const {
    std::vector<const Entity*> stack;
    for (size_t i = roots_.size(); i-- > 0;) stack.push_back(roots_[i].get());
    while (!stack.empty()) {
        const Entity* e = stack.back();
        stack.pop_back();
        if (!e->activeInHierarchy_) continue;
        if (e->name_ == name && !e->pendingDestroy_) return const_cast<Entity*>(e);
        for (size_t i = e->children_.size(); i-- > 0;) stack.push_back(e->children_[i].get());
    }
    return nullptr;
}

// Walks one level per name and, unlike Find, sees inactive entities as well. For "/Map/Door" the
// first turn takes places 1 to 3 and the second 5 to 8; pos then becomes 10, past the length of 9,
// and the loop ends. Among siblings of the same name only the first is followed, even if the rest
// of the path exists under another.
Entity* Scene::FindByPath(std::string_view path) const {
    if (path.empty() || path[0] != '/') return nullptr;
    const std::vector<std::unique_ptr<Entity>>* level = &roots_;
    Entity* found = nullptr;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(pos, end - pos);
        found = nullptr;
        for (auto& e : *level)
            if (e->name_ == name && !e->pendingDestroy_) {
                found = e.get();
                break;
            }
        if (!found) return nullptr;
        level = &found->children_;
        pos = end + 1;
    }
    return found;
}

// Looks at top-level templates only, not at their children.
Entity* Scene::FindTemplate(std::string_view name) const {
    for (auto& t : templates_)
        if (t->name_ == name) return t.get();
    return nullptr;
}

// Only notes the request; the end of Frame clears the scene and calls the loader. Of several calls
// in one frame the last counts, and a negative index means no request.
void Scene::LoadScene(int index) { pendingLoad_ = index; }

void Scene::StartRoutine(Component& owner, Routine routine) {
    // From here the scene owns the coroutine, so each way out has to destroy it or store it.
    Routine::Handle handle = routine.Release();
    if (!handle) return;
    Entity& entity = owner.GetEntity();
    if (!entity.live_ || !entity.ActiveInHierarchy() || owner.pendingDestroy_ || entity.pendingDestroy_) {
        Log::Warning("a routine was started on an inactive or dying entity and will not run: " + entity.Path());
        handle.destroy();
        return;
    }
    // The owner's activation count is stored with the routine; once the count differs, RunRoutines
    // destroys the routine instead of resuming it.
    RunningRoutine running{owner.Handle(), handle, 0, owner.activation_};
    // The routine runs at once up to its first wait, inside this call. One that finishes without
    // waiting is never stored.
    if (ResumeRoutine(running)) routines_.push_back(running);
}

// Runs the routine to its next wait or its end. On false the coroutine has been destroyed, and the
// handle must not be used again.
bool Scene::ResumeRoutine(RunningRoutine& routine) {
    routine.handle.resume();
    if (routine.handle.done()) {
        routine.handle.destroy();
        return false;
    }
    // The wake time counts on the routine clock, which stands still while the game is paused: a
    // wait of 2 seconds begun at 10 ends at 12, however much real time passes in a pause.
    routine.wakeRealTime = routineClock_ + routine.handle.promise().waitSeconds;
    return true;
}

void Scene::RunRoutines() {
    // Routines started by the ones resumed here lie beyond this count and first get their turn in
    // the next frame.
    size_t count = routines_.size();
    for (size_t i = 0; i < count; ++i) {
        // Works on a copy, because a resumed routine may start another and make the vector move;
        // the result is written back by index.
        RunningRoutine r = routines_[i];
        auto* owner = static_cast<Component*>(r.owner->target);
        bool alive = owner && owner->activation_ == r.activation && !owner->pendingDestroy_ &&
                     owner->GetEntity().ActiveInHierarchy() && !owner->GetEntity().IsPendingDestroy();
        if (!alive) {
            r.handle.destroy();
            routines_[i].handle = nullptr;
            continue;
        }
        if (routineClock_ + 1e-9 < r.wakeRealTime) continue;
        bool running = ResumeRoutine(r);
        routines_[i].handle = running ? r.handle : nullptr;
        routines_[i].wakeRealTime = r.wakeRealTime;
    }
    // Finished and dropped routines were only blanked during the loop to keep the indices steady;
    // they go in one sweep.
    std::erase_if(routines_, [](const RunningRoutine& r) { return !r.handle; });
}

void Scene::RunStarts() {
    if (startQueue_.empty()) return;
    // In StartOrder, then scene order.
    startBatch_.clear();
    for (Component* c : startQueue_) {
        // The flag drops even for a component that is inactive now, so NoteEnabled can queue it
        // again when it is enabled later.
        c->inStartQueue_ = false;
        if (!c->started_ && c->IsActiveAndEnabled())
            startBatch_.push_back({c->StartOrder(), c->entity_->orderLabel_, c->orderSeq_, c});
    }
    startQueue_.clear();
    std::sort(startBatch_.begin(), startBatch_.end(), [](const StartEntry& a, const StartEntry& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.label != b.label ? a.label < b.label : a.seq < b.seq;
    });
    // Destruction waits for the frame's end, so every component of the batch outlives it; a
    // Start may still disable or deactivate the others. Components enabled meanwhile wait for
    // the next batch.
    const size_t count = startBatch_.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = startBatch_[i].component;
        if (c->started_ || !c->IsActiveAndEnabled()) continue;
        // Set before the call, so that a Start which disables and enables its own component does
        // not queue it again.
        c->started_ = true;
        c->Start();
    }
}

// Calls one phase's callback on the components in scene order. Waiting Starts run first, so a
// component is started before its first update, and Flush then takes in what was added since the
// last walk.
template <class F>
void Scene::ForEachActive(detail::OrderedComponents& order, F&& call) {
    RunStarts();
    order.Flush();
    // A snapshot: what a callback creates joins the order at the next phase, and an entity
    // (de)activated during the walk counts as it was when the walk began.
    ++phase_;
    // While this is set, Flush leaves the list alone and Remove only blanks entries, so the
    // reference and the count below hold whatever the callbacks do.
    order.walking = true;
    const auto& entries = order.Entries();
    const size_t count = entries.size();
    // Components and entities lie scattered in memory: ask for those a few places ahead, so that
    // their misses overlap the calls instead of following one another.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            if (const Component* ahead = entries[i + kAhead].component) __builtin_prefetch(ahead);
        // Reaching the entity means reading the component, which the first prefetch asked for four
        // places earlier.
        if (i + kAhead / 2 < count)
            if (const Component* near = entries[i + kAhead / 2].component)
                __builtin_prefetch(&near->entity_->activeChangedPhase_);
        Component* c = entries[i].component;
        // The entry is empty when an earlier callback removed the component, and a component
        // enabled during the walk has not had its Start yet.
        if (!c || !c->started_) continue;
        const Entity& e = *c->entity_;
        bool activeAtStart = e.activeChangedPhase_ == phase_ ? e.activeAtPhaseStart_ : e.activeInHierarchy_;
        // Both tests count: an entity switched on during the walk fails the first and waits for
        // the next phase, one switched off fails the second and is skipped at once.
        if (activeAtStart && c->IsActiveAndEnabled()) call(c);
    }
    order.walking = false;
}

void Scene::RunSlot(SystemSlot slot, float dt) {
    for (SceneSystem* system : slots_[static_cast<size_t>(slot)]) system->Run(*this, dt);
}

// How far the scene stands between two fixed steps, from 0 to 1: with 0.005 left over and a step
// of 0.02 it is 0.25. The clamp also covers a remainder just below 0, which the tolerance in Frame
// can leave. A step that is not positive gives 1.
float Scene::FixedStepAlpha() const {
    if (!(time_.fixedDeltaTime > 0)) return 1;
    return static_cast<float>(std::clamp(accumulator_ / time_.fixedDeltaTime, 0.0, 1.0));
}

void Scene::Frame(float dt) {
    if (inFrame_) {
        assert(!"Scene::Frame called from inside a frame");
        Log::Error("Scene::Frame called from inside a frame; ignored");
        return;
    }
    inFrame_ = true;
    Clock::time_point frameStart = Clock::now();
    // The finished frame's timings are set aside whole, because profile_ is filled bit by bit
    // during this one.
    lastProfile_ = profile_;
    profile_ = {};
    // A negative or non-finite delta would spoil the clocks for good, so the frame runs with no
    // time passing instead.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    time_.unscaledDeltaTime = dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += dt;
    time_.realTime += dt;
    if (!time_.paused) routineClock_ += dt;  // a paused game holds its waiting routines

    RunSlot(SystemSlot::Input, dt);

    // Scaled time is saved up and spent in steps of fixed size. With a step of 0.02 and a frame of
    // 0.05, two steps run and 0.01 carries over. The tolerance lets a step run when rounding
    // leaves the sum a hair short.
    accumulator_ += time_.deltaTime;
    const double step = time_.fixedDeltaTime;
    int steps = 0;
    float frameDelta = time_.deltaTime;
    while (accumulator_ + 1e-9 >= step && steps < time_.maxFixedStepsPerFrame) {
        // Callbacks inside a step read the fixed step as their delta; the frame's own value comes
        // back after the steps.
        time_.deltaTime = time_.fixedDeltaTime;
        inFixedStep_ = true;
        Clock::time_point t = Clock::now();
        ForEachActive(fixedUpdateOrder_, [](Component* c) { c->FixedUpdate(); });
        profile_.fixedUpdate += Ms(t);
        t = Clock::now();
        RunSlot(SystemSlot::Physics, time_.fixedDeltaTime);
        profile_.physics += Ms(t);
        inFixedStep_ = false;
        accumulator_ -= step;
        ++steps;
    }
    // Only whole steps are dropped: 0.15 left with a step of 0.02 becomes 0.01, so the phase
    // within a step is kept.
    if (accumulator_ + 1e-9 >= step) accumulator_ = std::fmod(accumulator_, step);  // drop what a slow frame missed
    for (SceneSystem* system : slots_[static_cast<size_t>(SystemSlot::Physics)]) system->AfterFixedSteps(*this);
    time_.deltaTime = frameDelta;

    Clock::time_point t = Clock::now();
    ForEachActive(updateOrder_, [](Component* c) { c->Update(); });
    RunRoutines();
    profile_.update = Ms(t);
    t = Clock::now();
    RunSlot(SystemSlot::Tweens, time_.deltaTime);
    profile_.tweens = Ms(t);
    t = Clock::now();
    RunSlot(SystemSlot::Navigation, time_.deltaTime);
    profile_.navigation = Ms(t);
    t = Clock::now();
    RunSlot(SystemSlot::Animation, time_.deltaTime);
    profile_.animation = Ms(t);
    t = Clock::now();
    ForEachActive(lateUpdateOrder_, [](Component* c) { c->LateUpdate(); });
    profile_.lateUpdate = Ms(t);
    t = Clock::now();
    // Draw, like Input, gets the unscaled delta, while the slots between them get the scaled one.
    RunSlot(SystemSlot::Draw, dt);
    profile_.draw = Ms(t);

    // All walks are over here, so freeing is possible. inFrame_ is still set, so a Clear called
    // from OnDestroy is put off until a few lines below.
    ProcessDestruction();
    // The lists of types asked for once (at set-up, say) keep their new members waiting.
    for (TypeList* list : typeLists_) list->list.FlushLongTail();
    ++time_.frameCount;
    // Must drop before the clears below, which would otherwise only note themselves again.
    inFrame_ = false;
    if (pendingClear_) {
        pendingClear_ = false;
        Clear();
    }
    if (pendingLoad_ >= 0) {
        // The request is taken and reset before the loader runs, so a load asked for by the loader
        // survives and is served at the end of the next frame.
        int index = pendingLoad_;
        pendingLoad_ = -1;
        Clear();
        if (loader_)
            loader_(*this, index);
        else
            Log::Error("no scene loader is set; the scene stays empty");
    }
    profile_.total = Ms(frameStart);
}

}  // namespace th
