/*
 * Keeps the switch in one variable for the process, shared by every scene.
 */
#include "game/DevKeys.h"

namespace th {

namespace {
bool devKeysEnabled = true;
}  // namespace

bool DevKeysEnabled() { return devKeysEnabled; }
void SetDevKeysEnabled(bool enabled) { devKeysEnabled = enabled; }

}  // namespace th
