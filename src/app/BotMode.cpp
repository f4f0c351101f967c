// Temporary: replaced by the autoplay bot's mode.
#include <cstdio>

#include "app/Modes.h"

namespace th {

int RunBot(const Options&) {
    std::fprintf(stderr, "timberhold: the autoplay bot is not available yet\n");
    return kExitBadInput;
}

}  // namespace th
