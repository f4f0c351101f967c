#pragma once
// Shared by the fuzz targets: a scratch folder of their own (in memory where the machine has
// /dev/shm) and writing an input into it as a file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace th::fuzz {

inline std::filesystem::path ScratchDir(const std::string& name) {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::filesystem::path dir = base / ("th_fuzz_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The folder goes when the fuzzer exits normally (a crash leaves it for a look).
    static std::filesystem::path* toRemove = nullptr;
    if (!toRemove) {
        toRemove = new std::filesystem::path(dir);
        std::atexit([] { std::filesystem::remove_all(*toRemove); });
    }
    return dir;
}

inline void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Inputs beyond this size only make a run slow; real files are far smaller.
inline constexpr size_t kMaxInput = 256 * 1024;

}  // namespace th::fuzz
