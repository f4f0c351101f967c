#include "engine/core/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace th {

bool WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* reason) {
    // Same folder, so the rename cannot cross file systems; named per process, so two runs
    // writing one file (parallel tests) never write into each other's temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        *reason = std::strerror(ok ? errno : savedErrno);
        if (fd >= 0) ::unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts only once the folder's entry is on the disk.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

JsonFileRead ReadJsonFile(const std::string& path, uintmax_t maxBytes, nlohmann::json* json) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > maxBytes && !ec) return JsonFileRead::TooLarge;
    std::ifstream in(path, std::ios::binary);
    if (!in) return JsonFileRead::Unreadable;
    std::stringstream text;
    text << in.rdbuf();
    *json = nlohmann::json::parse(text.str(), nullptr, false);
    return json->is_discarded() ? JsonFileRead::NotJson : JsonFileRead::Ok;
}

}  // namespace th
