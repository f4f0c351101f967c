/*
 * Reads and writes the level number straight through the default store, keeping no copy that could
 * go stale.
 */
#include "game/Player.h"

#include <limits>

#include "engine/storage/Storage.h"

namespace th {

namespace {
constexpr const char* kLevelKey = "Level";
}

Player& Player::Instance() {
    static Player player;
    return player;
}

int Player::CurrentLevel() const { return Storage::Default().GetInt(kLevelKey, 1); }

int Player::NextLevel() const {
    int level = CurrentLevel();
    // Adding 1 to the largest int would overflow, which is undefined for signed numbers.
    return level == std::numeric_limits<int>::max() ? level : level + 1;
}

void Player::SetCurrentLevel(int level) { Storage::Default().SetInt(kLevelKey, level); }

}  // namespace th
