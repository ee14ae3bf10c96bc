// Runs command-line tools as child processes and collects their output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What a child run gives back: the exit code (128 + n when signal n ended
// the child, 127 when the program could not be executed, -1 when nothing
// was started) and everything the child wrote to standard output and
// standard error, merged in arrival order.
struct CommandResult {
    int exitCode = -1;
    std::string output;
    bool outputCut = false;  // the child wrote more than kMaxCapturedOutput
};

// A child's captured output is cut off after this many bytes; the rest is
// read and dropped so that the child never blocks on a full pipe.
inline constexpr std::size_t kMaxCapturedOutput = 64u * 1024u * 1024u;

// Runs the argument vector (element 0 a path, or a bare name looked up in
// PATH) with the extra "KEY=value" environment entries on top of our own,
// waits for it and returns its exit code and merged output. No shell.
CommandResult RunCommand(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment);

// "KEY=value" texts as pairs, in order; empty texts, texts without "=" and
// texts that begin with "=" are skipped.
std::vector<std::pair<std::string, std::string>> ParseEnvironmentList(
    const std::vector<std::string>& environment);

// The arguments as a shell-style command line, for log lines only.
std::string ShellQuoteCommand(const std::vector<std::string>& args);

// Runs a tool of the content sync and writes its log lines: the command,
// up to 80 output lines of at most 180 bytes, and the outcome. True exactly
// when the exit code is 0.
bool RunSyncCommand(const std::vector<std::string>& args, std::vector<std::string>& log,
                    const std::vector<std::string>& environment);

// ---- lower level, shared by the runners of this folder ----

// A started child whose standard output and standard error go into one
// pipe; readFd is our end (close-on-exec), -1 when nothing was started.
struct SpawnedChild {
    pid_t pid = -1;
    int readFd = -1;
    int exitCode = -1;        // only when nothing was started: -1 or 127
    std::string error;        // "empty command", "pipe failed", "fork failed"
};

// Starts the child in a process group of its own (the group's id is the
// child's pid), so that stopping it reaches the tools it starts in turn.
// Every descriptor of ours except the pipe's write end (as the child's 1
// and 2) stays out of the child; signal dispositions and the signal mask
// are reset to their defaults.
SpawnedChild SpawnWithPipe(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment);

// Waits for that child (retrying on interruption) and decodes its status.
int WaitForChild(pid_t pid);

// Reads the child's pipe, handing each piece to onBytes, until the pipe's
// end of file, or until the child has exited and the pipe then stayed quiet
// for kPipeQuietAfterExit (at most kPipeDrainAfterExit in all): a process
// that the child left behind holding the pipe does not keep the caller
// waiting. Does not close the pipe or reap the child.
void ReadChildOutput(const SpawnedChild& child, const std::function<void(const char*, std::size_t)>& onBytes);
inline constexpr int kPipeQuietAfterExitMs = 100;
inline constexpr int kPipeDrainAfterExitMs = 500;

// read() that retries on interruption; returns the count, 0 at the end, -1
// on an error.
long ReadRetrying(int fd, char* buffer, std::size_t size);

// Lets one thread's child runs be ended from another thread. The download
// worker installs one for its lifetime; the runners of this folder report
// every child they start and reap to the tracker of their thread, if any.
class ChildProcessTracker {
public:
    // Called by the runners on the tracking thread.
    void Started(pid_t pid);
    void Ended(pid_t pid);

    // From any thread: from now on the process group of every child of the
    // tracked thread is sent the signal (the running one's at once, later
    // ones' when they start).
    void Stop(int signalNumber);
    bool Stopping() const;

private:
    mutable std::mutex mutex_;
    pid_t running_ = -1;
    int stopSignal_ = 0;
};

// The tracker of the calling thread, or null.
ChildProcessTracker* CurrentChildTracker();

// Installs a tracker for the calling thread for the scope of the object.
class ScopedChildTracker {
public:
    explicit ScopedChildTracker(ChildProcessTracker* tracker);
    ~ScopedChildTracker();
    ScopedChildTracker(const ScopedChildTracker&) = delete;
    ScopedChildTracker& operator=(const ScopedChildTracker&) = delete;

private:
    ChildProcessTracker* previous_;
};
