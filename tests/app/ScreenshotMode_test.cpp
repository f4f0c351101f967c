/*
 * Runs the game's executable as a child process without display variables and checks the PNG it
 * writes or, for bad requests, that it fails and leaves no file. The fixture skips the tests where
 * no offscreen context can be made, and clears an output path of its own before and after each
 * test, so a file found there comes from the run under test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/StbImageRead.h"

#include "engine/render/OffscreenContext.h"

namespace th {
namespace {

// Runs the game's executable with no display at all; returns its exit code.
int RunWithoutDisplay(const std::string& arguments) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(TH_TIMBERHOLD_EXE) + "' " + arguments +
                          " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; an abnormal end becomes -1, which
    // cannot pass for the 0 of success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScreenshotModeTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Only a probe: the context is not kept, and a skip in SetUp keeps the test body from
        // running.
        if (!OffscreenContext::Create(OffscreenContext::Backend::Any, &why)) GTEST_SKIP() << why;
        out_ = (std::filesystem::temp_directory_path() /
                ("timberhold_shot_" + std::to_string(::getpid()) + ".png")).string();
        std::filesystem::remove(out_);
    }
    void TearDown() override { std::filesystem::remove(out_); }

    std::string level_ = std::string(TH_TEST_DATA_DIR) + "/render/scene.json";
    std::string out_;
};

TEST_F(ScreenshotModeTest, WritesAPictureOfTheRequestedSizeWithNoDisplay) {
    ASSERT_EQ(RunWithoutDisplay("--screenshot " + out_ + " --at 0.5 --size 180x320 --level " + level_), 0);
    int w = 0, h = 0, channels = 0;
    // The 4 asks for RGBA whatever the file holds, so the offsets below can count four bytes a
    // pixel.
    unsigned char* pixels = stbi_load(out_.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << "not a readable PNG";
    EXPECT_EQ(w, 180);
    EXPECT_EQ(h, 320);
    std::set<int> colours;
    // Packs the top four bits of red, green and blue into one number, so (200, 100, 50) becomes
    // 12, 6, 3, or 3171. Near shades fall together, and a nearly flat picture stays under the 20
    // colours asked for.
    for (int i = 0; i < w * h * 4; i += 4) colours.insert((pixels[i] >> 4) << 8 | (pixels[i + 1] >> 4) << 4 | pixels[i + 2] >> 4);
    // Row 0 is the top: sky there, the ground at the bottom.
    const unsigned char* top = pixels + (w / 2) * 4;
    const unsigned char* bottom = pixels + ((h - 2) * w + w / 2) * 4;
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(bottom[1], bottom[2]);
    // Freed only after the last read through top and bottom, which point into this buffer; the set
    // holds its own numbers.
    stbi_image_free(pixels);
    EXPECT_GT(colours.size(), 20u);
}

TEST_F(ScreenshotModeTest, BadRequestsExitWithAnErrorAndWriteNothing) {
    const std::string cases[] = {
        "--screenshot " + out_ + " --at 0 --level /nonexistent/level.json",
        "--screenshot " + out_ + " --at 0 --size 0x100 --level " + level_,
        "--screenshot " + out_ + " --at -1 --level " + level_,
    };
    for (const std::string& arguments : cases) {
        EXPECT_NE(RunWithoutDisplay(arguments), 0) << arguments;
        EXPECT_FALSE(std::filesystem::exists(out_)) << arguments;
    }
}

}  // namespace
}  // namespace th
