/*
 * Runs queued jobs on worker threads and passes callbacks back to the thread that drains them. A
 * job goes from Submit through pending_ to WorkerLoop, which runs it with no lock held and then
 * records the outcome; a job hands results back with PostToMainThread. Separate mutexes guard the
 * job queue, the callbacks and the statistics, and no method holds two of them at once, so there
 * is no lock order to keep. RunDetached bypasses the pool and shares only a global counter with
 * DetachedWorkRunning.
 */
#include "app/util/JobSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace {

constexpr std::size_t kHistoryLimit = 32;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double MsSince(std::int64_t startNs, std::int64_t nowNs) {
    // A start of 0 means not set. The time can also lie before the start, as GetStats reads the
    // clock before it takes the locks and a job may begin in between; that counts as 0.
    if (startNs == 0 || nowNs < startNs) return 0.0;
    return static_cast<double>(nowNs - startNs) / 1e6;
}

std::atomic<int> g_detachedWork{0};

}  // namespace

void RunDetached(std::function<void()> work) {
    // Counted before the thread exists, so that a quit right after this call
    // already sees it.
    g_detachedWork.fetch_add(1);
    try {
        std::thread([work = std::move(work)]() mutable {
            // Nobody waits for this work: what it throws is told, as the
            // workers' failures are.
            try {
                work();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "JobSystem detached work failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "JobSystem detached work failed with unknown exception\n");
            }
            // Destroys the captured objects while the work still counts as running; their
            // destructors may need what a quit would tear down.
            work = nullptr;
            g_detachedWork.fetch_sub(1);
        }).detach();
    } catch (...) {
        // No thread came to exist to lower the count, so it is undone here before the caller sees
        // the exception.
        g_detachedWork.fetch_sub(1);
        throw;
    }
}

int DetachedWorkRunning() { return g_detachedWork.load(); }

int DefaultWorkerCount(unsigned hardwareThreads) {
    if (hardwareThreads < 3) return 1;
    // For example, 4 hardware threads give 3 workers and 16 give 8.
    return static_cast<int>(std::min(hardwareThreads - 1, 8u));
}

int DefaultWorkerCount() { return DefaultWorkerCount(std::thread::hardware_concurrency()); }

const char* JobDisplayName(const char* name) { return name && *name ? name : "(unnamed)"; }

JobSystem::JobSystem() = default;

JobSystem::JobSystem(int workerCount) { Start(workerCount); }

JobSystem::~JobSystem() {
    // The workers are joined first, because a job still running could post another callback after
    // the queue was cleared.
    Stop(false);
    ClearMainThreadQueue();
}

void JobSystem::Start(int workerCount) {
    if (running_.load()) return;
    int n = workerCount > 0 ? workerCount : DefaultWorkerCount();
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Must be cleared before the threads are made: a worker that saw the flag still set with
        // an empty queue would exit at once.
        stopping_.store(false);
    }
    startedAtNs_.store(NowNs());
    {
        std::lock_guard<std::mutex> guard(statsLock_);
        // One slot per worker, ready before any worker writes to its own.
        active_.assign(static_cast<std::size_t>(n), ActiveRecord{});
        history_.clear();
        submitted_ = completed_ = failed_ = 0;
        busyMs_ = 0.0;
    }
    workers_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) workers_.emplace_back(&JobSystem::WorkerLoop, this, i);
    running_.store(true);
}

void JobSystem::Stop(bool keepPending) {
    if (!running_.load() && workers_.empty()) return;
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Set under the queue's lock so that a worker between testing its condition and falling
        // asleep cannot miss the wake-up.
        stopping_.store(true);
        if (!keepPending) dropped.swap(pending_);
    }
    workSignal_.notify_all();
    // A job must not call Stop on its own pool, since a thread cannot join itself.
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
    running_.store(false);
    {
        std::lock_guard<std::mutex> guard(statsLock_);
        active_.clear();
    }
    // The dropped jobs' callables are destroyed here, outside every lock.
}

std::uint64_t JobSystem::Submit(Work work, const char* name) {
    if (!work) return 0;
    // Drawn before the stop test, so a refused job uses up an id and the ids can have gaps.
    std::uint64_t id = nextId_.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Tested under the same lock under which Stop sets the flag and takes the queue, so no job
        // slips in behind it.
        if (stopping_.load()) return 0;
        pending_.push_back(Job{id, std::move(work), name, NowNs()});
    }
    {
        std::lock_guard<std::mutex> guard(statsLock_);
        // Counted after the job is already visible to the workers, so a snapshot can briefly show
        // more completed than submitted jobs.
        ++submitted_;
    }
    workSignal_.notify_one();
    return id;
}

void JobSystem::WorkerLoop(int index) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(queueLock_);
            workSignal_.wait(lock, [this] { return stopping_.load() || !pending_.empty(); });
            // Testing the queue and not the flag lets workers drain the remaining jobs after
            // Stop(true) before they leave.
            if (pending_.empty()) return;  // stopping and nothing left
            job = std::move(pending_.front());
            pending_.pop_front();
        }
        std::int64_t start = NowNs();
        {
            std::lock_guard<std::mutex> guard(statsLock_);
            if (active_.size() < static_cast<std::size_t>(index) + 1) active_.resize(static_cast<std::size_t>(index) + 1);
            active_[static_cast<std::size_t>(index)] = ActiveRecord{job.id, job.name, index, start, true};
        }
        bool failed = false;
        const bool named = job.name != nullptr;
        // An exception that left the thread function would end the whole process.
        try {
            job.work();
        } catch (const std::exception& e) {
            failed = true;
            std::fprintf(stderr, "JobSystem worker job failed%s%s%s: %s\n", named ? " [" : "",
                         named ? job.name : "", named ? "]" : "", e.what());
        } catch (...) {
            failed = true;
            std::fprintf(stderr, "JobSystem worker job failed%s%s%s with unknown exception\n", named ? " [" : "",
                         named ? job.name : "", named ? "]" : "");
        }
        double ms = MsSince(start, NowNs());
        {
            std::lock_guard<std::mutex> guard(statsLock_);
            if (static_cast<std::size_t>(index) < active_.size()) active_[static_cast<std::size_t>(index)] = ActiveRecord{};
            ++completed_;
            if (failed) ++failed_;
            busyMs_ += ms;
            // Oldest first; the records beyond kHistoryLimit fall off the front.
            history_.push_back(HistoryRecord{job.id, job.name, index, ms, failed});
            while (history_.size() > kHistoryLimit) history_.pop_front();
        }
        job.work = nullptr;
    }
}

void JobSystem::PostToMainThread(Work callback) {
    if (!callback) return;
    std::lock_guard<std::mutex> guard(mainLock_);
    callbacks_.push_back(std::move(callback));
}

std::uint64_t JobSystem::RunMainThreadCallbacks(std::uint64_t maximum) {
    std::vector<Work> batch;
    {
        std::lock_guard<std::mutex> guard(mainLock_);
        // The batch is fixed and moved out under the lock, then run without it, so a callback may
        // itself post without deadlocking. With 5 queued and a maximum of 2, the first 2 run and 3
        // stay.
        std::size_t n = callbacks_.size();
        if (maximum != 0 && maximum < n) n = static_cast<std::size_t>(maximum);
        batch.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            batch.push_back(std::move(callbacks_.front()));
            callbacks_.pop_front();
        }
    }
    for (Work& callback : batch) {
        try {
            callback();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "JobSystem main-thread callback failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "JobSystem main-thread callback failed with unknown exception\n");
        }
    }
    // Callbacks that threw are counted too.
    return batch.size();
}

// workers_ has no lock, so this and GetStats must not overlap with Start or Stop.
int JobSystem::WorkerCount() const { return static_cast<int>(workers_.size()); }

std::size_t JobSystem::PendingJobCount() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return pending_.size();
}

std::size_t JobSystem::PendingMainThreadCount() const {
    std::lock_guard<std::mutex> guard(mainLock_);
    return callbacks_.size();
}

void JobSystem::ClearPendingJobs() {
    // Declared before the guard and so destroyed after it: the jobs' captures are released with
    // the lock free, and their destructors may use the pool. Dropped jobs remain in submitted_ but
    // never reach completed_.
    std::deque<Job> dropped;
    std::lock_guard<std::mutex> guard(queueLock_);
    dropped.swap(pending_);
}

void JobSystem::ClearMainThreadQueue() {
    // Declared ahead of the guard for the same reason as in ClearPendingJobs.
    std::deque<Work> dropped;
    std::lock_guard<std::mutex> guard(mainLock_);
    dropped.swap(callbacks_);
}

// Takes the locks one after another, so the parts of a snapshot can stem from slightly different
// moments.
JobSystem::Stats JobSystem::GetStats() const {
    Stats s;
    std::int64_t now = NowNs();
    s.running = running_.load();
    s.workerCount = WorkerCount();
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        s.queuedJobs = pending_.size();
        for (const Job& job : pending_) {
            s.queued.push_back(JobEntry{job.id, JobDisplayName(job.name), -1, MsSince(job.queuedAtNs, now), false});
        }
    }
    {
        std::lock_guard<std::mutex> guard(mainLock_);
        s.queuedCallbacks = callbacks_.size();
    }
    {
        std::lock_guard<std::mutex> guard(statsLock_);
        s.submitted = submitted_;
        s.completed = completed_;
        s.failed = failed_;
        s.busyMs = busyMs_;
        for (const ActiveRecord& a : active_) {
            if (a.busy) s.active.push_back(JobEntry{a.id, JobDisplayName(a.name), a.worker, MsSince(a.startNs, now), true});
        }
        for (const HistoryRecord& h : history_) {
            s.history.push_back(JobEntry{h.id, JobDisplayName(h.name), h.worker, h.milliseconds, h.failed});
        }
    }
    s.uptimeMs = MsSince(startedAtNs_.load(), now);
    double denom = static_cast<double>(std::max(s.workerCount, 1)) * s.uptimeMs;
    // Busy time over the time all workers had: 4 workers up for 10000 ms with 10000 ms busy give
    // 0.25. A job adds its time only when it ends, so a long one still running does not show yet.
    // An uptime near zero gives 0 instead of a division by zero.
    s.utilisation = denom > 1e-9 ? std::clamp(s.busyMs / denom, 0.0, 1.0) : 0.0;
    return s;
}
