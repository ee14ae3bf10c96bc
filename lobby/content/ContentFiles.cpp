#include "lobby/content/ContentFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace springlobby {

int OpenRegularFileForReading(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe cannot wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes, std::string& text) {
    text.clear();
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) return false;
    char block[65536];
    while (text.size() < maxBytes) {
        const std::size_t want = std::min(sizeof block, maxBytes - text.size());
        const ssize_t n = read(fd, block, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file or a read error: what was read stays
        text.append(block, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace springlobby
