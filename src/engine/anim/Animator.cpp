/*
 * Runs a state machine that picks keyframed clips and writes their poses onto an entity's
 * children. Advance drives it: it loads the controller if its name changed, takes at most one
 * triggered transition, moves the play times on, fires the events passed, ends a blend or starts
 * an exit, and last writes the pose. All state sits in playback_, which EnsureLoaded builds on
 * first use, so the state queries call it before reading. Targets, bones and pose arrays share one
 * index, that of the controller's bindings. Event handlers run in the middle of Advance and may
 * change this animator.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/AnimatorController.h"
#include "engine/anim/AnimatorSystem.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace th {

TH_REGISTER_COMPONENT(Animator);

void Animator::Awake() { GetScene().GetSystem<AnimatorSystem>(); }

// A name is stored at most once, because TryTransitions erases a single entry when it consumes a
// trigger. Setting the same trigger twice before that starts one transition, not two. It works
// before loading, since EnsureLoaded carries triggers over.
void Animator::SetTrigger(std::string_view trigger) {
    auto& triggers = playback_->triggers;
    if (std::find(triggers.begin(), triggers.end(), trigger) == triggers.end()) triggers.emplace_back(trigger);
}

void Animator::ResetTrigger(std::string_view trigger) {
    std::erase_if(playback_->triggers, [&](const std::string& t) { return t == trigger; });
}

bool Animator::IsTriggerSet(std::string_view trigger) const {
    auto& triggers = playback_->triggers;
    return std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
}

void Animator::SetFloat(std::string_view parameter, float value) {
    auto& floats = playback_->floats;
    // The map compares with std::less<>, so the lookup takes the view as it is and a string is
    // built only for a new name.
    if (auto it = floats.find(parameter); it != floats.end())
        it->second = value;
    else
        floats.emplace(std::string(parameter), value);
}

float Animator::GetFloat(std::string_view parameter) const {
    // Loading first puts the controller's default values into the map; a default would otherwise
    // read as 0 until something else loads it.
    EnsureLoaded();
    auto& floats = playback_->floats;
    auto it = floats.find(parameter);
    return it == floats.end() ? 0.0f : it->second;
}

std::string Animator::CurrentStateName() const {
    EnsureLoaded();
    const Playback& p = *playback_;
    if (!p.controller) return {};
    return p.controller->states[static_cast<size_t>(p.current.state)].name;
}

std::string Animator::NextStateName() const {
    EnsureLoaded();
    const Playback& p = *playback_;
    if (!p.controller || !p.blending) return {};
    return p.controller->states[static_cast<size_t>(p.next.state)].name;
}

bool Animator::IsInState(std::string_view state) const {
    EnsureLoaded();
    const Playback& p = *playback_;
    // Without a controller only the empty name matches, in line with CurrentStateName returning an
    // empty string.
    if (!p.controller) return state.empty();
    return p.controller->states[static_cast<size_t>(p.current.state)].name == state;
}

bool Animator::IsEnteringState(std::string_view state) const {
    EnsureLoaded();
    const Playback& p = *playback_;
    if (!p.controller || !p.blending) return state.empty();
    return p.controller->states[static_cast<size_t>(p.next.state)].name == state;
}

double Animator::CurrentStateTime() const {
    EnsureLoaded();
    return playback_->controller ? playback_->current.time : 0.0;
}

float Animator::CurrentStateNormalizedTime() const {
    EnsureLoaded();
    const Playback& p = *playback_;
    if (!p.controller) return 0;
    const AnimatorState& s = p.controller->states[static_cast<size_t>(p.current.state)];
    // Not wrapped: 3 seconds into a 2 second loop gives 1.5. The reader refuses clips shorter than
    // kMinClipLength, so the length is above zero.
    return static_cast<float>(p.current.time / p.controller->clips[static_cast<size_t>(s.clip)].length);
}

const AnimatorController* Animator::Controller() const {
    EnsureLoaded();
    return playback_->controller.get();
}

void Animator::EnsureLoaded() const {
    Playback& p = *playback_;
    // The loaded flag tells a fresh playback from one loaded with an empty name. A failed load
    // counts as loaded too, so a missing controller is not looked up again until the name changes.
    if (p.loaded && p.loadedName == controller) return;
    // A new controller name starts over; what game code set meanwhile is kept.
    std::vector<std::string> triggers = std::move(p.triggers);
    std::map<std::string, float, std::less<>> floats = std::move(p.floats);
    p = Playback{};
    p.triggers = std::move(triggers);
    p.floats = std::move(floats);
    p.loaded = true;
    p.loadedName = controller;
    if (controller.empty()) return;
    p.controller = AnimatorController::Load(controller);
    if (!p.controller) return;
    // try_emplace leaves alone what SetFloat stored before loading; defaults only fill the gaps.
    for (auto& [name, value] : p.controller->parameters) p.floats.try_emplace(name, value);
    p.current = {p.controller->defaultState, 0};
    Bind(p);
}

void Animator::Bind(Playback& p) const {
    const AnimatorController& c = *p.controller;
    p.targets.assign(c.bindings.size(), Ref<Entity>());
    p.bones.assign(c.bindings.size(), nullptr);
    p.bonesLosses = GetEntity().SubtreeLosses();
    p.rest.assign(c.bindings.size(), Pose{});
    for (size_t i = 0; i < c.bindings.size(); ++i) {
        const std::string& path = c.bindings[i].path;
        Entity* e = &GetEntity();
        size_t pos = 0;
        // Walks the path one child name at a time. For "Body/ArmR" it takes characters 0 to 3,
        // goes on at 5, takes "ArmR" and stops at 10, past the size of 9. An empty path never
        // enters the loop and stays on this entity; empty parts between slashes are skipped.
        while (e && pos < path.size()) {
            size_t end = path.find('/', pos);
            if (end == std::string::npos) end = path.size();
            if (end > pos) e = e->FindChild(std::string_view(path).substr(pos, end - pos));
            pos = end + 1;
        }
        if (!e) {
            if (c.ShouldReportMissing(path))
                Log::Warning(c.source + ": no child \"" + path + "\" below " + GetEntity().Path() +
                             "; its track is ignored");
            // Target and bone stay null, so ApplyPose passes over this binding while the others
            // keep playing.
            continue;
        }
        p.targets[i] = e;
        p.bones[i] = e;
        p.rest[i] = {e->LocalPosition(), e->LocalRotation()};
    }
}

float Animator::StateSpeed(int state) const {
    const AnimatorState& s = playback_->controller->states[static_cast<size_t>(state)];
    float speed = s.speed;
    if (!s.speedParameter.empty()) {
        auto it = playback_->floats.find(s.speedParameter);
        speed *= it == playback_->floats.end() ? 1.0f : it->second;
    }
    // Negative, infinite and NaN speeds become 0. Play time therefore never runs backwards, which
    // event firing relies on.
    return std::isfinite(speed) && speed > 0 ? speed : 0.0f;
}

// A duration of 0 switches at once and leaves blending false, so ApplyPose never divides by a zero
// blendDuration. Otherwise the old state keeps playing beside the new one until Advance promotes
// next to current.
void Animator::StartBlend(Playback& p, int to, float duration) {
    if (duration <= 0) {
        p.current = {to, 0};
        p.next = {};
        p.blending = false;
        return;
    }
    p.next = {to, 0};
    p.blending = true;
    p.blendDuration = duration;
    p.blendElapsed = 0;
}

bool Animator::TryTransitions(Playback& p) {
    const AnimatorController& c = *p.controller;
    // Play time is scaled by the state's speed, so at speed 2 a holdTime of 1 ends after half a
    // second. Triggers set meanwhile stay set and are tried again on later frames.
    if (p.current.time < c.states[static_cast<size_t>(p.current.state)].holdTime) return false;
    // The controller's list order decides between several set triggers, not the order in which
    // they were set.
    for (const AnimatorTransition& t : c.transitions) {
        auto set = std::find(p.triggers.begin(), p.triggers.end(), t.trigger);
        if (set == p.triggers.end()) continue;
        if (!t.fromAny && std::find(t.from.begin(), t.from.end(), p.current.state) == t.from.end()) continue;
        if (t.to == p.current.state) {
            // The trigger stays set here, and a later transition in the list may still use it.
            if (t.self == SelfTransition::None) continue;
            p.triggers.erase(set);
            // A restart blends the state into itself, its old play time in current and time 0 in
            // next. Consume only clears the trigger.
            if (t.self == SelfTransition::Restart) StartBlend(p, t.to, t.blend);
            return true;
        }
        p.triggers.erase(set);
        StartBlend(p, t.to, t.blend);
        return true;
    }
    return false;
}

void Animator::FireEvents(int state, double from, double to) {
    const AnimatorController& c = *playback_->controller;
    const AnimationClip& clip = c.clips[static_cast<size_t>(c.states[static_cast<size_t>(state)].clip)];
    if (clip.events.empty()) return;
    std::vector<Component*> receivers;
    clip.ForEachEventPassed(from, to, [&](const AnimationEvent& e) {
        if (!IsActiveAndEnabled()) return;  // an earlier event switched the entity off
        receivers.clear();
        // Gathered anew for each event, since the handler of an earlier one may have added or
        // removed components.
        GetEntity().GetComponents(receivers);
        bool answered = false;
        // No short circuit: every component gets the call, even after one has answered.
        for (Component* r : receivers) answered |= r->Invoke(e.name);
        auto& reported = playback_->reportedEvents;
        if (!answered && std::find(reported.begin(), reported.end(), e.name) == reported.end()) {
            reported.push_back(e.name);
            Log::Debug("animation event \"" + e.name + "\" of " + c.source + " has no receiver on " +
                       GetEntity().Path());
        }
    });
}

void Animator::EvaluateState(const PlayingState& s, std::vector<Pose>& out) const {
    const Playback& p = *playback_;
    const AnimatorController& c = *p.controller;
    int clipIndex = c.states[static_cast<size_t>(s.state)].clip;
    const AnimationClip& clip = c.clips[static_cast<size_t>(clipIndex)];
    const std::vector<int>& tracks = c.TracksOf(clipIndex);
    float t = clip.LocalTime(s.time);
    // Starting from the rest pose returns whatever this clip does not key to its authored place,
    // instead of leaving it as the previous state had it.
    out = p.rest;
    for (size_t b = 0; b < tracks.size(); ++b) {
        if (tracks[b] < 0) continue;
        const AnimationTrack& track = clip.tracks[static_cast<size_t>(tracks[b])];
        if (!track.rotation.empty())
            out[b].rotation = clip.SampleRotation(track.rotation, t, track.interpolation);
        if (!track.position.empty()) out[b].position = clip.Sample(track.position, t, track.interpolation);
    }
}

void Animator::ApplyPose(Playback& p) {
    const AnimatorController& c = *p.controller;
    if (const uint32_t losses = GetEntity().SubtreeLosses(); losses != p.bonesLosses) {
        // A target moved out from under the entity is reached through its reference alone.
        for (size_t b = 0; b < p.bones.size(); ++b) {
            Entity* e = p.targets[b].Get();
            p.bones[b] = e && e->IsDescendantOf(&GetEntity()) ? e : nullptr;
        }
        p.bonesLosses = losses;
    }
    for (const Entity* e : p.bones)
        if (e) e->PrefetchPlacement();
    EvaluateState(p.current, p.poseA);
    if (p.blending) {
        EvaluateState(p.next, p.poseB);
        // With a blendDuration of 0.25 and 0.125 elapsed the weight is 0.5, halfway between the
        // two poses.
        float w = std::clamp(p.blendElapsed / p.blendDuration, 0.0f, 1.0f);
        for (size_t b = 0; b < p.poseA.size(); ++b) {
            p.poseA[b].position = glm::mix(p.poseA[b].position, p.poseB[b].position, w);
            p.poseA[b].rotation = glm::slerp(p.poseA[b].rotation, p.poseB[b].rotation, w);
        }
    }
    for (size_t b = 0; b < c.bindings.size(); ++b) {
        // A null bone may still have a living target outside this entity; the reference finds it,
        // or gives null once it is gone.
        Entity* e = p.bones[b] ? p.bones[b] : p.targets[b].Get();
        if (!e) continue;
        // Channels that no clip of the controller keys are not written, so other code can drive
        // them.
        if (c.bindings[b].rotation) e->SetLocalRotation(glm::normalize(p.poseA[b].rotation));
        if (c.bindings[b].position) e->SetLocalPosition(p.poseA[b].position);
    }
}

void Animator::Advance(float dt) {
    EnsureLoaded();
    Playback& p = *playback_;
    // This copy keeps the controller and its clips alive while FireEvents walks them, even if a
    // handler makes EnsureLoaded replace the playback.
    std::shared_ptr<const AnimatorController> c = p.controller;
    if (!c) return;
    // Written this way round so that NaN also becomes 0. A zero step fires no events but still
    // takes transitions and applies the pose.
    if (!(dt > 0)) dt = 0;

    // A running blend is not interrupted; triggers wait in the list until it has ended.
    if (!p.blending) TryTransitions(p);

    double from = p.current.time;
    p.current.time += static_cast<double>(dt) * StateSpeed(p.current.state);
    FireEvents(p.current.state, from, p.current.time);
    // The playback is replaced only if the handler also made something call EnsureLoaded. A
    // changed name alone is picked up by the next Advance.
    if (p.controller != c) return;  // an event handler switched controllers
    if (p.blending) {
        from = p.next.time;
        p.next.time += static_cast<double>(dt) * StateSpeed(p.next.state);
        FireEvents(p.next.state, from, p.next.time);
        if (p.controller != c) return;
        p.blendElapsed += dt;
        if (p.blendElapsed >= p.blendDuration) {
            // The new state keeps the time it gathered during the blend, so its motion goes on
            // without a jump.
            p.current = p.next;
            p.next = {};
            p.blending = false;
        }
    } else {
        const AnimatorState& s = c->states[static_cast<size_t>(p.current.state)];
        const AnimationClip& clip = c->clips[static_cast<size_t>(s.clip)];
        // Checked after the time has moved on, so events at the clip's end fire before the state
        // is left. Time beyond the end is dropped: the exit state starts at 0.
        if (!clip.loop && s.exitState >= 0 && p.current.time >= clip.length) StartBlend(p, s.exitState, s.exitBlend);
    }
    ApplyPose(p);
}

}  // namespace th
