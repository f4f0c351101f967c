#include "engine/core/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace th {

namespace {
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
}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* reason) {
    // Same folder, so the rename cannot cross file systems.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    *reason = std::strerror(ok ? errno : savedErrno);
    ::unlink(temp.c_str());
    return false;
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
