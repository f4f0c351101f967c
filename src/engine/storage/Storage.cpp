#include "engine/storage/Storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace th {

namespace fs = std::filesystem;

namespace {

// Parses the file's text: one JSON object of integers. False for anything else.
bool Parse(const std::string& text, std::map<std::string, int, std::less<>>& out) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    std::map<std::string, int, std::less<>> values;
    for (auto& [key, value] : doc.items()) {
        if (!value.is_number_integer()) return false;
        auto number = value.get<long long>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return false;
        values[key] = static_cast<int>(number);
    }
    out = std::move(values);
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Storage& Storage::Default() {
    static Storage storage;
    return storage;
}

void Storage::SetPath(std::string path) {
    path_ = std::move(path);
    values_.clear();
    if (!path_.empty()) Read();
}

void Storage::Read() {
    std::error_code ec;
    if (!fs::exists(path_, ec) && !ec) return;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    bool readable = in && (text << in.rdbuf(), !in.bad());
    if (readable && Parse(text.str(), values_)) return;

    values_.clear();
    std::string aside = path_ + ".corrupt";
    fs::rename(path_, aside, ec);
    if (ec)
        Log::Warning("stored settings " + path_ + " are unreadable and could not be moved aside (" + ec.message() +
                     "); starting from defaults");
    else
        Log::Warning("stored settings " + path_ + " are unreadable; kept as " + aside + ", starting from defaults");
}

int Storage::GetInt(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

bool Storage::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Storage::SetInt(std::string_view key, int value) {
    auto it = values_.find(key);
    if (it == values_.end())
        values_.emplace(std::string(key), value);
    else
        it->second = value;
    Write();
}

void Storage::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    Write();
}

bool Storage::Write() const {
    if (path_.empty()) return true;
    fs::path target(path_);
    fs::path folder = target.parent_path();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);

    nlohmann::json doc = nlohmann::json::object();
    for (auto& [key, value] : values_) doc[key] = value;
    std::string text = doc.dump(2) + "\n";

    // Same folder as the target, so the rename cannot cross file systems; named per process,
    // so two runs sharing one store (parallel tests) never write into each other's file.
    std::string temp = path_ + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log::Warning("could not write stored settings " + temp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        Log::Warning("could not write stored settings " + path_ + ": " + std::strerror(ok ? errno : savedErrno));
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace th
