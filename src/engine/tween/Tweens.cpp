/*
 * Runs timed changes from a pool of reusable slots. Starting one takes a slot, a fresh id and an
 * entry at the end of order_; an entry counts only while its slot still holds the same id. Run
 * moves the clock and visits the entries, and Advance turns elapsed time into a share, applies it,
 * makes the callbacks and releases a finished slot. Callbacks may start or cancel tweens, which
 * can move slots_ in memory or reuse a slot, so code after a callback has to index slots_ again
 * and compare ids.
 */
#include "engine/tween/Tweens.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace th {
namespace {
// Slack on the end of a delay or duration, so that frame times summed in floating point still
// reach a boundary they land on (60 frames of 1/60 s reach one second).
constexpr double kTimeSlack = 1e-5;

// The angle of a rotation about its local z axis, in degrees, as Euler angles applied z, then x,
// then y read it.
float AngleZ(const glm::quat& q) {
    // glm indexes columns first, so these are the second row's entries, cos x · sin z and cos x ·
    // cos z. The shared factor cancels in atan2 while cos x is positive.
    glm::mat3 m = glm::mat3_cast(q);
    return glm::degrees(std::atan2(m[0][1], m[1][1]));
}
}  // namespace

// AnchoredY and Alpha act on a component, Value and Call on no target, the others on an entity. A
// new kind needs a case in both Begin and Apply.
enum class Tweens::Kind : unsigned char { Value, Call, Move, MoveY, MoveLocalY, AnchoredY, Scale, ScaleZ, RotateZ, Alpha };

// Slots are reused: Start resets the timing fields and options, Release the references and
// callbacks. A new field that must not leak into the next tween has to be reset in one of them.
struct Tweens::Slot {
    int id = 0;  // 0: free
    Kind kind = Kind::Value;
    Ease ease = Ease::Linear;
    bool begun = false;  // from-value read
    int cycles = 0;      // ping-pong pairs; negative endless
    double start = 0;    // clock_ at the start
    float delay = 0;
    float duration = 0;
    double perSecond = 0;  // 1 / duration, 0 for an instant tween
    // Single-number kinds fill all three components and read x back; Move and Scale use the whole
    // vector. RotateZ holds degrees.
    glm::vec3 from{0};
    glm::vec3 to{0};
    glm::quat rotation{1, 0, 0, 0};  // RotateZ: local rotation when it began
    Ref<Entity> entity;
    Ref<Component> component;  // the RectTransform or Graphic of the UI kinds
    std::function<void(float)> onUpdate;
    std::function<void()> onComplete;
};

// The id comparison protects a later tween that has taken over the slot from options meant for the
// earlier one.
Tweens::Slot* Tweens::Target(const TweenBuilder& builder) {
    Slot& slot = slots_[builder.slot_];
    return slot.id == builder.id_ ? &slot : nullptr;
}

TweenBuilder& TweenBuilder::SetDelay(float seconds) {
    // A builder that no starter has filled in has no tweens_, so the option is ignored. A negative
    // delay becomes 0.
    if (auto* slot = tweens_ ? tweens_->Target(*this) : nullptr) slot->delay = std::max(0.0f, seconds);
    return *this;
}
TweenBuilder& TweenBuilder::SetEase(Ease ease) {
    if (auto* slot = tweens_ ? tweens_->Target(*this) : nullptr) slot->ease = ease;
    return *this;
}
TweenBuilder& TweenBuilder::SetLoopPingPong(int cycles) {
    if (auto* slot = tweens_ ? tweens_->Target(*this) : nullptr) slot->cycles = cycles < 0 ? -1 : cycles;
    return *this;
}
TweenBuilder& TweenBuilder::OnUpdate(std::function<void(float)> step) {
    if (auto* slot = tweens_ ? tweens_->Target(*this) : nullptr) slot->onUpdate = std::move(step);
    return *this;
}
TweenBuilder& TweenBuilder::OnComplete(std::function<void()> done) {
    if (auto* slot = tweens_ ? tweens_->Target(*this) : nullptr) slot->onComplete = std::move(done);
    return *this;
}

Tweens::Tweens() { Init(capacity_); }
Tweens::~Tweens() = default;

// May be called again while tweens exist: reserve keeps the contents and does not shrink. Clearing
// warned_ allows one more warning for the new capacity.
void Tweens::Init(int capacity) {
    assert(capacity >= 0);
    capacity_ = capacity;
    warned_ = false;
    slots_.reserve(capacity);
    free_.reserve(capacity);
    order_.reserve(capacity);
}

// All starters come through here. The one shared builder_ is pointed at the new tween, which is
// why an earlier returned reference then refers to the new one.
TweenBuilder& Tweens::Start(Kind kind, float duration) {
    int index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<int>(slots_.size());
        slots_.emplace_back();
    }
    if (++live_ > capacity_ && !warned_) {
        warned_ = true;
        Log::Warning("tweens: more than " + std::to_string(capacity_) +
                     " at once; the pool grows (raise the capacity given to Tweens::Init)");
    }
    // Taken only after emplace_back, which may move all the slots.
    Slot& slot = slots_[index];
    slot.id = nextId_++;
    slot.kind = kind;
    slot.ease = Ease::Linear;
    slot.begun = false;
    slot.cycles = 0;
    // The clock stands at the end of the last Run, so the first advance covers a full frame:
    // started at 2.0 with a next dt of 0.02, it has 0.02 elapsed.
    slot.start = clock_;
    slot.delay = 0;
    slot.duration = std::max(0.0f, duration);
    slot.perSecond = slot.duration > 0 ? 1.0 / slot.duration : 0;
    // Ids grow with each start, so appending keeps order_ sorted for the binary search in Find.
    order_.push_back({slot.id, index});
    builder_.tweens_ = this;
    builder_.slot_ = index;
    builder_.id_ = slot.id;
    return builder_;
}

TweenBuilder& Tweens::Value(float from, float to, float duration) {
    TweenBuilder& b = Start(Kind::Value, duration);
    slots_[b.slot_].from = glm::vec3(from);
    slots_[b.slot_].to = glm::vec3(to);
    return b;
}

TweenBuilder& Tweens::DelayedCall(float duration, std::function<void()> call) {
    TweenBuilder& b = Start(Kind::Call, duration);
    // The call is stored as the completion, so Advance needs no special case to run it.
    slots_[b.slot_].onComplete = std::move(call);
    return b;
}

// Only the end value is stored here; Begin reads the from-value at the first advance. The
// reference not passed stays empty.
TweenBuilder& Tweens::StartOn(Kind kind, float duration, Entity* entity, Component* component,
                              const glm::vec3& to) {
    TweenBuilder& b = Start(kind, duration);
    Slot& slot = slots_[b.slot_];
    if (entity) slot.entity = entity;
    if (component) slot.component = component;
    slot.to = to;
    return b;
}

TweenBuilder& Tweens::Move(Entity& entity, glm::vec3 world, float duration) {
    return StartOn(Kind::Move, duration, &entity, nullptr, world);
}

TweenBuilder& Tweens::MoveY(Entity& entity, float worldY, float duration) {
    return StartOn(Kind::MoveY, duration, &entity, nullptr, glm::vec3(worldY));
}

TweenBuilder& Tweens::MoveLocalY(Entity& entity, float localY, float duration) {
    return StartOn(Kind::MoveLocalY, duration, &entity, nullptr, glm::vec3(localY));
}

TweenBuilder& Tweens::MoveAnchoredY(RectTransform& rect, float y, float duration) {
    return StartOn(Kind::AnchoredY, duration, nullptr, &rect, glm::vec3(y));
}

TweenBuilder& Tweens::Scale(Entity& entity, glm::vec3 localScale, float duration) {
    return StartOn(Kind::Scale, duration, &entity, nullptr, localScale);
}

TweenBuilder& Tweens::ScaleZ(Entity& entity, float z, float duration) {
    return StartOn(Kind::ScaleZ, duration, &entity, nullptr, glm::vec3(z));
}

TweenBuilder& Tweens::RotateZ(Entity& entity, float localDegrees, float duration) {
    return StartOn(Kind::RotateZ, duration, &entity, nullptr, glm::vec3(localDegrees));
}

TweenBuilder& Tweens::Alpha(Graphic& graphic, float alpha, float duration) {
    return StartOn(Kind::Alpha, duration, nullptr, &graphic, glm::vec3(alpha));
}

// Reads the from-value of a property tween. Value tweens carry theirs; a target that is gone
// leaves nothing to read (and nothing will be written).
void Tweens::Begin(Slot& slot) {
    // Set even when the target is gone, so the from-value is read at most once.
    slot.begun = true;
    Entity* e = slot.entity.Get();
    switch (slot.kind) {
        case Kind::Value:
        case Kind::Call: return;
        case Kind::Move:
            if (e) slot.from = e->Position();
            return;
        case Kind::MoveY:
            if (e) slot.from = glm::vec3(e->Position().y);
            return;
        case Kind::MoveLocalY:
            if (e) slot.from = glm::vec3(e->LocalPosition().y);
            return;
        case Kind::Scale:
            if (e) slot.from = e->LocalScale();
            return;
        case Kind::ScaleZ:
            if (e) slot.from = glm::vec3(e->LocalScale().z);
            return;
        case Kind::RotateZ:
            if (e) {
                slot.rotation = e->LocalRotation();
                float from = AngleZ(slot.rotation);
                // From 170 to -170 the difference of -340 becomes 20, so the tween runs from 170
                // to 190 instead of back through 0.
                float to = from + std::remainder(slot.to.x - from, 360.0f);  // the short way round
                slot.from = glm::vec3(from);
                slot.to = glm::vec3(to);
            }
            return;
        case Kind::AnchoredY:
            // The cast relies on MoveAnchoredY being the one starter of this kind, as Alpha below
            // relies on its own.
            if (Component* c = slot.component.Get()) slot.from = glm::vec3(static_cast<RectTransform*>(c)->anchoredPosition.y);
            return;
        case Kind::Alpha:
            if (Component* c = slot.component.Get()) slot.from = glm::vec3(static_cast<Graphic*>(c)->Alpha());
            return;
    }
}

// Writes the property at `share` of the change (mix keeps the end values exact).
void Tweens::Apply(Slot& slot, float share) {
    const float value = glm::mix(slot.from.x, slot.to.x, share);
    if (slot.kind == Kind::AnchoredY || slot.kind == Kind::Alpha) {
        Component* c = slot.component.Get();
        if (!c) return;
        if (slot.kind == Kind::AnchoredY)
            static_cast<RectTransform*>(c)->anchoredPosition.y = value;
        else
            static_cast<Graphic*>(c)->SetAlpha(value);
        return;
    }
    Entity* e = slot.entity.Get();
    if (!e) return;
    switch (slot.kind) {
        case Kind::Move: e->SetPosition(glm::mix(slot.from, slot.to, share)); return;
        case Kind::MoveY: {
            // The position is read afresh at each step, so changes made to x and z by others
            // meanwhile survive.
            glm::vec3 p = e->Position();
            p.y = value;
            e->SetPosition(p);
            return;
        }
        case Kind::MoveLocalY: {
            glm::vec3 p = e->LocalPosition();
            p.y = value;
            e->SetLocalPosition(p);
            return;
        }
        case Kind::Scale: e->SetLocalScale(glm::mix(slot.from, slot.to, share)); return;
        case Kind::ScaleZ: {
            glm::vec3 s = e->LocalScale();
            s.z = value;
            e->SetLocalScale(s);
            return;
        }
        case Kind::RotateZ:
            // Multiplying on the right turns about the local z axis. Starting from the stored
            // rotation each time keeps rounding errors from adding up.
            e->SetLocalRotation(slot.rotation *
                                glm::angleAxis(glm::radians(value - slot.from.x), glm::vec3(0, 0, 1)));
            return;
        case Kind::Value:
        case Kind::Call:
        case Kind::AnchoredY:
        case Kind::Alpha: return;
    }
}

// The entry is passed by value because a callback that starts a tween may reallocate order_.
void Tweens::Advance(Entry entry) {
    Slot& slot = slots_[entry.slot];
    double elapsed = clock_ - slot.start - slot.delay;
    // Still within the delay: nothing is read, written or reported.
    if (elapsed + kTimeSlack < 0) return;
    if (!slot.begun) Begin(slot);

    bool done;
    double t;  // time fraction of the current leg
    if (slot.cycles == 0) {
        // A zero duration is done at the first advance after the delay. t is set to exactly 1, so
        // the last step lands on the end value even when the frame overshoots it.
        done = elapsed + kTimeSlack >= slot.duration;
        t = done ? 1 : elapsed * slot.perSecond;
    } else if (slot.cycles > 0 && elapsed + kTimeSlack >= 2.0 * slot.duration * slot.cycles) {
        // Each cycle takes two durations: 3 cycles of 0.5 s end at 3 s. Time 0 puts the target
        // back at its from-value.
        done = true;
        t = 0;
    } else {
        done = false;
        // The slack can let elapsed be slightly negative here, which would give a phase just under
        // 2.
        double legs = std::max(0.0, elapsed) * slot.perSecond;
        // With a duration of 0.5 and 1.7 s elapsed, legs is 3.4 and phase 1.4, so t is 0.6 on the
        // way back.
        double phase = legs - 2 * std::floor(legs * 0.5);  // position within the forward-and-back pair
        t = phase <= 1 ? phase : 2 - phase;
    }
    float share = Evaluate(slot.ease, static_cast<float>(t));
    Apply(slot, share);

    if (slot.onUpdate) {
        float reported = slot.kind == Kind::Value ? glm::mix(slot.from.x, slot.to.x, share) : share;
        // Moved out for the call: the step may start tweens (growing the pool) or cancel this one.
        std::function<void(float)> step = std::move(slot.onUpdate);
        step(reported);
        // The step may have cancelled this tween, and the slot may already serve another. Putting
        // the step back would then give that tween a foreign callback.
        if (slots_[entry.slot].id != entry.id) return;
        slots_[entry.slot].onUpdate = std::move(step);
    }
    if (!done) return;
    // Moved out for the same reason as the step. The slot is held until the call returns, so
    // IsTweening still answers true inside it unless the tween is cancelled.
    std::function<void()> complete = std::move(slots_[entry.slot].onComplete);
    if (complete) complete();
    // If the completion cancelled its own tween, the slot is already released. Releasing it twice
    // would put its index in free_ twice and give two tweens one slot.
    if (slots_[entry.slot].id == entry.id) Release(entry.slot);
}

// The caller must have checked that the slot is in use. The entry in order_ stays behind as stale,
// because erasing it here would shift the entries under a running Run loop.
void Tweens::Release(int index) {
    Slot& slot = slots_[index];
    slot.id = 0;
    slot.entity.Reset();
    slot.component.Reset();
    slot.onUpdate = nullptr;
    slot.onComplete = nullptr;
    free_.push_back(index);
    --live_;
    ++stale_;
}

// The slot's id is compared too, since an ended tween keeps its entry until Compact. The pointer
// holds only until order_ next changes.
const Tweens::Entry* Tweens::Find(int id) const {
    if (id <= 0) return nullptr;
    auto it = std::lower_bound(order_.begin(), order_.end(), id,
                               [](const Entry& e, int value) { return e.id < value; });
    if (it == order_.end() || it->id != id || slots_[it->slot].id != id) return nullptr;
    return &*it;
}

bool Tweens::IsTweening(int id) const { return Find(id) != nullptr; }

void Tweens::Cancel(int id) {
    if (const Entry* entry = Find(id)) Release(entry->slot);
}

// Entries are left for Compact, so this also works from a callback: the rest of the Run loop finds
// no matching ids.
void Tweens::CancelAll() {
    for (const Entry& entry : order_)
        if (slots_[entry.slot].id == entry.id) Release(entry.slot);
}

void Tweens::Compact() {
    if (stale_ == 0) return;
    // erase_if keeps the remaining entries in order, which both Find and the order of advancing
    // depend on.
    std::erase_if(order_, [this](const Entry& e) { return slots_[e.slot].id != e.id; });
    stale_ = 0;
}

void Tweens::Run(Scene&, float dt) {
    // The clock moves before any callback, so a tween started by one counts from the end of this
    // frame.
    clock_ += dt;
    // Only the tweens started before this phase; the ones its callbacks start wait a frame.
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        // Copied because order_ may grow during the call. It does not shrink until Compact after
        // the loop, so indices below count stay valid.
        Entry entry = order_[i];
        if (slots_[entry.slot].id == entry.id) Advance(entry);
    }
    Compact();
}

}  // namespace th
