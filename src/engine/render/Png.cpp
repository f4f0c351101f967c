#include "engine/render/Png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace th {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        if (error) *error = "no pixels to write";
        return false;
    }
    // Rows unfiltered and the lightest search of the deflate stage: the game's pictures are
    // flat colour, which compresses as small that way (162 KB against 174 KB for the first
    // level's 1080 x 1920 screenshot) in about half the time of trying every filter on each row.
    stbi_write_force_png_filter = 0;
    stbi_write_png_compression_level = 5;
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace th
