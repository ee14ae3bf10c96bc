#include "app/util/LogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

namespace {

// In the forked writer: only async-signal-safe calls, no allocation.
bool WriteWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void RunLogWriter(int in, int out, const char* path, const char* old, std::uint64_t limit) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &action, nullptr);
    // A log that cannot be written to any more is no reason to stop reading
    // (the program would block on a full pipe, or die of SIGPIPE).
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    // The pipe and the log as 0 and 1; nothing else of ours.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 2);
    ::close_range(3, ~0U, 0);
    struct stat st {};
    std::uint64_t size = ::fstat(1, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const char* data = buffer;
        std::size_t left = static_cast<std::size_t>(n);
        if (size + left >= limit) {
            // Up to the last line's end goes into this log, the rest into
            // the next one.
            std::size_t cut = left;
            while (cut > 0 && data[cut - 1] != '\n') --cut;
            if (cut == 0 && size < limit) cut = left;
            WriteWhole(1, data, cut);
            data += cut;
            left -= cut;
            ::unlink(old);
            ::rename(path, old);
            const int fresh = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
            if (fresh >= 0 && ::fstat(fresh, &st) == 0 && S_ISREG(st.st_mode)) {
                ::fcntl(fresh, F_SETFL, O_WRONLY);
                ::dup2(fresh, 1);
            }
            if (fresh >= 0 && fresh != 1) ::close(fresh);
            size = 0;
        }
        WriteWhole(1, data, left);
        size += left;
    }
    ::_exit(0);
}

}  // namespace

LogWriterProcess StartLogWriterProcess(int logFd, const std::string& path, std::uint64_t limit) {
    LogWriterProcess writer;
    if (logFd < 0 || path.empty()) return writer;
    // Everything the writer needs is made here, before fork.
    const std::string old = LogFileBeside(path, "old");
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return writer;
    const pid_t pid = ::fork();
    if (pid == 0) RunLogWriter(fds[0], logFd, path.c_str(), old.c_str(), limit);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return writer;
    }
    writer.pid = pid;
    writer.programFd = fds[1];
    return writer;
}
