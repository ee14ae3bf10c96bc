#include "app/util/LogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/util/ChildProcess.h"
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

// What the writer reports (one byte each).
constexpr char kRenameFailed = 'R';
constexpr char kOpenFailed = 'O';

[[noreturn]] void RunLogWriter(int in, int out, int report, const char* path, const char* old, const char* fullLine,
                               std::uint64_t limit) {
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
    // The pipe and the log as 0 and 1, the report as 3; nothing else of ours.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 2);
    const bool reporting = report >= 0 && ::dup2(report, 3) == 3;
    CloseDescriptorsFrom(reporting ? 4 : 3);
    const auto tell = [reporting](char what) {
        if (reporting) WriteWhole(3, &what, 1);
    };
    struct stat st {};
    std::uint64_t size = ::fstat(1, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    bool keeping = true;  // false once the log could not go on
    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!keeping) continue;  // read and dropped
        const char* data = buffer;
        std::size_t left = static_cast<std::size_t>(n);
        if (size + left >= limit) {
            // Up to the last line's end goes into this log, the rest into
            // the next one; a line longer than the limit is cut.
            std::size_t cut = left;
            while (cut > 0 && data[cut - 1] != '\n') --cut;
            if (cut == 0 && size < limit) cut = left;
            WriteWhole(1, data, cut);
            data += cut;
            left -= cut;
            ::unlink(old);
            if (::rename(path, old) != 0) {
                // The lines so far stay where they are: nothing is cut away,
                // and nothing more is kept.
                WriteWhole(1, fullLine, std::strlen(fullLine));
                keeping = false;
                tell(kRenameFailed);
                continue;
            }
            const int fresh =
                ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
            if (fresh < 0 || ::fstat(fresh, &st) != 0 || !S_ISREG(st.st_mode)) {
                // Never on into the moved file without a bound.
                if (fresh >= 0) ::close(fresh);
                keeping = false;
                tell(kOpenFailed);
                continue;
            }
            ::fcntl(fresh, F_SETFL, O_WRONLY);
            ::dup2(fresh, 1);
            if (fresh != 1) ::close(fresh);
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
    const std::string fullLine = "\n[log full: " + old + " could not be replaced, so later output is not kept]\n";
    int fds[2] = {-1, -1}, report[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return writer;
    if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) report[0] = report[1] = -1;
    const pid_t pid = ::fork();
    if (pid == 0) RunLogWriter(fds[0], logFd, report[1], path.c_str(), old.c_str(), fullLine.c_str(), limit);
    ::close(fds[0]);
    if (report[1] >= 0) ::close(report[1]);
    if (pid < 0) {
        ::close(fds[1]);
        if (report[0] >= 0) ::close(report[0]);
        return writer;
    }
    writer.pid = pid;
    writer.programFd = fds[1];
    writer.reportFd = report[0];
    return writer;
}

std::vector<std::string> ReadLogWriterReports(int reportFd, const std::string& path, bool* ended) {
    std::vector<std::string> lines;
    if (ended) *ended = reportFd < 0;
    if (reportFd < 0) return lines;
    const std::string old = LogFileBeside(path, "old");
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(reportFd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && ended) *ended = true;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kRenameFailed)
                lines.push_back("log " + path + " is full and " + old +
                                " could not be replaced: the log stays as it is, and later output is not kept");
            else if (bytes[i] == kOpenFailed)
                lines.push_back("log " + path + " rolled over to " + old +
                                ", but a new log could not be opened there: later output is not kept");
        }
    }
    return lines;
}
