// The one way the program starts a child process: download and unpacking
// tools, the engine's version probe and the engine itself. Every child runs
// in a process group of its own (the group's id is the child's pid), so that
// ending it reaches what it starts in turn; it starts with our environment
// less the secrets (ChildEnvironment) plus the extra entries it is given,
// with default signal dispositions and an empty signal mask, and with none
// of our descriptors beyond the standard ones it is handed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What a child is started with.
struct ChildOptions {
    // Element 0 a path, or a bare name looked up in the PATH that the child
    // will see (unless searchPath is false).
    std::vector<std::string> args;
    std::string argv0;       // the child's argv[0] when not empty (else args[0])
    bool searchPath = true;  // false: element 0 is executed as given
    // "KEY=value" entries on top of ChildEnvironment(), in order, each
    // replacing a variable of that name (see ParseEnvironmentList).
    std::vector<std::string> environment;
    // Where standard output goes (and standard error with it when
    // mergeError; else standard error stays ours).
    enum class Output { Pipe, Null, File } output = Output::Pipe;
    bool mergeError = true;
    std::string outputFile;        // Output::File: opened for appending (created 0644); ours when that fails
    int outputFd = -1;             // Output::File: when set, this descriptor of ours instead of outputFile
    bool nullInput = false;        // standard input from /dev/null (else ours)
    std::string workingDirectory;  // entered when not empty; a failure is ignored
    std::uint64_t fileBytes = 0;   // when not 0, every file the child writes is cut there by the kernel
};

// A started child; readFd is our end of its output pipe (close-on-exec), -1
// without a pipe or when nothing was started.
struct SpawnedChild {
    pid_t pid = -1;
    int readFd = -1;
    int exitCode = -1;      // only when nothing was started: -1, or 127 when the program was not found
    std::string error;      // "empty command", "pipe failed", "fork failed"
    int errorNumber = 0;    // errno of a failed pipe or fork
};

// Starts the child. A program that cannot be executed ends the child with
// exit status 127.
SpawnedChild StartChild(const ChildOptions& options);
// StartChild of the arguments and extra environment, output and error
// merged into the pipe.
SpawnedChild SpawnWithPipe(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// Closes every descriptor from first on, in a forked child (async-signal
// safe, no allocation): with close_range where the kernel has it, else by
// the list of /proc/self/fd, else one by one up to the descriptor limit.
void CloseDescriptorsFrom(int first);

// Waits for the child (retrying on interruption) and reaps it: its exit
// status, 128 + n when signal n ended it, -1 on an error.
int WaitForChild(pid_t pid);

// read() that retries on interruption; returns the count, 0 at the end, -1
// on an error.
long ReadRetrying(int fd, char* buffer, std::size_t size);

// A child's captured output is cut off after this many bytes by default;
// the rest is read and dropped so that the child never blocks on a full
// pipe.
inline constexpr std::size_t kMaxCapturedOutput = 64u * 1024u * 1024u;
// After the child exits its pipe is read on while it is not quiet for this
// long, at most the drain time in all: a process that the child left behind
// holding the pipe does not keep the caller waiting.
inline constexpr int kPipeQuietAfterExitMs = 100;
inline constexpr int kPipeDrainAfterExitMs = 500;

// The bounds of a child run to its end.
struct ChildRunLimits {
    int seconds = 0;                          // time limit; 0 for none
    std::size_t outputBytes = kMaxCapturedOutput;  // captured into ChildRun::output
    // When set, a child whose output passes outputBytes is stopped there
    // (its group killed, the run Stopped with outputCut) instead of read on
    // and dropped: a body without end then ends too.
    bool stopPastOutput = false;
    bool endGroupOnExit = false;              // what the child left in its group is killed when it exits
    std::function<bool()> withinLimits;       // asked every 100 ms while it runs; false stops it
    // When given: looked at every few milliseconds while the child runs and
    // while its pipe is drained; once set, the child's group is killed and
    // the run ends as Stopped (the program quits, or its owner gave up).
    const std::atomic<bool>* stop = nullptr;
};

struct ChildRun {
    // Stopped: withinLimits said no, the stop flag was set or the output
    // passed outputBytes with stopPastOutput. A timed-out or
    // stopped child's group is killed (SIGKILL).
    enum class End { NotStarted, Exited, TimedOut, Stopped } end = End::NotStarted;
    int exitCode = -1;       // as WaitForChild; SpawnedChild::exitCode when not started
    std::string output;      // at most outputBytes of what the pipe gave
    bool outputCut = false;  // the pipe gave more
    std::string error;       // SpawnedChild::error when not started
};

// Starts the child and runs it to its end within the limits, handing every
// piece of its pipe's output to onBytes (when given) as it comes.
ChildRun RunChild(const ChildOptions& options, const ChildRunLimits& limits = {},
                  const std::function<void(const char*, std::size_t)>& onBytes = {});

// "KEY=value" texts as pairs, in order; empty texts, texts without "=" and
// texts that begin with "=" are skipped.
std::vector<std::pair<std::string, std::string>> ParseEnvironmentList(const std::vector<std::string>& environment);

// Lets one thread's children be ended from another thread. The download
// worker installs one for its lifetime; StartChild and WaitForChild report
// every child they start and reap to the tracker of their thread, if any.
class ChildProcessTracker {
public:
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
