#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace th::test {

// Folder of the fixture assets: levels/, templates/ and scenarios/.
inline std::string FixtureAssets() { return std::string(TH_TEST_DATA_DIR) + "/levels/fixture"; }
inline std::string FixtureLevel() { return FixtureAssets() + "/levels/fixture.json"; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh assets folder under the test temp dir, with templates/ ready; removed at the end.
class TempAssets {
public:
    TempAssets() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(testing::TempDir()) /
               (std::string("th_level_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "templates");
        std::filesystem::create_directories(dir_ / "levels");
    }
    ~TempAssets() { std::filesystem::remove_all(dir_); }
    std::string Dir() const { return dir_.string(); }
    std::string Write(const std::string& relative, const std::string& text) const {
        std::filesystem::path path = dir_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // The message with this folder's path taken out, so that tables can spell it.
    std::string Relative(std::string message) const {
        std::string prefix = dir_.string() + "/";
        for (size_t at; (at = message.find(prefix)) != std::string::npos;) message.erase(at, prefix.size());
        return message;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace th::test
