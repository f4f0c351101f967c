// PNG files of the screenshots and the renderer tests' dumps: lossless, whatever the pixels.
#include "engine/render/Png.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/StbImageRead.h"

namespace th {
namespace {

TEST(Png, PixelsComeBackAsWrittenAndBadInputIsRefused) {
    // Flat areas, a gradient, noise and every alpha: rows that filters and the deflate search
    // treat differently.
    constexpr int kW = 37, kH = 23;
    std::vector<uint8_t> rgba(kW * kH * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &rgba[(y * kW + x) * 4];
            noise = noise * 1664525u + 1013904223u;
            if (y < 8) p[0] = 40, p[1] = 160, p[2] = 60, p[3] = 255;
            else if (y < 16) p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t(x + y), p[3] = uint8_t(x * 7);
            else p[0] = uint8_t(noise >> 24), p[1] = uint8_t(noise >> 16), p[2] = uint8_t(noise >> 8), p[3] = uint8_t(noise);
        }
    const std::string path = (std::filesystem::temp_directory_path() / ("th_png_" + std::to_string(::getpid()) + ".png")).string();
    std::string error;
    ASSERT_TRUE(WritePng(path, kW, kH, rgba, &error)) << error;
    int w = 0, h = 0, channels = 0;
    unsigned char* back = stbi_load(path.c_str(), &w, &h, &channels, 4);
    std::remove(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(std::vector<uint8_t>(back, back + rgba.size()), rgba);
    stbi_image_free(back);

    EXPECT_FALSE(WritePng(path, kW, kH, std::vector<uint8_t>(10), &error)) << "fewer pixels than the size";
    EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", kW, kH, rgba, &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos);
}

}  // namespace
}  // namespace th
