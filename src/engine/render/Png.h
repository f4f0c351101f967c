#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace th {

// Writes RGBA pixels (top row first) as a PNG file; false and a reason on failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error);

}  // namespace th
