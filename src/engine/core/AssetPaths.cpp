/*
 * Keeps one assets folder for the whole process: an explicitly set value wins, otherwise the first
 * read searches around the executable and keeps the answer, even an empty one.
 */
#include "engine/core/AssetPaths.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace th {

namespace {
std::optional<std::string>& Chosen() {
    static std::optional<std::string> dir;
    return dir;
}

std::string FindFromExecutable() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    fs::path dir = exe.parent_path();
    // The overload taking ec returns false on an error instead of throwing, so an unreadable
    // candidate is passed over.
    for (const fs::path& candidate : {dir / "assets", dir.parent_path() / "assets",
                                      dir.parent_path() / "share" / "timberhold" / "assets"})
        if (fs::is_directory(candidate / "levels", ec)) return candidate.lexically_normal().string();
    return {};
}
}  // namespace

const std::string& AssetsRoot() {
    if (!Chosen()) Chosen() = FindFromExecutable();
    return *Chosen();
}

void SetAssetsRoot(std::string dir) { Chosen() = std::move(dir); }

}  // namespace th
