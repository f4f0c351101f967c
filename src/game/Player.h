#pragma once

namespace th {

// The player's progress, kept across level reloads for the life of the process: the current
// level number in the persistent store (Storage::Default(), key "Level").
class Player {
public:
    // The one Player, created on first use.
    static Player& Instance();

    // The stored level number; 1 when nothing is stored yet.
    int CurrentLevel() const;
    // The number after the stored one; the largest number stays (a stored value can be anything).
    int NextLevel() const;
    // Stores the level number at once.
    void SetCurrentLevel(int level);

private:
    Player() = default;
};

}  // namespace th
