#include "lobby/content/ContentFiles.h"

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

}  // namespace springlobby
