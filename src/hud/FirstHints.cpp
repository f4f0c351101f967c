/*
 * Picks at most one tutorial hint per frame and aims an arrow at its goal. Start loads the done
 * bits and takes the current deed counts as a baseline; LateUpdate then turns any rise in a count
 * into a done bit, checks that play allows a hint, handles the skip keys and shows the first open
 * step that Wants accepts. Changes to the done bits go through SetDone, which also saves them, and
 * changes of the visible step go through Show. PlacePointer runs after Show, because it tests the
 * arrow against the panel just made visible.
 */
#include "hud/FirstHints.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "engine/input/Input.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "game/GameManager.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(FirstHints);

namespace {
constexpr float kBobHz = 1.6f;     // the arrow's bobbing toward its goal, per second
constexpr float kBobDepth = 0.2f;  // ... by this share of the lift

// The component of the kind nearest to `from` among those `wanted` accepts, or null.
template <class T, class Pred>
T* Nearest(const Scene& scene, glm::vec3 from, Pred wanted) {
    T* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    // The predicate doubles as a loop body: it records the best match and returns false to keep
    // the search going. Distance is squared and ignores height, which is enough for comparing, and
    // on a tie the first one found stays.
    scene.FindComponentIf<T>([&](T* t) {
        if (!wanted(*t)) return false;
        glm::vec3 d = t->GetEntity().Position() - from;
        float distance = d.x * d.x + d.z * d.z;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = t;
        }
        return false;  // walk them all
    });
    return best;
}
// Whether the screen rect of `box` meets a rect of half size `half` around `centre`.
bool Covers(const Entity& box, glm::vec2 centre, glm::vec2 half) {
    // Rects that merely touch do not count as meeting, and neither does an entity without a
    // RectTransform.
    const RectTransform* rect = box.GetComponent<RectTransform>();
    if (!rect) return false;
    const Rect r = rect->ScreenRect();
    return centre.x + half.x > r.min.x && centre.x - half.x < r.max.x && centre.y + half.y > r.min.y &&
           centre.y - half.y < r.max.y;
}
}  // namespace

void FirstHints::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(Panel);
    TH_FIELD(Text);
    TH_FIELD(Pointer);
    TH_FIELD(SpawnButton);
    TH_FIELD(texts);
    TH_FIELD(showDelay);
    TH_FIELD(edgeBuffer);
    TH_FIELD(lift);
}

// Writes to error only on failure, so the caller must pass a real string.
bool FirstHints::Validate(std::string* error) {
    if (texts.size() != static_cast<size_t>(kDeedCount)) {
        *error = "texts needs one text per step (" + std::to_string(kDeedCount) + "), not " + std::to_string(texts.size());
        return false;
    }
    return true;
}

bool FirstHints::Invoke(std::string_view operation) {
    if (operation == "Skip") Skip();
    else if (operation == "SkipAll") SkipAll();
    else if (operation == "ShowAgain") ShowAgain();
    else return false;
    return true;
}

// A missing key reads as 0, no steps done. With four steps the valid range is 0 to 15; anything
// else is reported once per process and read as 0, while the stored value itself stays.
int FirstHints::ReadDone() {
    int done = Storage::Default().GetInt(kStoreKey, 0);
    if (done >= 0 && done <= kAllDone) return done;
    static bool warned = false;
    if (!warned) Log::Warning("stored " + std::string(kStoreKey) + " = " + std::to_string(done) + " names no hints; showing them all");
    warned = true;
    return 0;
}

void FirstHints::Start() {
    state_->done = ReadDone();
    const PlayerDeeds& deeds = GetScene().GetSystem<PlayerDeeds>();
    // Deeds counted before this point become the baseline, so only later ones complete a step.
    for (int k = 0; k < kDeedCount; ++k) state_->seen[static_cast<size_t>(k)] = deeds.Count(static_cast<Deed>(k));
    // Nothing is shown yet, but this still hides a panel or arrow that was authored active.
    Show(-1);
}

// Returns early when nothing changes, so repeating a deed, such as chopping a second tree, does
// not write to the store again.
void FirstHints::SetDone(int done) {
    if (done == state_->done) return;
    state_->done = done;
    Storage::Default().SetInt(kStoreKey, done);
}

void FirstHints::Skip() {
    // With step 2 shown and done at 1, this gives 1 | 4 = 5. With no hint shown there is nothing
    // to mark.
    if (state_->shown >= 0) SetDone(state_->done | (1 << state_->shown));
    Show(-1);
}

void FirstHints::SkipAll() {
    SetDone(kAllDone);
    Show(-1);
}

// Restarts the delay as well. The baseline counts stay, so deeds already counted do not close the
// steps again at once.
void FirstHints::ShowAgain() {
    SetDone(0);
    state_->playTime = 0;
}

void FirstHints::Show(int step) {
    State& state = *state_;
    const bool changed = step != state.shown;
    state.shown = step;
    if (Panel && Panel->ActiveSelf() != (step >= 0)) Panel->SetActive(step >= 0);
    // Only hiding happens here. PlacePointer turns the arrow on once it has a position for it.
    if (Pointer && step < 0 && Pointer->ActiveSelf()) Pointer->SetActive(false);
    if (changed && step >= 0 && Text && static_cast<size_t>(step) < texts.size()) Text->text = texts[static_cast<size_t>(step)];
}

// Resets the goal first, so nothing carries over from another step. Without a player, distances
// are measured from the world origin.
bool FirstHints::Wants(Deed step, Goal* goal) {
    *goal = Goal{};
    PlayerController* player = PlayerController::Instance.Get();
    const glm::vec3 from = player ? player->GetEntity().Position() : glm::vec3(0);
    const Scene& scene = GetScene();
    const Component* nearest = nullptr;
    switch (step) {
        case Deed::TreeChopped:
            nearest = Nearest<Resource>(scene, from, [](const Resource& r) {
                return r.MyType == Resource::ResourceType::Tree && r.MyQuantity > 0;
            });
            break;
        case Deed::WoodDelivered:
            nearest = Nearest<TowerBuildSite>(scene, from, [](const TowerBuildSite& s) { return !s.towerBuilt; });
            break;
        case Deed::WaveCalled:
            goal->onButton = true;
            // The RectTransform is required here because PlacePointer uses it without checking.
            return SpawnButton && SpawnButton->ActiveInHierarchy() && SpawnButton->GetComponent<RectTransform>();
        case Deed::TowerRepaired:
            nearest = Nearest<Tower>(scene, from, [](const Tower& t) { return t.damaged && t.active && t.WasBuild; });
            break;
        case Deed::Count: break;
    }
    if (nearest) goal->world = nearest->GetEntity().Position();
    return nearest != nullptr;
}

void FirstHints::PlacePointer(const Goal& goal) {
    RectTransform* rect = Pointer ? Pointer->GetComponent<RectTransform>() : nullptr;
    Camera* camera = Camera::Main(GetScene());
    if (!rect || !camera) return;
    const Canvas* canvas = GetEntity().GetComponentInParent<Canvas>();
    // Turns the reference pixels of lift and edgeBuffer into screen pixels.
    const float scale = canvas ? canvas->ScaleFactor() : 1.0f;
    const glm::vec2 size = glm::vec2(GetScene().ScreenSize());
    // Swings between 0.8 and 1.2, so a lift of 110 at scale 1 moves between 88 and 132 pixels.
    const float bob = 1 + kBobDepth * std::sin(GetTime().time * kBobHz * 6.2831853f);
    glm::vec2 at;
    float angle = 0;  // radians from pointing up, counter-clockwise
    if (goal.onButton) {
        // Below the button, pointing up at it.
        const Rect button = SpawnButton->GetComponent<RectTransform>()->ScreenRect();
        at = {button.Center().x, button.min.y - lift * scale * 0.6f * bob};
    } else {
        const glm::vec3 s = camera->WorldToScreenPoint(goal.world);
        const float margin = edgeBuffer * scale;
        // The top keeps an extra lift of room for the arrow above the goal: at 1080 pixels high,
        // scale 1 and the default settings, s.y must lie between 90 and 880.
        const bool inView = s.z > 0 && s.x >= margin && s.x <= size.x - margin && s.y >= margin &&
                            s.y <= size.y - margin - lift * scale;
        if (inView) {
            // Above the goal, pointing down at it; below it, pointing up, where the hint's box
            // would hide the arrow.
            at = {s.x, s.y + lift * scale * bob};
            angle = glm::pi<float>();
            if (Panel && Covers(*Panel, at, rect->sizeDelta * scale * 0.5f)) {
                at = {s.x, s.y - lift * scale * 0.7f * bob};
                angle = 0;
            }
        } else {
            // At the edge, turned toward the goal as seen from the screen's middle.
            glm::vec2 d = glm::vec2(s) - size * 0.5f;
            // A point behind the camera projects mirrored, so the direction is flipped.
            if (s.z <= 0) d = -d;
            // A goal at the exact middle gives no direction; pointing down avoids a zero vector.
            if (glm::dot(d, d) < 1e-6f) d = {0, -1};
            const glm::vec2 room = glm::max(size * 0.5f - glm::vec2(margin), glm::vec2(1));
            // Stretches d until it meets the nearer edge. On a 1920 by 1080 screen with a margin
            // of 90, room is 870 by 450; for d = (1000, 300) the factors are 0.87 and 1.5, so the
            // arrow sits at (870, 261) from the middle.
            const float reach = std::min(room.x / std::max(std::abs(d.x), 1e-6f), room.y / std::max(std::abs(d.y), 1e-6f));
            at = size * 0.5f + d * reach;
            // The arrow is drawn pointing up, a quarter turn ahead of atan2's zero, so a goal to
            // the right gives minus 90 degrees.
            angle = std::atan2(d.y, d.x) - glm::half_pi<float>();
        }
    }
    if (!Pointer->ActiveSelf()) Pointer->SetActive(true);
    rect->SetScreenPosition(at);
    Pointer->SetLocalRotation(glm::angleAxis(angle, glm::vec3(0, 0, 1)));
}

void FirstHints::LateUpdate() {
    State& state = *state_;
    // Whatever the player did counts, shown or not, in any order.
    const PlayerDeeds& deeds = GetScene().GetSystem<PlayerDeeds>();
    for (int k = 0; k < kDeedCount; ++k) {
        const int count = deeds.Count(static_cast<Deed>(k));
        if (count > state.seen[static_cast<size_t>(k)]) SetDone(state.done | (1 << k));
        // Follows the count downward too, so after a reset the next deed is still noticed.
        state.seen[static_cast<size_t>(k)] = count;
    }

    const GameManager* game = GameManager::Instance.Get();
    const bool playing = game && game->IsPlaying() && !GetTime().paused && GetTime().timeScale > 0;
    const bool wasPlaying = state.wasPlaying;
    state.wasPlaying = playing;
    // Only time in play adds up, so a pause does not use up showDelay.
    if (playing) state.playTime += GetTime().deltaTime;
    if (!playing || state.done == kAllDone || state.playTime < showDelay) {
        Show(-1);
        return;
    }

    // A key that resumed the game in this frame is not also a skip.
    const Input& input = GetScene().GetSystem<Input>();
    if (wasPlaying && state.shown >= 0 && (input.GetKeyDown(Key::Enter) || input.GetKeyDown(Key::Space))) {
        Skip();
        return;
    }

    // A step whose moment has not come is passed over, not waited for: with no unbuilt site left,
    // the wave hint can show while wood delivery is still open. The choice is made afresh each
    // frame.
    for (int k = 0; k < kDeedCount; ++k) {
        if (state.done & (1 << k)) continue;
        Goal goal;
        if (!Wants(static_cast<Deed>(k), &goal)) continue;
        Show(k);
        PlacePointer(goal);
        return;
    }
    Show(-1);
}

}  // namespace th
