#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace th {

// A JSON file as level data reads it: its name for messages, its text (to find the line of a
// value again when reporting a fault) and the parsed document. Comments are allowed; a key
// repeated in one object is refused (the parser would silently keep only the last value).
struct JsonSource {
    std::string path;
    std::string text;
    nlohmann::json doc;

    // 1-based line of the value at a JSON pointer such as "/entities/0/name"; 0 when unknown.
    // The first call indexes every value of the text once, so asking for each of many entries
    // costs linear time overall.
    int LineOf(std::string_view pointer) const;
    // "path:line" (or "path" when the line is unknown), the head of every message about it.
    std::string Where(std::string_view pointer) const;

private:
    mutable std::unordered_map<std::string, int> lines_;  // pointer -> line, built on first use
    mutable bool indexed_ = false;
};

// The first key that repeats within one object of (valid) JSON text: false when there is none,
// else true with its decoded text and the 1-based line of its second appearance.
bool FindDuplicateKey(std::string_view text, std::string* key, int* line);

// Deepest nesting of arrays and objects a data file may have.
inline constexpr int kMaxJsonDepth = 200;

// Parses text (named path in messages); null with "path:line:column: problem" on failure.
std::shared_ptr<JsonSource> ParseJsonSource(std::string path, std::string text, std::string* error);
// Reads and parses a file; null with a message naming the file on failure.
std::shared_ptr<JsonSource> ReadJsonSource(const std::string& path, std::string* error);

// Appends a key or index to a JSON pointer, escaping as the pointer syntax needs.
void AppendPointer(std::string& pointer, std::string_view token);
void AppendPointer(std::string& pointer, size_t index);

}  // namespace th
