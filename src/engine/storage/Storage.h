#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace th {

// The persistent integer key/value store (stored settings such as "Level"), kept in one small
// JSON file. Every SetInt rewrites the file atomically (temporary file in the same folder,
// flushed and synced, then renamed over the old one), so a crash at any moment leaves either
// the old or the new content. A corrupt or unreadable file reads as empty, is moved aside as
// FILE.corrupt and logs one warning; the next write creates a good file. Without a path the
// store lives in memory only (tests, runs without --prefs).
class Storage {
public:
    Storage() = default;
    explicit Storage(std::string path) { SetPath(std::move(path)); }

    // The process-wide store; the app points it at its file with SetPath.
    static Storage& Default();

    // Switches to the file at path (its folder is created on the first write) and reads it;
    // an empty path keeps the values in memory only.
    void SetPath(std::string path);
    const std::string& Path() const { return path_; }

    // The value stored under key, or fallback when there is none.
    int GetInt(std::string_view key, int fallback) const;
    // Stores the value and writes the file at once.
    void SetInt(std::string_view key, int value);
    bool HasKey(std::string_view key) const;
    // Removes the key (and writes the file when it was present).
    void DeleteKey(std::string_view key);

private:
    void Read();
    bool Write() const;

    std::string path_;
    std::map<std::string, int, std::less<>> values_;
};

}  // namespace th
