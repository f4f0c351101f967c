#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace th {

// Whole-file writes and reads for the game's own files (saves, replays, reports).

// Writes text so that a reader, or a device switched off midway, finds the old file or the new
// one and never a part: a synced temporary file beside it (FILE.tmpPID, never followed as a
// link), renamed over it, then the folder synced. False with the system's reason in *reason; the
// temporary file is removed then.
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* reason);
// Writes all of text to an open file, through short writes and interrupts; false on an error.
bool WriteAll(int fd, std::string_view text);

enum class JsonFileRead { Ok, Unreadable, TooLarge, NotJson };
// Reads and parses a JSON file of at most maxBytes (a larger one is not read).
JsonFileRead ReadJsonFile(const std::string& path, uintmax_t maxBytes, nlohmann::json* json);

}  // namespace th
