// The framework's worker pool: named jobs from one first-in-first-out queue
// run on worker threads; callbacks go back to the main thread, which drains
// them at fixed points of the frame. Job and callback failures are printed to
// standard error and never stop a worker or the frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class JobSystem {
public:
    using Work = std::function<void()>;

    struct JobEntry {
        std::uint64_t id = 0;
        std::string name;  // display name
        int worker = -1;
        double milliseconds = 0.0;  // waiting, running or run time
        bool flag = false;          // busy (workers) or failed (history)
    };

    struct Stats {
        bool running = false;
        int workerCount = 0;
        std::size_t queuedJobs = 0;
        std::size_t queuedCallbacks = 0;
        std::uint64_t submitted = 0;
        std::uint64_t completed = 0;  // failed ones included
        std::uint64_t failed = 0;
        double uptimeMs = 0.0;
        double busyMs = 0.0;
        double utilisation = 0.0;  // 0..1
        std::vector<JobEntry> queued;
        std::vector<JobEntry> active;
        std::vector<JobEntry> history;
    };

    JobSystem();
    // Also starts with that many workers (0: DefaultWorkerCount()).
    explicit JobSystem(int workerCount);
    ~JobSystem();
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    // Starts the workers; nothing happens while running. Jobs queued before
    // the start run once the workers are up.
    void Start(int workerCount);
    // Stops and joins every worker. Running jobs finish; queued ones run too
    // with keepPending, else they are dropped. Submit refuses work from here
    // until the next Start.
    void Stop(bool keepPending);
    bool IsRunning() const { return running_.load(); }
    // Set from the start of Stop until the next Start: a long job looks at
    // it to give up early, so that stopping (the program quits) does not
    // wait for it.
    const std::atomic<bool>* StopFlag() const { return &stopping_; }

    // Queues a job; the name must outlive it (pass a literal). Returns the
    // job id (from 1), or 0 for an empty job or while stopping. Any thread.
    std::uint64_t Submit(Work work, const char* name);
    // Queues a callback for the main thread; an empty one is ignored. Any thread.
    void PostToMainThread(Work callback);
    // Runs up to maximum queued callbacks (0: all queued now) in order on the
    // calling thread; callbacks posted meanwhile wait for the next call.
    std::uint64_t RunMainThreadCallbacks(std::uint64_t maximum);

    int WorkerCount() const;
    std::size_t PendingJobCount() const;
    std::size_t PendingMainThreadCount() const;
    void ClearPendingJobs();
    void ClearMainThreadQueue();
    Stats GetStats() const;

private:
    struct Job {
        std::uint64_t id = 0;
        Work work;
        const char* name = nullptr;
        std::int64_t queuedAtNs = 0;
    };
    struct ActiveRecord {
        std::uint64_t id = 0;
        const char* name = nullptr;
        int worker = 0;
        std::int64_t startNs = 0;
        bool busy = false;
    };
    struct HistoryRecord {
        std::uint64_t id = 0;
        const char* name = nullptr;
        int worker = 0;
        double milliseconds = 0.0;
        bool failed = false;
    };

    void WorkerLoop(int index);

    mutable std::mutex queueLock_;
    std::condition_variable workSignal_;
    std::deque<Job> pending_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> nextId_{1};
    std::atomic<std::int64_t> startedAtNs_{0};
    mutable std::mutex mainLock_;
    std::deque<Work> callbacks_;
    mutable std::mutex statsLock_;
    std::vector<ActiveRecord> active_;
    std::deque<HistoryRecord> history_;
    std::uint64_t submitted_ = 0;
    std::uint64_t completed_ = 0;
    std::uint64_t failed_ = 0;
    double busyMs_ = 0.0;
};

// Runs work on a thread of its own that nobody joins, for work that cannot
// be interrupted (a call into a library that may take long) and that
// quitting must not wait for. Throws std::system_error when no thread can be
// had. While such work runs it is counted (from this call until the work and
// everything it captured are gone).
void RunDetached(std::function<void()> work);
// How many of those are running. The program ends without its exit
// handlers while any is (they would tear down what the work still uses).
int DetachedWorkRunning();

// Hardware threads - 1, at most 8; 1 below three hardware threads.
int DefaultWorkerCount();
// The same rule for a given number of hardware threads (0: unknown).
int DefaultWorkerCount(unsigned hardwareThreads);
// The name, or "(unnamed)" when it is null or empty.
const char* JobDisplayName(const char* name);
