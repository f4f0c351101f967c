#pragma once

namespace th {

// The game's version as recorded in replays and saved games. Raise it with every change that
// makes the same level, seed and input simulate differently (tuning, rules, physics): a replay or
// a save of another version is refused instead of diverging silently.
inline constexpr const char* kGameVersion = "0.3.8";

}  // namespace th
