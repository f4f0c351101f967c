// Temporary: the render helper replaces this file with the window mode.
#include <cstdio>

#include "app/Modes.h"

namespace th {

int RunWindow(const Options&) {
    std::fprintf(stderr, "timberhold: the window mode is not available yet; try --headless --scenario FILE\n");
    return kExitBadInput;
}

}  // namespace th
