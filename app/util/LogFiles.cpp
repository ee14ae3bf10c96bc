#include "app/util/LogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/util/SafeFile.h"

std::string LogFileBeside(const std::string& path, const char* word) {
    const std::filesystem::path p(path);
    std::filesystem::path out = p.parent_path() / p.stem();
    out += std::string(".") + word;
    out += p.extension();
    return out.string();
}

std::string LogFileSetAside(const std::string& path) { return path + ".bad"; }

int OpenLogFile(const std::string& path, bool append) {
    if (path.empty()) return -1;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (append ? O_APPEND : 0);
    const int fd = KeepIfRegularFile(::open(path.c_str(), flags, 0600));
    // A log made before with wider rights (or by an older version) is
    // made private too.
    if (fd >= 0) (void)::fchmod(fd, 0600);
    return fd;
}

LogFileStart StartLogFile(const std::string& path, bool append) {
    LogFileStart start;
    if (path.empty()) return start;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            start.keptPrevious = std::rename(path.c_str(), LogFileBeside(path, "previous").c_str()) == 0;
        else
            start.setAside = std::rename(path.c_str(), LogFileSetAside(path).c_str()) == 0;
    }
    start.fd = OpenLogFile(path, append);
    return start;
}

bool RollSharedLogFile(int fd, const std::string& path, std::uint64_t limit) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < limit) return false;
    const std::string old = LogFileBeside(path, "old");
    // A link in the old file's place is replaced, never written through.
    (void)::unlink(old.c_str());
    const int out = OpenLogFile(old);
    if (out >= 0) {
        const int in = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            char buffer[64 * 1024];
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                ssize_t done = 0;
                while (done < n) {
                    const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) break;
                    done += w;
                }
                if (done < n) break;
            }
            ::close(in);
        }
        ::close(out);
    }
    return ::ftruncate(fd, 0) == 0;
}
