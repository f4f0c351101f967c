// timberhold: the game in a window, or headless runs (scenarios, the autoplay bot, screenshots).
#include <cstdio>
#include <string>

#include "app/Modes.h"

int main(int argc, char** argv) {
    th::Options options;
    std::string error;
    if (!th::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "timberhold: %s\n\n%s", error.c_str(), th::Usage().c_str());
        return th::kExitBadInput;
    }
    return th::Run(options);
}
