#include "lobby/mapview/MapFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mapfiles {

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name.front() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

namespace {

int CheckRegular(int fd) {
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Opened non-blocking so that a pipe could not stall the open; a regular
    // file reads the same either way, but switch back for clarity.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

int OpenRegularFile(const std::filesystem::path& path) {
    if (path.empty()) return -1;
    return CheckRegular(open(path.c_str(), kOpenFlags));
}

int OpenRegularFileBeneath(const std::filesystem::path& folder, const std::string& name) {
    if (!IsSafeRelativeName(name)) return -1;
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            int fd = part.empty() || part == "." ? -1 : openat(dir, part.c_str(), kOpenFlags);
            close(dir);
            return CheckRegular(fd);
        }
        start = end + 1;
        if (part.empty() || part == ".") continue;
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) return -1;
        dir = next;
    }
}

namespace {

template <typename Buffer>
bool ReadWholeFdInto(int fd, std::uint64_t maxBytes, Buffer& out) {
    out.clear();
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= maxBytes;
    if (ok) {
        try {
            out.resize(static_cast<std::size_t>(st.st_size));
        } catch (...) {
            ok = false;
        }
    }
    std::size_t done = 0;
    while (ok && done < out.size()) {
        ssize_t n = read(fd, reinterpret_cast<char*>(out.data()) + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank: keep what is there
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!ok) {
        out.clear();
        return false;
    }
    out.resize(done);
    return true;
}

}  // namespace

bool ReadWholeFd(int fd, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    return ReadWholeFdInto(fd, maxBytes, out);
}

bool ReadWholeFd(int fd, std::uint64_t maxBytes, std::string& out) {
    return ReadWholeFdInto(fd, maxBytes, out);
}

}  // namespace mapfiles
