#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimationClip.h"

namespace th {

// What a transition does when its trigger arrives while its target state is already playing.
enum class SelfTransition {
    None,     // not taken: the trigger stays set
    Restart,  // the state starts again from its beginning (blending from the current pose)
    Consume,  // the trigger is used up and the state plays on undisturbed
};

// A state of the base layer: plays one clip at speed × the float parameter speedParameter
// (when named). A one-shot clip with an exit state blends into it once the clip has ended.
struct AnimatorState {
    std::string name;
    int clip = -1;
    float speed = 1;
    std::string speedParameter;  // empty: no multiplier
    int exitState = -1;          // -1: a one-shot holds its last pose
    float exitBlend = 0.1f;      // seconds
    float holdTime = 0;          // seconds of play before triggers may take it elsewhere
};

// Taken when `trigger` is set, from any state or from the listed ones; it consumes the trigger
// and blends into `to` over `blend` seconds.
struct AnimatorTransition {
    std::string trigger;
    bool fromAny = true;
    std::vector<int> from;
    int to = -1;
    float blend = 0.15f;
    SelfTransition self = SelfTransition::None;
};

// A child entity (path below the animated entity) that clips move, and which of its channels
// any clip of the controller keys.
struct AnimatorBinding {
    std::string path;
    bool rotation = false;
    bool position = false;
};

// An animation controller asset (assets/animators/NAME.json): clips, states, transitions and
// float parameters with their defaults. Shared read-only by every Animator that names it;
// loaded once per file and cached for the life of the process.
class AnimatorController {
public:
    std::string name;
    std::string source;  // the file it came from, for messages
    std::vector<AnimationClip> clips;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;  // checked in file order
    std::vector<AnimatorBinding> bindings;
    std::map<std::string, float, std::less<>> parameters;  // float parameters and defaults
    int defaultState = 0;

    int FindState(std::string_view stateName) const;
    // For each clip, for each binding: the clip's track index, or -1.
    const std::vector<int>& TracksOf(int clip) const { return clipTracks_[static_cast<size_t>(clip)]; }
    // Paths a clip names but the animated entity lacks are reported once per controller.
    bool ShouldReportMissing(const std::string& path) const { return reportedMissing_.insert(path).second; }

    // The controller named name (assets dir/animators/NAME.json), parsed once and cached. Null
    // when the file is missing or bad; the reason is logged once, naming the file and the place.
    static std::shared_ptr<const AnimatorController> Load(std::string_view controllerName);
    // Parses controller JSON (comments allowed). Null and *error (naming source) when bad.
    static std::shared_ptr<AnimatorController> Parse(std::string_view text, const std::string& source,
                                                     std::string* error);
    // Folder holding animators/ (the level's assets folder). [Default: the source tree's assets]
    static void SetAssetsDir(std::string dir);
    static const std::string& AssetsDir();
    // Forgets every cached controller (tests, reloading edited files).
    static void ClearCache();

private:
    friend class ControllerReader;
    std::vector<std::vector<int>> clipTracks_;
    mutable std::set<std::string> reportedMissing_;
};

}  // namespace th
