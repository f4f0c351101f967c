#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace th {

// The persistent integer key/value store (stored settings such as "Level"), kept in one small
// JSON file. Every SetInt rewrites the file atomically (temporary file in the same folder,
// flushed and synced, then renamed over the old one), so a crash at any moment leaves either
// the old or the new content; temporary files left by killed writers are removed when the
// store is opened. A symlinked file is written through to its target.
//
// Faults never lose what could be kept, and each is logged as one warning naming the file:
// - content that is no JSON object is moved aside as FILE.corrupt (FILE.corrupt.2, .3... when
//   that is taken: no copy is overwritten) and the store starts empty;
// - an entry that is no whole number in the int range is dropped alone (the file is first
//   copied aside as above); the other keys are kept;
// - a path that is not a regular file (FIFO, device, folder) or a file that cannot be read
//   (permissions) is left alone: the store then lives in memory for this run;
// - a save that fails (read-only folder, full disk) is reported every time.
// Without a path the store lives in memory only (tests, runs without --prefs).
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
    // False when the file was left alone (see above): writes then stay in memory.
    bool Saves() const { return saves_; }

    // The value stored under key, or fallback when there is none.
    int GetInt(std::string_view key, int fallback) const;
    // Stores the value and writes the file at once; false (with a warning) when it could not
    // be saved.
    bool SetInt(std::string_view key, int value);
    bool HasKey(std::string_view key) const;
    // Removes the key (and writes the file when it was present).
    void DeleteKey(std::string_view key);

    // Every stored entry (a replay keeps the store its game started with).
    const std::map<std::string, int, std::less<>>& Values() const { return values_; }

    // Reads the file's text: the integer entries of a JSON object. False when the text is no
    // JSON object; *dropped counts the entries that were not whole numbers in the int range.
    static bool Parse(std::string_view text, std::map<std::string, int, std::less<>>* values, int* dropped);

private:
    void Read();
    bool Write() const;
    // The file the path names, symlinks followed (a store path may be a link into a dotfiles folder).
    std::string Target() const;

    std::string path_;
    bool saves_ = true;
    std::map<std::string, int, std::less<>> values_;
};

}  // namespace th
