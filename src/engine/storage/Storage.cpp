/*
 * Keeps an integer map in memory and mirrors it to a JSON file. SetPath resets the state, clears
 * leftover temporaries and calls Read, which fills values_, moves unusable content aside, or
 * clears saves_ so that later writes are refused. SetInt and DeleteKey change the map first and
 * then have Write save the whole of it. Reading, cleaning up and writing go through Target, so a
 * symlink stays in place while the file behind it changes. The helpers pass the cause of a failure
 * in errno, so it has to be read before another call changes it.
 */
#include "engine/storage/Storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace th {

namespace fs = std::filesystem;

namespace {

// A store holds a handful of numbers; a file far larger is something else.
constexpr size_t kMaxFileSize = 1 << 20;

// Reads an open file to its end; false on a read error or when it grows past the limit.
bool ReadAll(int fd, std::string* text) {
    // The limit is checked after each append, so text can exceed it by less than one buffer. EFBIG
    // lets Read tell an oversized file, which is moved aside, from a real read error, which leaves
    // the file alone.
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buffer, static_cast<size_t>(n));
        if (text->size() > kMaxFileSize) {
            errno = EFBIG;
            return false;
        }
    }
}

// FILE.corrupt, then FILE.corrupt.2, .3...: the first name of that row no file has.
std::string AsideName(const std::string& target, int n) {
    // For "prefs.json", n = 1 gives "prefs.json.corrupt" and n = 2 gives "prefs.json.corrupt.2".
    std::string path = target + ".corrupt";
    if (n != 1) path.append(".").append(std::to_string(n));
    return path;
}
constexpr int kMaxAsideCopies = 1000;

// Moves the file to the first free aside name without ever replacing one; empty on failure.
std::string MoveAside(const std::string& target) {
    for (int n = 1; n <= kMaxAsideCopies; ++n) {
        std::string aside = AsideName(target, n);
        // link fails with EEXIST when the name is taken, so testing and claiming the name are one
        // step. The content has both names until the old one is removed.
        if (::link(target.c_str(), aside.c_str()) == 0) {
            ::unlink(target.c_str());
            return aside;
        }
        if (errno == EEXIST) continue;
        // A file system without hard links: a checked rename (a race here only risks one copy).
        struct stat st;
        // rename would replace an existing file, hence the check first. lstat also counts a
        // dangling symlink as taken, which stat would not.
        if (::lstat(aside.c_str(), &st) == 0) continue;
        return ::rename(target.c_str(), aside.c_str()) == 0 ? aside : std::string();
    }
    // The last failed call may have left another code, and Read puts errno into its warning.
    errno = EEXIST;
    return {};
}

// Writes a copy of the text under the first free aside name; empty on failure.
std::string CopyAside(const std::string& target, std::string_view text) {
    for (int n = 1; n <= kMaxAsideCopies; ++n) {
        std::string aside = AsideName(target, n);
        // O_EXCL makes open fail on an existing name, so an earlier copy cannot be truncated.
        int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return {};
        bool ok = WriteAll(fd, text);
        // close stands first so that it runs even after a failed write; an error it reports also
        // counts as failure.
        ok = ::close(fd) == 0 && ok;
        return ok ? aside : std::string();
    }
    errno = EEXIST;
    return {};
}

// Removes FILE.tmpPID files whose writer no longer runs (killed in the middle of a save).
void RemoveStaleTemps(const std::string& target) {
    fs::path path(target);
    std::string prefix = path.filename().string() + ".tmp";
    fs::path folder = path.parent_path();
    // A bare file name has an empty parent path, which opendir would reject.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // At most nine digits are accepted, so the number is at most 999999999 and fits pid_t
        // without stol throwing.
        if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9) continue;
        std::string_view digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
        // Signal 0 delivers nothing and only tests for the process. ESRCH alone proves it is gone;
        // EPERM, for example, means it runs under another user, so its file stays.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlink((folder / std::string(name)).c_str());
    }
    ::closedir(dir);
}

}  // namespace

Storage& Storage::Default() {
    static Storage storage;
    return storage;
}

// The old values must go before Read, which returns early when no file exists: entries of the
// previous store would otherwise be saved into the new file. saves_ is set before Read too, since
// Read may clear it.
void Storage::SetPath(std::string path) {
    path_ = std::move(path);
    saves_ = true;
    values_.clear();
    if (path_.empty()) return;
    RemoveStaleTemps(Target());
    Read();
}

std::string Storage::Target() const {
    fs::path p = path_;
    // The hop limit ends a cycle of links. A dangling link resolves to its missing target, so the
    // first write creates the file there.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec)) break;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative link counts from the folder of the link: "/a/prefs" pointing to "../b/p"
        // gives "/a/../b/p".
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p.string();
}

bool Storage::Parse(std::string_view text, std::map<std::string, int, std::less<>>* values, int* dropped) {
    // The final false turns off exceptions, so a syntax error comes back as a discarded value. On
    // a false result neither output has been touched.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    values->clear();
    *dropped = 0;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const nlohmann::json& v = it.value();
        // Unsigned numbers are tested first because is_number_integer holds for them too:
        // 18446744073709551615 read as int64_t would become -1 and pass. 2147483648 is out of
        // range, and 3.0 is dropped as a floating-point number.
        bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                    : v.is_number_integer()
                        ? v.get<int64_t>() >= std::numeric_limits<int>::min() && v.get<int64_t>() <= std::numeric_limits<int>::max()
                        : false;
        if (fits)
            (*values)[it.key()] = static_cast<int>(v.get<int64_t>());
        else
            ++*dropped;
    }
    return true;
}

void Storage::Read() {
    const std::string target = Target();
    const std::string name = "stored settings " + path_;
    auto leaveAlone = [&](const std::string& why) {
        saves_ = false;
        Log::Warning(name + " " + why + "; the file is left alone and the stored settings last for this run only");
    };
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        // A missing file is a normal first start: saves_ stays true and the first change creates
        // it.
        if (errno != ENOENT) leaveAlone(std::string("cannot be read (") + std::strerror(errno) + ")");
        return;  // nothing stored yet
    }
    if (!S_ISREG(st.st_mode)) return leaveAlone("are not a regular file");
    // Non-blocking, so that a FIFO put in its place meanwhile cannot hang the start.
    int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return leaveAlone(std::string("cannot be read (") + std::strerror(errno) + ")");
    std::string text;
    // The type is checked again on the descriptor, because the path may have come to name
    // something else since stat.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool read = regular && ReadAll(fd, &text);
    // Saved at once, since close may change errno.
    int readErrno = errno;
    ::close(fd);
    if (!regular) return leaveAlone("are not a regular file");
    if (!read && readErrno != EFBIG) return leaveAlone(std::string("cannot be read (") + std::strerror(readErrno) + ")");

    int dropped = 0;
    if (read && Parse(text, &values_, &dropped)) {
        if (dropped == 0) return;
        // The copy is made from the text that was parsed. The file itself keeps the bad entries
        // until the next Write replaces it with the remaining ones.
        std::string copy = CopyAside(target, text);
        Log::Warning(name + ": " + std::to_string(dropped) + (dropped == 1 ? " entry is" : " entries are") +
                     " not a whole number in range and " + (dropped == 1 ? "was" : "were") + " dropped; the other keys are kept" +
                     (copy.empty() ? std::string(" (no copy of the file could be made: ") + std::strerror(errno) + ")"
                                   : ", the file as it was is kept as " + copy));
        return;
    }
    values_.clear();
    std::string aside = MoveAside(target);
    if (aside.empty()) {
        // The content is unusable and cannot be kept aside: leave it, rather than write over it.
        return leaveAlone(std::string("are no JSON object of numbers and could not be moved aside (") + std::strerror(errno) + ")");
    }
    // saves_ is still true here, so the next change creates a new file under the freed name.
    Log::Warning(name + " are no JSON object of numbers; kept as " + aside + ", starting from defaults");
}

int Storage::GetInt(std::string_view key, int fallback) const {
    // The map's transparent std::less<> allows a lookup by string_view without building a string.
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

bool Storage::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

// The map is updated before the save, so GetInt returns the new value even when this returns
// false. An unchanged value is written as well.
bool Storage::SetInt(std::string_view key, int value) {
    auto it = values_.find(key);
    if (it == values_.end())
        values_.emplace(std::string(key), value);
    else
        it->second = value;
    return Write();
}

void Storage::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    Write();
}

bool Storage::Write() const {
    // Memory-only operation counts as success, so SetInt returns true without a path.
    if (path_.empty()) return true;
    auto fail = [&](const std::string& why) {
        Log::Warning("the stored settings could not be saved to " + path_ + " (" + why +
                     "); this change lasts for this run only");
        return false;
    };
    if (!saves_) return fail("the file was left alone when it was read");
    const fs::path target(Target());
    const fs::path folder = target.parent_path();
    std::error_code ec;
    // With ec a failure does not throw; the result of the write below decides what is reported.
    if (!folder.empty()) fs::create_directories(folder, ec);

    nlohmann::json doc = nlohmann::json::object();
    for (auto& [key, value] : values_) doc[key] = value;
    // By default dump throws on a key that is not valid UTF-8; replace substitutes the bad bytes
    // instead.
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    std::string why;
    return WriteFileAtomically(target.string(), text, &why) || fail(why);
}

}  // namespace th
