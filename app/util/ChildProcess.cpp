/*
 * Starts child processes in groups of their own, captures their output and reaps them. StartChild
 * prepares arguments, environment and pipe, then forks; ExecChild turns the fork into the program.
 * RunChild builds on StartChild and loops over exit checks, limits and pipe reads, then reaps with
 * WaitForChild. StartChild and WaitForChild report to the tracker of their thread, through which
 * another thread can signal the running group. A pid must stay unreaped until the last signal to
 * its group is sent, which is why reaping comes last.
 */
#include "app/util/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/util/ChildEnvironment.h"

namespace {

thread_local ChildProcessTracker* t_tracker = nullptr;

// A program name without "/" looked up in the folders of a PATH text.
std::string SearchPath(const std::string& name, const std::string& path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(':', start);
        const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty element, as between the colons of "/bin::/usr/bin", means the current folder,
        // so the candidate becomes "./name".
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        // access alone would also accept a folder, whose execute bit only means that it may be
        // entered.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// A child killed by SIGKILL (9) gives 137; one that exits with 137 by itself looks the same.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// WNOWAIT leaves the child unreaped, so its pid stays taken. With WNOHANG waitid also returns 0
// when nothing has exited yet; the zeroed si_pid tells the two cases apart.
bool HasExited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// In the forked child: only async-signal-safe calls, no allocation.
[[noreturn]] void ExecChild(const ChildOptions& o, const char* program, char* const* argv, char* const* envp,
                            int writeFd) {
    // Done on both sides of the fork, since either may run first; here it puts the program in its
    // group before it can start children.
    setpgid(0, 0);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    // execve resets handlers by itself but keeps ignored signals ignored, so each one is reset.
    // SIGKILL and SIGSTOP cannot be changed.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
    }
    // Unblocked only after the reset above, so that a signal held back since the fork cannot run
    // one of our handlers here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!o.workingDirectory.empty()) (void)chdir(o.workingDirectory.c_str());
    if (o.nullInput) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) dup2(fd, 0);
    }
    int out = -1;
    if (o.output == ChildOptions::Output::Pipe) out = writeFd;
    else if (o.output == ChildOptions::Output::Null) out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    else if (o.outputFd >= 0) out = o.outputFd;
    else out = open(o.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // After a failed open both descriptors stay as inherited. The copies dup2 makes do not carry
    // close-on-exec, so they outlive execve.
    if (out >= 0) {
        dup2(out, 1);
        if (o.mergeError) dup2(out, 2);
    }
    // Nothing of ours beyond the three standard descriptors reaches the
    // child, whether or not its owner marked it close-on-exec.
    CloseDescriptorsFrom(3);
    if (o.fileBytes > 0) {
        // With the hard limit equal to the soft one, an unprivileged program cannot raise the cap
        // again.
        const struct rlimit cap = {static_cast<rlim_t>(o.fileBytes), static_cast<rlim_t>(o.fileBytes)};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    execve(program, argv, envp);
    // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied
    // from the parent, which would otherwise run or be flushed twice.
    _exit(127);
}

}  // namespace

void CloseDescriptorsFrom(int first) {
    if (first < 0) first = 0;
#ifdef SYS_close_range
    // A kernel without the call returns an error, and the slower ways below take over.
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
    // The open descriptors as /proc lists them, read with the system call
    // itself into a buffer on the stack; passes again until one closes none.
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Follows the kernel's directory record: name runs on past its one declared byte to a
        // terminating zero, and length is the step to the next record.
        struct Entry {
            std::uint64_t inode;
            std::int64_t offset;
            unsigned short length;
            unsigned char type;
            char name[1];
        };
        alignas(8) char buffer[4096];
        // Closing descriptors changes the folder being listed, so entries may be missed; hence the
        // rewind and another pass, eight at most.
        for (int pass = 0; pass < 8; ++pass) {
            bool closed = false;
            lseek(dir, 0, SEEK_SET);
            for (;;) {
                const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
                if (n <= 0) break;
                for (long at = 0; at < n;) {
                    const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
                    at += entry->length;
                    int fd = 0;
                    // "12" becomes 1, then 1 * 10 + 2 = 12. The entries "." and ".." fail at their
                    // first character, so the fd made from them is not used.
                    bool number = entry->name[0] != '\0';
                    for (const char* c = entry->name; *c && number; ++c) {
                        number = *c >= '0' && *c <= '9';
                        fd = fd * 10 + (*c - '0');
                    }
                    // dir is spared because the listing still reads from it; it is closed after
                    // the last pass.
                    if (number && fd >= first && fd != dir) {
                        close(fd);
                        closed = true;
                    }
                }
            }
            if (!closed) break;
        }
        close(dir);
        return;
    }
    struct rlimit limit {};
    // The loop below ends at the soft limit, at most 1048576, or at 65536 when the limit is
    // infinite or unknown.
    rlim_t last = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20);
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) close(static_cast<int>(fd));
}

// Splits at the first "=", so "A=b=c" gives A and "b=c", and "A=" an empty value. A name given
// twice yields two pairs; StartChild lets the later one win.
std::vector<std::pair<std::string, std::string>> ParseEnvironmentList(const std::vector<std::string>& environment) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& entry : environment) {
        const std::size_t eq = entry.find('=');
        if (entry.empty() || eq == std::string::npos || eq == 0) continue;
        pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return pairs;
}

long ReadRetrying(int fd, char* buffer, std::size_t size) {
    while (true) {
        const ssize_t n = read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

SpawnedChild StartChild(const ChildOptions& options) {
    SpawnedChild child;
    if (options.args.empty()) {
        child.error = "empty command";
        return child;
    }

    // Our environment (without secrets), then the extra pairs in order.
    std::vector<std::string> env = ChildEnvironment();
    const char* ourPath = std::getenv("PATH");
    std::string childPath = ourPath ? ourPath : "/bin:/usr/bin";
    for (const auto& [key, value] : ParseEnvironmentList(options.environment)) {
        const std::string prefix = key + "=";
        // Removed first, so that the name does not appear twice. The prefix ends in "=", so
        // setting PATH leaves an entry such as "PATHS=x" alone.
        std::erase_if(env, [&prefix](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        env.push_back(prefix + value);
        if (key == "PATH") childPath = value;
    }

    std::string program = options.args[0];
    if (options.searchPath && program.find('/') == std::string::npos) {
        program = SearchPath(program, childPath);
        if (program.empty()) {
            // The same status as a failed execve gives, but without a pid; error stays empty.
            child.exitCode = 127;
            return child;
        }
    }

    // Everything the child needs is made here, before fork.
    std::vector<char*> argv;
    // These pointers lead into options.args and env, so neither may change before the fork.
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    // Changes only the name the program sees; the file to execute was settled from args[0] above.
    if (!options.argv0.empty()) argv[0] = const_cast<char*>(options.argv0.c_str());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2] = {-1, -1};
    // pipe2 sets close-on-exec at creation, so a child forked by another thread meanwhile cannot
    // carry the write end through execve and hold back the end of file.
    if (options.output == ChildOptions::Output::Pipe && pipe2(fds, O_CLOEXEC) != 0) {
        child.error = "pipe failed";
        child.errorNumber = errno;
        return child;
    }
    const pid_t pid = fork();
    if (pid == 0) ExecChild(options, program.c_str(), argv.data(), envp.data(), fds[1]);
    // Saved before close, which may overwrite errno.
    const int forkError = errno;
    // While our copy of the write end is open, the pipe cannot reach its end of file.
    if (fds[1] >= 0) close(fds[1]);
    if (pid < 0) {
        if (fds[0] >= 0) close(fds[0]);
        child.error = "fork failed";
        child.errorNumber = forkError;
        return child;
    }
    // Also from here, so that the group exists before anyone signals it.
    setpgid(pid, pid);
    child.pid = pid;
    child.readFd = fds[0];
    // Comes after setpgid, because a tracker that was already stopped signals the group at once.
    if (t_tracker) t_tracker->Started(pid);
    return child;
}

SpawnedChild SpawnWithPipe(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    ChildOptions options;
    options.args = args;
    options.environment = environment;
    return StartChild(options);
}

int WaitForChild(pid_t pid) {
    // waitpid takes 0 and negative values as groups or as any child, and could reap one that
    // belongs to another caller.
    if (pid <= 0) return -1;
    if (ChildProcessTracker* tracker = t_tracker) {
        // Wait without reaping first: the pid cannot be taken by another
        // process before the tracker has forgotten it.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        tracker->Ended(pid);
    }
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return DecodeStatus(status);
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

// Each round looks at exit, stop flag, drain end, deadline and withinLimits in that order, then
// waits on the pipe for a bounded time. Every break leads to the same ending: the group of a child
// not seen to exit is killed, the pipe closed and the child reaped.
ChildRun RunChild(const ChildOptions& options, const ChildRunLimits& limits,
                  const std::function<void(const char*, std::size_t)>& onBytes) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    ChildRun run;
    SpawnedChild child = StartChild(options);
    if (child.pid <= 0) {
        run.exitCode = child.exitCode;
        run.error = child.error;
        return run;
    }
    run.end = ChildRun::End::Exited;
    const bool timed = limits.seconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timed ? limits.seconds : 0);
    Clock::time_point nextLook = Clock::now();
    Clock::time_point drainEnd{};
    Clock::time_point quietEnd{};  // after the exit: the pipe has been quiet since this less the quiet time
    bool exited = false;
    char buffer[16384];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!exited && HasExited(child.pid)) {
            // Seen without reaping, so that the group's id stays taken while
            // what the child left running is ended.
            exited = true;
            if (limits.endGroupOnExit) kill(-child.pid, SIGKILL);
            // quietEnd moves on with each read, drainEnd does not: a process left behind that
            // writes every 50 ms keeps the pipe from being quiet, yet the loop ends about 500 ms
            // after the exit was seen.
            drainEnd = now + milliseconds(kPipeDrainAfterExitMs);
            quietEnd = now + milliseconds(kPipeQuietAfterExitMs);
        }
        if (limits.stop != nullptr && limits.stop->load(std::memory_order_relaxed)) {
            // Asked to give up: the child and whatever it started go now,
            // and so does the wait for what holds its pipe.
            run.end = ChildRun::End::Stopped;
            // Sent even when the child has exited, unlike the kill after the loop, to reach what
            // it left in its group.
            kill(-child.pid, SIGKILL);
            break;
        }
        if (exited && (child.readFd < 0 || now >= drainEnd || now >= quietEnd)) break;
        // A child seen to exit in this same round counts as Exited, even past the deadline.
        if (!exited && timed && now >= deadline) {
            run.end = ChildRun::End::TimedOut;
            break;
        }
        if (!exited && limits.withinLimits && now >= nextLook) {
            if (!limits.withinLimits()) {
                run.end = ChildRun::End::Stopped;
                break;
            }
            nextLook = now + milliseconds(100);
        }
        // The stop flag and withinLimits cannot wake poll, so with either the wait is cut to 20
        // ms.
        long long waitMs = limits.withinLimits || limits.stop != nullptr ? 20 : 100;
        if (exited) {
            waitMs = std::min<long long>(limits.stop != nullptr ? 20 : kPipeQuietAfterExitMs,
                                         std::chrono::duration_cast<milliseconds>(std::min(drainEnd, quietEnd) - now).count());
        } else if (timed) {
            waitMs = std::min<long long>(waitMs, std::chrono::duration_cast<milliseconds>(deadline - now).count());
        }
        // poll takes a negative timeout as no limit at all.
        waitMs = std::max<long long>(waitMs, 0);
        if (child.readFd < 0) {
            // Without descriptors poll is a plain sleep; only the exit and the limits are left to
            // watch.
            poll(nullptr, 0, static_cast<int>(waitMs));
            continue;
        }
        pollfd p{child.readFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR) break;
        // Any event leads to a read, not just POLLIN: a hang-up alone makes it return 0, which
        // marks the end.
        if (ready > 0) {
            const long n = ReadRetrying(child.readFd, buffer, sizeof buffer);
            if (n <= 0) {
                // End of file: no one holds the pipe any more.
                close(child.readFd);
                child.readFd = -1;
                continue;
            }
            const std::size_t got = static_cast<std::size_t>(n);
            // The inner min keeps the subtraction from wrapping. With outputBytes 10, 8 bytes held
            // and 5 got, room is 2: two are appended and outputCut is set.
            const std::size_t room = limits.outputBytes - std::min(limits.outputBytes, run.output.size());
            if (got > room) run.outputCut = true;
            run.output.append(buffer, std::min(room, got));
            // Gets the whole piece, including what output has no room for.
            if (onBytes) onBytes(buffer, got);
            if (run.outputCut && limits.stopPastOutput && !exited) {
                run.end = ChildRun::End::Stopped;
                break;
            }
            // Read from the clock again, so that time spent in onBytes does not count as quiet.
            if (exited) quietEnd = Clock::now() + milliseconds(kPipeQuietAfterExitMs);
        }
    }
    // Without this WaitForChild would block until the child ended by itself.
    if (!exited) kill(-child.pid, SIGKILL);
    if (child.readFd >= 0) close(child.readFd);
    run.exitCode = WaitForChild(child.pid);
    return run;
}

void ChildProcessTracker::Started(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = pid;
    // Under the lock that Stop takes too, so no child slips through: either Stop sees running_ or
    // this line sees the signal.
    if (stopSignal_ != 0) kill(-pid, stopSignal_);
}

void ChildProcessTracker::Ended(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A newer child's pid is left in place.
    if (running_ == pid) running_ = -1;
}

void ChildProcessTracker::Stop(int signalNumber) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopSignal_ = signalNumber;
    // With running_ at -1 the target would be process 1, hence the check.
    if (running_ > 0) kill(-running_, signalNumber);
}

bool ChildProcessTracker::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopSignal_ != 0;
}

ChildProcessTracker* CurrentChildTracker() { return t_tracker; }

// Keeps the tracker it replaces, so scopes can nest; they must end on the same thread, in reverse
// order.
ScopedChildTracker::ScopedChildTracker(ChildProcessTracker* tracker) : previous_(t_tracker) { t_tracker = tracker; }

ScopedChildTracker::~ScopedChildTracker() { t_tracker = previous_; }
