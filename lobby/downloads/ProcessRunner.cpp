#include "lobby/downloads/ProcessRunner.h"

#include "app/util/ChildEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

thread_local ChildProcessTracker* t_tracker = nullptr;

// A program name without "/" looked up in the folders of the PATH that the
// child will see (only needed when the extra environment changes PATH).
std::string SearchPath(const std::string& name, const std::string& path) {
    size_t start = 0;
    while (true) {
        size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

bool CannotExecute(int error) {
    switch (error) {
        case ENOENT: case EACCES: case ENOEXEC: case ENOTDIR: case ELOOP:
        case ENAMETOOLONG: case EPERM: case ETXTBSY: case EISDIR:
            return true;
        default:
            return false;
    }
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseEnvironmentList(
    const std::vector<std::string>& environment) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& entry : environment) {
        size_t eq = entry.find('=');
        if (entry.empty() || eq == std::string::npos || eq == 0) continue;
        pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return pairs;
}

std::string ShellQuoteCommand(const std::vector<std::string>& args) {
    static const char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-=.,/:@%";
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        const std::string& arg = args[i];
        bool plain = !arg.empty() && arg.find_first_not_of(kPlain) == std::string::npos;
        if (plain) {
            out += arg;
            continue;
        }
        out += '\'';
        for (char c : arg) {
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        out += '\'';
    }
    return out;
}

long ReadRetrying(int fd, char* buffer, std::size_t size) {
    while (true) {
        ssize_t n = read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

SpawnedChild SpawnWithPipe(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
    SpawnedChild child;
    if (args.empty()) {
        child.error = "empty command";
        return child;
    }

    // The child's environment: ours (without secrets), then the extra pairs
    // in order, each replacing a variable of that name.
    std::vector<std::string> env = ChildEnvironment();
    std::string childPath;
    bool pathChanged = false;
    for (const auto& [key, value] : ParseEnvironmentList(environment)) {
        std::string prefix = key + "=";
        for (auto it = env.begin(); it != env.end();) {
            if (it->compare(0, prefix.size(), prefix) == 0) it = env.erase(it);
            else ++it;
        }
        env.push_back(prefix + value);
        if (key == "PATH") {
            pathChanged = true;
            childPath = value;
        }
    }

    std::string program = args[0];
    if (pathChanged && program.find('/') == std::string::npos) {
        program = SearchPath(program, childPath);
        if (program.empty()) {
            child.exitCode = 127;
            return child;
        }
    }

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        child.error = "pipe failed";
        return child;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Nothing of ours beyond the three standard descriptors reaches the
    // child, whether or not its owner marked it close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    int rc;
    if (program.find('/') == std::string::npos) {
        rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    } else {
        rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);

    if (rc != 0) {
        close(fds[0]);
        if (CannotExecute(rc)) {
            child.exitCode = 127;
        } else {
            child.error = "fork failed";
        }
        return child;
    }
    child.pid = pid;
    child.readFd = fds[0];
    if (t_tracker) t_tracker->Started(pid);
    return child;
}

int WaitForChild(pid_t pid) {
    if (pid <= 0) return -1;
    if (ChildProcessTracker* tracker = t_tracker) {
        // Wait without reaping first: the pid cannot be taken by another
        // process before the tracker has forgotten it.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        tracker->Ended(pid);
    }
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return DecodeStatus(status);
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

void ReadChildOutput(const SpawnedChild& child, const std::function<void(const char*, std::size_t)>& onBytes) {
    using Clock = std::chrono::steady_clock;
    char buffer[4096];
    bool exited = false;
    Clock::time_point drainEnd{};
    while (true) {
        int waitMs = 100;
        if (exited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drainEnd - Clock::now()).count();
            if (left <= 0) return;
            waitMs = static_cast<int>(std::min<long long>(left, kPipeQuietAfterExitMs));
        }
        pollfd p{child.readFd, POLLIN, 0};
        const int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0) {
            const long n = ReadRetrying(child.readFd, buffer, sizeof buffer);
            if (n <= 0) return;  // end of file: no one holds the pipe any more
            onBytes(buffer, static_cast<std::size_t>(n));
        } else if (ready == 0 && exited) {
            return;  // quiet since the child exited
        }
        if (!exited) {
            // Exited, but not reaped: the caller still waits for it.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == child.pid) {
                exited = true;
                drainEnd = Clock::now() + std::chrono::milliseconds(kPipeDrainAfterExitMs);
            }
        }
    }
}

CommandResult RunCommand(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
    CommandResult result;
    SpawnedChild child = SpawnWithPipe(args, environment);
    if (child.pid <= 0) {
        result.exitCode = child.exitCode;
        result.output = child.error;
        return result;
    }
    ReadChildOutput(child, [&](const char* bytes, std::size_t n) {
        const std::size_t room = kMaxCapturedOutput - result.output.size();
        if (n > room) result.outputCut = true;
        result.output.append(bytes, std::min(room, n));
    });
    close(child.readFd);
    result.exitCode = WaitForChild(child.pid);
    return result;
}

bool RunSyncCommand(const std::vector<std::string>& args, std::vector<std::string>& log,
                    const std::vector<std::string>& environment) {
    std::vector<std::string> shown = environment;
    shown.insert(shown.end(), args.begin(), args.end());
    log.push_back("sync running: " + ShellQuoteCommand(shown));

    CommandResult result = RunCommand(args, environment);
    if (!result.output.empty()) {
        size_t start = 0;
        int looked = 0;
        while (start < result.output.size() && looked < 80) {
            size_t end = result.output.find('\n', start);
            size_t len = (end == std::string::npos ? result.output.size() : end) - start;
            ++looked;
            if (len > 0) log.push_back("sync: " + result.output.substr(start, std::min<size_t>(len, 180)));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (result.exitCode != 0) {
        log.push_back("sync command failed with exit " + std::to_string(result.exitCode));
        return false;
    }
    log.push_back("sync command complete");
    return true;
}

void ChildProcessTracker::Started(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = pid;
    if (stopSignal_ != 0) kill(-pid, stopSignal_);
}

void ChildProcessTracker::Ended(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ == pid) running_ = -1;
}

void ChildProcessTracker::Stop(int signalNumber) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopSignal_ = signalNumber;
    if (running_ > 0) kill(-running_, signalNumber);
}

bool ChildProcessTracker::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopSignal_ != 0;
}

ChildProcessTracker* CurrentChildTracker() { return t_tracker; }

ScopedChildTracker::ScopedChildTracker(ChildProcessTracker* tracker) : previous_(t_tracker) {
    t_tracker = tracker;
}

ScopedChildTracker::~ScopedChildTracker() { t_tracker = previous_; }
