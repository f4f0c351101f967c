#include "engine/storage/Storage.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace th {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder per test, and the warnings logged meanwhile.
struct StorageTest : testing::Test {
    fs::path folder;
    fs::path file;
    std::vector<std::string> warnings;
    int sink = 0;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 ("th_storage_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "prefs.json";
        sink = Log::AddSink([this](LogLevel level, std::string_view text) {
            if (level == LogLevel::Warning) warnings.emplace_back(text);
        });
    }
    void TearDown() override {
        Log::RemoveSink(sink);
        fs::remove_all(folder);
    }
};

TEST_F(StorageTest, ValuesSurviveAReopen) {
    {
        Storage store(file.string());
        store.SetInt("Level", 3);
        store.SetInt("Volume", -7);
        store.SetInt("Level", 4);
        EXPECT_EQ(store.GetInt("Level", 1), 4);
    }
    Storage reopened(file.string());
    EXPECT_EQ(reopened.GetInt("Level", 1), 4);
    EXPECT_EQ(reopened.GetInt("Volume", 0), -7);
    EXPECT_TRUE(reopened.HasKey("Volume"));
    reopened.DeleteKey("Volume");
    EXPECT_FALSE(Storage(file.string()).HasKey("Volume"));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StorageTest, AbsentKeyOrFileGivesTheCallersDefault) {
    Storage store(file.string());
    EXPECT_EQ(store.GetInt("Level", 1), 1);
    EXPECT_FALSE(store.HasKey("Level"));
    EXPECT_FALSE(fs::exists(file)) << "reading alone writes nothing";
    store.SetInt("Other", 5);
    EXPECT_EQ(Storage(file.string()).GetInt("Level", 9), 9);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StorageTest, AMissingFolderIsCreatedByTheFirstWrite) {
    fs::path deep = folder / "a" / "b" / "prefs.json";
    Storage(deep.string()).SetInt("Level", 2);
    EXPECT_EQ(Storage(deep.string()).GetInt("Level", 1), 2);
}

TEST_F(StorageTest, WithoutAPathValuesLiveInMemoryOnly) {
    Storage store;
    store.SetInt("Level", 2);
    EXPECT_EQ(store.GetInt("Level", 1), 2);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(StorageTest, CorruptFileReadsAsEmptyIsKeptAsideAndTheNextWriteIsGood) {
    const std::string contents[] = {
        "{ \"Level\": 3",           // cut short
        "",                         // empty
        "[1, 2]",                   // not an object
        "{\"Level\": \"two\"}",     // not an integer
        "{\"Level\": 1.5}",
        "{\"Level\": 99999999999}", // out of range
        std::string("\x00\xff\x13", 3),
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(testing::Message() << "content: " << content);
        fs::remove(file.string() + ".corrupt");
        warnings.clear();
        WriteFile(file, content);

        Storage store(file.string());
        EXPECT_EQ(store.GetInt("Level", 1), 1);
        EXPECT_FALSE(store.HasKey("Level"));
        ASSERT_TRUE(fs::exists(file.string() + ".corrupt"));
        EXPECT_EQ(ReadFile(file.string() + ".corrupt"), content);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(file.string()), std::string::npos) << warnings[0];

        store.SetInt("Level", 2);
        Storage reopened(file.string());
        EXPECT_EQ(reopened.GetInt("Level", 1), 2);
        EXPECT_EQ(warnings.size(), 1u) << "the rewritten file is good";
    }
}

// A writer process is killed at random moments; whatever moment it dies, the file holds a
// complete, parseable store with a value the writer wrote.
TEST_F(StorageTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewValue) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pauseUs(0, 25000);
    long long lastSeen = -1;
    constexpr int kRounds = 25;
    constexpr long long kPerRound = 1000000000;
    for (int round = 0; round < kRounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Storage store(file.string());
            int value = static_cast<int>(round % 2 * kPerRound);
            store.SetInt("Counter", ++value);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
            for (;;) store.SetInt("Counter", ++value);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer did not start";
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string text = ReadFile(file);
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << "round " << round << ": " << text;
        ASSERT_TRUE(doc["Counter"].is_number_integer()) << "round " << round << ": " << text;
        long long value = doc["Counter"].get<long long>();
        // This round's writer wrote values from base + 1 upwards; it has written at least one.
        long long base = round % 2 * kPerRound;
        EXPECT_GT(value, base) << "round " << round;
        EXPECT_LT(value, base + kPerRound) << "round " << round;
        EXPECT_NE(value, lastSeen);
        lastSeen = value;
    }
    Storage reopened(file.string());
    EXPECT_EQ(reopened.GetInt("Counter", -1), lastSeen);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace th
