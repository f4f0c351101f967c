// The persistent store: the input is the store's file. Whatever it holds, opening never fails
// hard, every entry kept reads back after a save, and a second open of the saved file sees
// exactly the same values.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/storage/Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > th::fuzz::kMaxInput) return -1;
    static const std::filesystem::path dir = th::fuzz::ScratchDir("store");
    // A fresh folder each time: corrupt inputs leave numbered copies behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
    const std::filesystem::path file = dir / "prefs.json";
    th::fuzz::WriteFile(file, data, size);

    std::map<std::string, int, std::less<>> parsed;
    int dropped = 0;
    bool isObject = th::Storage::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &parsed, &dropped);

    th::Storage store(file.string());
    if (!store.Saves()) __builtin_trap();  // a regular, readable file is never left alone
    for (const auto& [key, value] : parsed)
        if (!isObject || store.GetInt(key, value == INT_MIN ? 0 : INT_MIN) != value) __builtin_trap();
    int level = store.GetInt("Level", 1);
    if (!store.SetInt("Level", level == INT_MAX ? level : level + 1)) __builtin_trap();

    th::Storage reopened(file.string());
    for (const auto& [key, value] : parsed)
        if (key != "Level" && reopened.GetInt(key, value == INT_MIN ? 0 : INT_MIN) != value) __builtin_trap();
    if (reopened.GetInt("Level", 0) != (level == INT_MAX ? level : level + 1)) __builtin_trap();
    return 0;
}
