// Temporary: the render helper replaces this file with the screenshot mode.
#include <cstdio>

#include "app/Modes.h"

namespace th {

int RunScreenshot(const Options&) {
    std::fprintf(stderr, "timberhold: the screenshot mode is not available yet\n");
    return kExitBadInput;
}

}  // namespace th
