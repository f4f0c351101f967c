#pragma once
#include <functional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/tween/Ease.h"

namespace th {

class Graphic;
class RectTransform;
class Tweens;

// Options of the tween just started. Returned by every starter of Tweens; valid until the next
// start. Setting options on a tween that has already been cancelled does nothing.
class TweenBuilder {
public:
    // Seconds to wait before the tween first moves; the from-value is read after it. [Default: 0]
    TweenBuilder& SetDelay(float seconds);
    // Easing curve. [Default: Ease::Linear]
    TweenBuilder& SetEase(Ease ease);
    // Plays forward then back; cycles counts forward-and-back pairs, −1 (any negative) endless,
    // 0 no loop. A finished loop ends at the from-value. [Usual: −1]
    TweenBuilder& SetLoopPingPong(int cycles = -1);
    // Called on every advance with the current value (value tweens) or the eased share of the
    // change (every other kind), the last call with the end value.
    TweenBuilder& OnUpdate(std::function<void(float)> step);
    // Called once when the tween ends, after its last step; never when cancelled. For a delayed
    // call this replaces the call given at the start.
    TweenBuilder& OnComplete(std::function<void()> done);
    // The tween's id: positive, never reused.
    int Id() const { return id_; }

private:
    friend class Tweens;
    Tweens* tweens_ = nullptr;
    int slot_ = -1;
    int id_ = -1;
};

// The scene's tweens and delayed calls (a scene system, reached with GetTweens).
//
// Every frame, in the Tweens phase, running tweens advance by the frame's scaled time, in the
// order they were started; a tween that reaches its end applies its end value and runs its
// completion right there, before later tweens advance. A tween started during this phase (by
// a completion or step) first advances in the next frame; one started earlier in a frame
// advances in that frame already. A property tween reads its from-value when it first advances
// after its delay. A tween whose target entity or component has been destroyed no longer
// touches it but keeps its timing and still runs its completion. Tweens belong to the Scene
// object, not to its entities: they survive Clear and scene loads until cancelled.
class Tweens final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Tweens;

    Tweens();
    ~Tweens() override;

    // Pre-sizes the pool for this many tweens at once; more still work but log one warning.
    // [Usual: 3000]
    void Init(int capacity);

    // A number from `from` to `to` over `duration` seconds, reported through OnUpdate.
    TweenBuilder& Value(float from, float to, float duration);
    // Calls `call` once `duration` seconds have passed.
    TweenBuilder& DelayedCall(float duration, std::function<void()> call);
    // The entity's world position to `world`.
    TweenBuilder& Move(Entity& entity, glm::vec3 world, float duration);
    // The entity's world y to `worldY`; x and z are left as they are at each step.
    TweenBuilder& MoveY(Entity& entity, float worldY, float duration);
    // The entity's local y to `localY`.
    TweenBuilder& MoveLocalY(Entity& entity, float localY, float duration);
    // The rect's anchoredPosition.y to `y` (reference pixels).
    TweenBuilder& MoveAnchoredY(RectTransform& rect, float y, float duration);
    // The entity's local scale to `localScale`.
    TweenBuilder& Scale(Entity& entity, glm::vec3 localScale, float duration);
    // The z of the entity's local scale to `z`.
    TweenBuilder& ScaleZ(Entity& entity, float z, float duration);
    // Turns the entity about its local z axis until that angle reads `localDegrees`, the short
    // way round; the turns about x and y are kept.
    TweenBuilder& RotateZ(Entity& entity, float localDegrees, float duration);
    // The alpha of a UI image or label to `alpha` (0 transparent, 1 opaque).
    TweenBuilder& Alpha(Graphic& graphic, float alpha, float duration);

    // True from the start of tween `id` until its completion has run (or it is cancelled);
    // false for −1 and unknown ids.
    bool IsTweening(int id) const;
    // Stops tween `id` where it is, without its completion; unknown, finished or −1: nothing.
    void Cancel(int id);
    // Stops every tween, without completions.
    void CancelAll();
    // Tweens running or waiting for their delay.
    int Count() const { return live_; }

    // Advances the tweens by dt scaled seconds (the scene calls this once a frame).
    void Run(Scene& scene, float dt) override;

private:
    friend class TweenBuilder;
    enum class Kind : unsigned char;
    struct Slot;  // one tween's state, in Tweens.cpp
    // A started tween in start order; stale once its slot holds another id.
    struct Entry {
        int id;
        int slot;
    };

    TweenBuilder& Start(Kind kind, float duration);
    // A property tween toward `to` on an entity or a UI component.
    TweenBuilder& StartOn(Kind kind, float duration, Entity* entity, Component* component, const glm::vec3& to);
    Slot* Target(const TweenBuilder& builder);  // the builder's tween, null once it has ended
    void Begin(Slot& slot);
    void Apply(Slot& slot, float share);
    void Advance(Entry entry);
    void Release(int slot);
    const Entry* Find(int id) const;
    void Compact();

    std::vector<Slot> slots_;
    std::vector<int> free_;
    std::vector<Entry> order_;  // ids increase along it
    TweenBuilder builder_;
    double clock_ = 0;  // scaled seconds advanced so far
    int nextId_ = 1;
    int live_ = 0;
    int capacity_ = 256;
    bool warned_ = false;
    size_t stale_ = 0;  // entries of order_ whose tween has ended
};

// The scene's Tweens system.
inline Tweens& GetTweens(Scene& scene) { return scene.GetSystem<Tweens>(); }

}  // namespace th
