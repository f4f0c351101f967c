/*
 * Checks that Storage keeps whole numbers in a JSON file across reopening, damaged content, paths
 * it cannot use and writers killed in the middle of a save. The tests work on real files in a
 * folder of their own and judge a store by three things: what it returns, what a second Storage or
 * a plain read finds on disk, and which warnings were logged. Cases that need lost permissions or
 * a sudden death run in forked children, which report back through an exit code, a pipe or the
 * file they leave behind.
 */
#include "engine/storage/Storage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace th {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text here, not as an error, so a test that must
// tell absent from empty asks fs::exists as well.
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
        // The process id and the test name together keep test runs going on at the same time out
        // of each other's files.
        folder = fs::temp_directory_path() /
                 ("th_storage_" + std::to_string(::getpid()) + "_" + info->name());
        // Process ids are used again, so a run that died before TearDown may have left a folder of
        // this very name.
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "prefs.json";
        // Takes exactly the Warning level; a message logged at another level does not show up in
        // the counts the tests make.
        sink = Log::AddSink([this](LogLevel level, std::string_view text) {
            if (level == LogLevel::Warning) warnings.emplace_back(text);
        });
    }
    void TearDown() override {
        // The sink captured this, so it has to go before the fixture is destroyed.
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
    // The store named reopened is still alive at this point, so the deletion must have reached the
    // file at once and not wait for a destructor.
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

TEST_F(StorageTest, ContentThatIsNoObjectIsMovedAsideAndTheNextWriteIsGood) {
    // The length 3 is needed for the binary content: without it the string would end at its
    // leading zero byte and repeat the empty case. The last content is 1 << 21 = 2097152 spaces.
    const std::string contents[] = {
        "{ \"Level\": 3",  // cut short
        "",                // empty
        "[1, 2]",          // not an object
        std::string("\x00\xff\x13", 3),
        std::string(1 << 21, ' '),  // far larger than any store
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(testing::Message() << "content: " << content.substr(0, 20));
        // A copy left by the round before would push this round's copy to a numbered name, and the
        // checks below would read the old one.
        fs::remove(file.string() + ".corrupt");
        warnings.clear();
        WriteFile(file, content);

        Storage store(file.string());
        EXPECT_EQ(store.GetInt("Level", 1), 1);
        // Content that cannot be used at all is moved, so the original name is free afterwards; a
        // file with just one bad entry is copied instead and stays in place.
        EXPECT_FALSE(fs::exists(file));
        ASSERT_TRUE(fs::exists(file.string() + ".corrupt"));
        EXPECT_EQ(ReadFile(file.string() + ".corrupt"), content);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(file.string()), std::string::npos) << warnings[0];

        EXPECT_TRUE(store.SetInt("Level", 2));
        Storage reopened(file.string());
        EXPECT_EQ(reopened.GetInt("Level", 1), 2);
        EXPECT_EQ(warnings.size(), 1u) << "the rewritten file is good";
    }
}

TEST_F(StorageTest, ABadEntryLosesOnlyThatKeyAndTheFileIsCopiedAside) {
    // The numbers lie just or far outside a 32-bit int: -2147483649 is one below the smallest, and
    // 18446744073709551615 would turn into -1 if it were simply cut down. The entry Big holds the
    // largest value that still fits, 2147483647, and must survive.
    const char* values[] = {"\"two\"", "1.5", "99999999999", "-2147483649", "18446744073709551615", "true", "{}", "null"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        fs::remove(file.string() + ".corrupt");
        warnings.clear();
        std::string content = std::string("{\"Level\": ") + value + ", \"Volume\": -7, \"Big\": 2147483647}";
        WriteFile(file, content);

        Storage store(file.string());
        EXPECT_FALSE(store.HasKey("Level"));
        EXPECT_EQ(store.GetInt("Volume", 0), -7);
        EXPECT_EQ(store.GetInt("Big", 0), 2147483647);
        EXPECT_EQ(ReadFile(file.string() + ".corrupt"), content);
        EXPECT_EQ(ReadFile(file), content) << "nothing is written until a value changes";
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("1 entry is not a whole number in range and was dropped"), std::string::npos) << warnings[0];
    }
}

TEST_F(StorageTest, EveryCorruptCopyIsKeptUnderItsOwnNumber) {
    // The first two are no JSON and get moved, the third has one bad entry and gets copied. The
    // names run on across both ways: .corrupt, .corrupt.2, .corrupt.3.
    const std::string bad[] = {"first", "second", "{\"third\": 1.5}"};
    for (const std::string& content : bad) {
        WriteFile(file, content);
        Storage store(file.string());
    }
    EXPECT_EQ(ReadFile(file.string() + ".corrupt"), "first");
    EXPECT_EQ(ReadFile(file.string() + ".corrupt.2"), "second");
    EXPECT_EQ(ReadFile(file.string() + ".corrupt.3"), "{\"third\": 1.5}");
    EXPECT_EQ(warnings.size(), 3u);
}

// A path that is no regular file is never renamed, replaced or opened for writing; the store
// lives in memory and every save says it was not made.
TEST_F(StorageTest, APathThatIsNoRegularFileIsLeftAlone) {
    struct Case {
        const char* what;
        // An ASSERT in a maker returns from that lambda only, so the test itself goes on after a
        // failed mkfifo.
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
        // As root, the old store moved /dev/null aside; a link to it shows the same through a path of our own.
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, fs::file_type::character},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path path = folder / c.what;
        c.make(path);
        warnings.clear();
        Storage store(path.string());  // a FIFO opened for reading would block here
        EXPECT_FALSE(store.Saves());
        // False reports the failed save, not a refused value: the store still takes 2 and gives it
        // back below.
        EXPECT_FALSE(store.SetInt("Level", 2));
        EXPECT_EQ(store.GetInt("Level", 1), 2) << "the value lasts for this run";
        EXPECT_FALSE(store.SetInt("Level", 3));
        // fs::status follows links, so the link case is expected to show the device's type.
        EXPECT_EQ(fs::status(path).type(), c.type);
        // One warning comes from opening the path and one from each of the two failed SetInt
        // calls.
        ASSERT_EQ(warnings.size(), 3u);
        EXPECT_NE(warnings[0].find("not a regular file; the file is left alone"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[1].find("could not be saved to " + path.string()), std::string::npos) << warnings[1];
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
    }
}

TEST_F(StorageTest, ASymlinkedStoreIsWrittenThroughToItsTarget) {
    fs::path real = folder / "dotfiles" / "prefs.json";
    fs::create_directories(real.parent_path());
    WriteFile(real, "{\"Level\": 3}");
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so the store must find its target that way too.
    fs::create_symlink(fs::path("dotfiles") / "prefs.json", file);  // relative, as people write them
    Storage store(file.string());
    EXPECT_EQ(store.GetInt("Level", 1), 3);
    EXPECT_TRUE(store.SetInt("Level", 4));
    EXPECT_TRUE(fs::is_symlink(file));
    // Reading by the real path shows the value went into the target; had the save replaced the
    // link with a new file, the target would still hold 3.
    EXPECT_EQ(Storage(real.string()).GetInt("Level", 1), 4);
    // A corrupt target is moved aside beside the target; the link stays.
    WriteFile(real, "garbage");
    Storage again(file.string());
    EXPECT_TRUE(fs::exists(real.string() + ".corrupt"));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(warnings.size() == 1u);
}

// Runs body in a child process without root's right to read and write anything (permissions
// mean nothing to root); the child's exit code, or -1 when it did not exit.
int RunUnprivileged(const std::function<int()>& body) {
    // The body runs on the child's copy of memory, so what it changes in captured variables is
    // lost to the parent and only the exit code comes back.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because a process that has given up root's user id may no longer
        // change its group. Leaving by _exit keeps the child from running the parent's exit
        // handlers and the rest of the test run.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's checks: each failed one sets its bit of the exit code.
struct ChildChecks {
    int failed = 0;
    // An exit code keeps eight bits, so bit must stay within 0 to 7. If checks 0 and 2 fail, the
    // code is 1 + 4 = 5, which names both.
    void Check(bool ok, int bit) {
        if (!ok) failed |= 1 << bit;
    }
};

TEST_F(StorageTest, AnUnreadableFileIsReportedAndLeftAloneNotTreatedAsCorrupt) {
    WriteFile(file, "{\"Level\": 7}");
    fs::permissions(folder, fs::perms::all, fs::perm_options::add);  // the folder stays open to the child
    fs::permissions(file, fs::perms::none);
    int code = RunUnprivileged([&] {
        ChildChecks c;
        std::vector<std::string> seen;
        Log::AddSink([&](LogLevel, std::string_view text) { seen.emplace_back(text); });
        Storage store(file.string());
        c.Check(!store.Saves(), 0);
        c.Check(store.GetInt("Level", 1) == 1, 1);
        c.Check(!store.SetInt("Level", 2), 2);
        // The size is tested first so that seen[0] exists; the two messages are the one from
        // opening and the one from the failed SetInt.
        c.Check(seen.size() == 2 && seen[0].find("cannot be read (Permission denied)") != std::string::npos, 3);
        return c.failed;
    });
    EXPECT_EQ(code, 0);
    // The owner needs the right to read back before ReadFile can look at the content.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(file), "{\"Level\": 7}");
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
}

TEST_F(StorageTest, EveryFailedSaveInAReadOnlyFolderIsReported) {
    WriteFile(file, "{\"Level\": 3}");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Without write permission on the folder no file can be created, renamed or removed in it,
    // while read and execute still let the child reach the store and load it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    int code = RunUnprivileged([&] {
        ChildChecks c;
        std::vector<std::string> seen;
        Log::AddSink([&](LogLevel, std::string_view text) { seen.emplace_back(text); });
        Storage store(file.string());
        c.Check(store.GetInt("Level", 1) == 3, 0);
        c.Check(!store.SetInt("Level", 4), 1);
        c.Check(!store.SetInt("Level", 5), 2);
        // Both failures must be logged although the text is the same each time.
        c.Check(seen.size() == 2, 3);
        for (const std::string& line : seen)
            c.Check(line.find("could not be saved to " + file.string() + " (Permission denied)") != std::string::npos, 4);
        c.Check(store.GetInt("Level", 1) == 5, 5);
        return c.failed;
    });
    // Given back before the checks, since TearDown could not empty the folder without write
    // permission.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(file), "{\"Level\": 3}");
}

// A writer killed in the middle of a save leaves its temporary file; the next start removes
// it, and only those of writers that no longer run.
TEST_F(StorageTest, TemporaryFilesOfKilledWritersAreRemovedAtStart) {
    WriteFile(file, "{\"Level\": 3}");
    // The pipe carries one byte from the writer to say that its half-written file exists; killing
    // it earlier could leave nothing to find.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::string temp = file.string() + ".tmp" + std::to_string(::getpid());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, "{\"Lev", 5) != 5) ::_exit(2);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        // Waits for SIGKILL, which cannot be caught, so no cleanup of the writer's own can run.
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // The writer has been waited for by now, so its process id is free; until then a killed child
    // would still hold it.
    fs::path stale = file.string() + ".tmp" + std::to_string(writer);
    ASSERT_TRUE(fs::exists(stale));
    fs::path live = file.string() + ".tmp" + std::to_string(::getppid());  // a running process
    fs::path other = file.string() + ".tmpx1";                              // not a writer's name
    WriteFile(live, "x");
    WriteFile(other, "x");

    Storage store(file.string());
    EXPECT_EQ(store.GetInt("Level", 1), 3);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(warnings.empty());
}

// A writer process is killed at random moments; whatever moment it dies, the file holds a
// complete, parseable store with a value the writer wrote.
TEST_F(StorageTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewValue) {
    // The fixed seed repeats the same pauses on each run, but the exact point of the kill still
    // depends on the scheduler.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pauseUs(0, 25000);
    long long lastSeen = -1;
    constexpr int kRounds = 25;
    // The rounds count from 0 and from 1000000000 in turn, so a value left by the round before
    // falls outside this round's range. The top of the higher range, 2000000000, still fits an
    // int.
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
            // Sent only after the first SetInt has returned, so the parent never kills a writer
            // before this round's value had its chance to be saved.
            if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
            for (;;) store.SetInt("Counter", ++value);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so a writer that died early gives end of file
        // and a result of 0 instead of blocking the read.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer did not start";
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A writer that left with an exit code, rather than by a signal, fails here.
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string text = ReadFile(file);
        // With false as the last argument a parse error gives a discarded value instead of an
        // exception, so the next check fails with the round and the text in its message.
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << "round " << round << ": " << text;
        ASSERT_TRUE(doc["Counter"].is_number_integer()) << "round " << round << ": " << text;
        long long value = doc["Counter"].get<long long>();
        // This round's writer wrote values from base + 1 upwards; it has written at least one.
        long long base = round % 2 * kPerRound;
        EXPECT_GT(value, base) << "round " << round;
        EXPECT_LT(value, base + kPerRound) << "round " << round;
        // A matching value would mean this round's writer had left the file as it found it. The
        // starting -1 is a value no writer writes.
        EXPECT_NE(value, lastSeen);
        lastSeen = value;
    }
    // Must come before the folder is searched: the last writer killed may have left a temporary
    // file, and opening the store is what removes it.
    Storage reopened(file.string());
    EXPECT_EQ(reopened.GetInt("Counter", -1), lastSeen);
    EXPECT_TRUE(warnings.empty());
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "left by a killed writer: " << entry.path();
}

}  // namespace
}  // namespace th
