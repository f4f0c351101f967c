// The level and template loader: the input is a level file, and also the template file
// "fuzz.json" beside the game's own templates, so a level may list itself. A level that loads
// runs a few frames, where its components start (and read what the load promised them).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/GameSession.h"

namespace {

std::filesystem::path Assets() {
    static std::filesystem::path dir = [] {
        std::filesystem::path d = th::fuzz::ScratchDir("level");
        std::filesystem::create_directories(d / "templates");
        std::filesystem::create_directories(d / "levels");
        for (const auto& entry : std::filesystem::directory_iterator(std::string(TH_SOURCE_DIR) + "/assets/templates"))
            std::filesystem::create_symlink(entry.path(), d / "templates" / entry.path().filename());
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > th::fuzz::kMaxInput) return -1;
    std::filesystem::path assets = Assets();
    th::fuzz::WriteFile(assets / "templates" / "fuzz.json", data, size);
    th::fuzz::WriteFile(assets / "levels" / "fuzz.json", data, size);
    th::SessionConfig config;
    config.levelPath = (assets / "levels" / "fuzz.json").string();
    config.assetsDir = assets.string();
    th::GameSession session(config);
    std::string error;
    if (session.Start(&error))
        for (int i = 0; i < 3; ++i) session.Frame(1.0f / 60);
    else if (error.empty())
        __builtin_trap();  // a refused level always says why
    return 0;
}
