// The worker pool and the main-thread callback queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/util/JobSystem.h"

namespace {

// A gate that jobs wait at until the test opens it.
class Gate {
public:
    // Counts the caller before it blocks, so that AwaitWaiting can tell it has arrived. Once the
    // gate is open, later callers pass straight through.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    // The gate never closes again.
    void Open() {
        std::lock_guard<std::mutex> guard(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Blocks until n calls of Wait have begun. The count never goes down, so this also returns
    // when those callers have already passed an open gate.
    void AwaitWaiting(int n) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return waiting_ >= n; });
    }

private:
    std::mutex m_;
    // Shared by the waiters for opening and the waiters for arrivals, so each change wakes all of
    // them; waking just one could pick the wrong kind.
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

TEST(JobSystem, DefaultWorkerCount) {
    // One thread is left for the caller, within 1 to 8 workers: 4 gives 3, 9 and more give 8, and
    // 0 (count unknown) gives 1.
    struct {
        unsigned hw;
        int workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {9, 8}, {16, 8}, {128, 8}};
    for (const auto& c : cases) EXPECT_EQ(DefaultWorkerCount(c.hw), c.workers) << c.hw;
    EXPECT_GE(DefaultWorkerCount(), 1);
    EXPECT_STREQ(JobDisplayName(nullptr), "(unnamed)");
    EXPECT_STREQ(JobDisplayName(""), "(unnamed)");
    EXPECT_STREQ(JobDisplayName("map"), "map");
}

TEST(JobSystem, IdsOrderAndRestart) {
    JobSystem js;
    EXPECT_FALSE(js.IsRunning());
    std::vector<int> order;
    std::mutex m;
    // Queued before the start: run once the worker is up, in order.
    EXPECT_EQ(js.Submit(nullptr, "empty"), 0u);
    // Ids start at 1, because the refused empty job above returned 0 and used none up.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(js.Submit([&, i] { std::lock_guard<std::mutex> g(m); order.push_back(i); }, "step"),
                  static_cast<std::uint64_t>(i + 1));
    }
    EXPECT_EQ(js.PendingJobCount(), 5u);
    // A single worker makes the order of the results certain.
    js.Start(1);
    EXPECT_TRUE(js.IsRunning());
    EXPECT_EQ(js.WorkerCount(), 1);
    js.Start(4);  // no effect while running
    EXPECT_EQ(js.WorkerCount(), 1);
    // Runs the queue to its end and waits for the worker, so order can then be read without the
    // lock.
    js.Stop(true);
    EXPECT_FALSE(js.IsRunning());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    EXPECT_EQ(js.Submit([] {}, "late"), 0u);  // refused while stopped, uses id 6
    // Zero asks for the default count, and a stopped system takes jobs again.
    js.Start(0);
    EXPECT_EQ(js.WorkerCount(), DefaultWorkerCount());
    EXPECT_EQ(js.Submit([] {}, "next"), 7u);
    js.Stop(true);
}

TEST(JobSystem, StopDropsOrRunsTheQueue) {
    for (bool keep : {false, true}) {
        JobSystem js(2);
        Gate gate;
        std::atomic<int> ran{0};
        for (int i = 0; i < 2; ++i) js.Submit([&] { gate.Wait(); ++ran; }, "running");
        // Both workers must be held before more is queued; a free one could otherwise run a queued
        // job and spoil the count of 2.
        gate.AwaitWaiting(2);
        for (int i = 0; i < 10; ++i) js.Submit([&] { ++ran; }, "queued");
        // Stop waits for the running jobs, which wait for the gate, so it needs a thread of its
        // own while this one opens the gate.
        std::thread stopper([&] { js.Stop(keep); });
        // When dropping, the gate stays shut until the queue is seen empty, or a freed worker
        // might still take a queued job. When keeping, all 2 + 10 jobs run whichever comes first.
        if (!keep) {
            while (js.PendingJobCount() != 0) std::this_thread::yield();
        }
        gate.Open();
        stopper.join();
        EXPECT_EQ(ran.load(), keep ? 12 : 2) << "keep pending " << keep;
        EXPECT_EQ(js.Submit([] {}, "after"), 0u);
        EXPECT_EQ(js.GetStats().completed, keep ? 12u : 2u);
    }
}

// A running job sees the stop flag as soon as stopping begins, so that a
// long job can give up instead of being waited for.
TEST(JobSystem, RunningJobsSeeTheStopFlag) {
    JobSystem js(1);
    std::atomic<bool> sawStop{false};
    const std::atomic<bool>* flag = js.StopFlag();
    EXPECT_FALSE(flag->load());
    Gate started;
    js.Submit([&] {
        started.Wait();  // opened at once: only tells that the job runs
        while (!flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = true;
    }, "long");
    started.Open();
    // Without this, Stop(false) could drop the job before it began, and sawStop would stay false.
    started.AwaitWaiting(1);
    js.Stop(false);  // would never return if the job did not see the flag
    EXPECT_TRUE(sawStop.load());
}

// Detached work is counted from the call until it has ended, and nobody
// waits for it.
TEST(RunDetached, CountedWhileItRuns) {
    // The count covers the whole process, so the tests compare against its value at the start.
    const int before = DetachedWorkRunning();
    // Shared with the work, which may outlive this test if the deadline below passes.
    auto gate = std::make_shared<Gate>();
    RunDetached([gate] { gate->Wait(); });
    EXPECT_EQ(DetachedWorkRunning(), before + 1);
    gate->AwaitWaiting(1);
    gate->Open();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DetachedWorkRunning() != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(DetachedWorkRunning(), before);
}

// What detached work throws is told on standard error, as a worker's
// failure is; nobody else would see it.
TEST(RunDetached, FailuresGoToStandardError) {
    const struct {
        std::function<void()> work;
        const char* text;
    } cases[] = {
        {[] { throw std::runtime_error("boom"); }, "JobSystem detached work failed: boom\n"},
        {[] { throw 42; }, "JobSystem detached work failed with unknown exception\n"},
    };
    for (const auto& c : cases) {
        const int before = DetachedWorkRunning();
        testing::internal::CaptureStderr();
        RunDetached(c.work);
        // There is no thread to join, so the return of the count is the sign that the message has
        // been written. The deadline turns work that never ends into a failed check instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (DetachedWorkRunning() != before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    }
}

TEST(JobSystem, FailuresGoToStandardError) {
    // Here a null name leaves the brackets out and an empty one prints [], whereas JobDisplayName
    // turns both into "(unnamed)".
    struct {
        const char* name;
        bool standard;
        const char* text;
    } cases[] = {
        {"map", true, "JobSystem worker job failed [map]: boom\n"},
        {nullptr, true, "JobSystem worker job failed: boom\n"},
        {"", true, "JobSystem worker job failed []: boom\n"},
        {"map", false, "JobSystem worker job failed [map] with unknown exception\n"},
        {nullptr, false, "JobSystem worker job failed with unknown exception\n"},
    };
    for (const auto& c : cases) {
        JobSystem js(1);
        std::atomic<bool> after{false};
        testing::internal::CaptureStderr();
        if (c.standard) js.Submit([] { throw std::runtime_error("boom"); }, c.name);
        else js.Submit([] { throw 42; }, c.name);
        js.Submit([&] { after = true; }, "after");
        // Waits for both jobs, so the captured text is complete when it is read.
        js.Stop(true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
        EXPECT_TRUE(after.load()) << "the worker goes on";
        JobSystem::Stats stats = js.GetStats();
        EXPECT_EQ(stats.failed, 1u);
        // A job that throws counts as completed as well as failed: the thrower and "after" make 2.
        EXPECT_EQ(stats.completed, 2u);
    }

    JobSystem js;
    int ran = 0;
    js.PostToMainThread([] { throw std::runtime_error("oops"); });
    js.PostToMainThread([] { throw "text"; });
    js.PostToMainThread([&] { ++ran; });
    testing::internal::CaptureStderr();
    // Zero means no limit. The returned 3 includes the two callbacks that threw, and neither keeps
    // the third from running.
    EXPECT_EQ(js.RunMainThreadCallbacks(0), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "JobSystem main-thread callback failed: oops\n"
              "JobSystem main-thread callback failed with unknown exception\n");
    EXPECT_EQ(ran, 1);
}

TEST(JobSystem, MainThreadBudget) {
    JobSystem js;
    std::vector<int> order;
    for (int i = 0; i < 300; ++i) js.PostToMainThread([&, i] { order.push_back(i); });
    js.PostToMainThread(nullptr);
    EXPECT_EQ(js.PendingMainThreadCount(), 300u);
    // The 300 callbacks go in portions of 128, 128 and 44, then none are left. The null callback
    // was never queued.
    struct {
        std::uint64_t max, ran;
    } steps[] = {{128, 128}, {128, 128}, {128, 44}, {128, 0}, {0, 0}};
    for (const auto& s : steps) EXPECT_EQ(js.RunMainThreadCallbacks(s.max), s.ran);
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);

    // A callback that posts another does not see it run in the same call.
    int second = 0;
    // One call runs just what was queued when it began, so callbacks that keep posting cannot hold
    // up the main thread.
    js.PostToMainThread([&] { js.PostToMainThread([&] { ++second; }); });
    EXPECT_EQ(js.RunMainThreadCallbacks(0), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(js.RunMainThreadCallbacks(0), 1u);
    EXPECT_EQ(second, 1);
}

TEST(JobSystem, WorkersPostResultsBack) {
    JobSystem js(4);
    std::atomic<int> posted{0};
    // Needs no atomic: it is changed only by callbacks, and those run on this thread.
    std::uint64_t sum = 0;
    for (std::uint64_t i = 1; i <= 200; ++i) {
        js.Submit([&, i] {
            js.PostToMainThread([&, i] { sum += i; });
            ++posted;
        }, "compute");
    }
    std::uint64_t handled = 0;
    while (handled < 200) {
        handled += js.RunMainThreadCallbacks(128);
        std::this_thread::yield();
    }
    // Also waits for jobs still between posting and ++posted; all 200 callbacks can be handled
    // before the last increment, so posted is read only after this. Nothing is left to drop.
    js.Stop(false);
    EXPECT_EQ(posted.load(), 200);
    EXPECT_EQ(sum, 200u * 201u / 2u);
}

TEST(JobSystem, HistoryKeepsTheLast32) {
    JobSystem js(1);
    for (int i = 0; i < 33; ++i) js.Submit([] {}, "tick");
    Gate gate;
    js.Submit([&] { gate.Wait(); }, "hold");
    // With one worker taking jobs in order, "hold" waiting means that the 33 ticks are done.
    gate.AwaitWaiting(1);
    js.Submit([] {}, nullptr);
    JobSystem::Stats stats = js.GetStats();
    EXPECT_TRUE(stats.running);
    EXPECT_EQ(stats.workerCount, 1);
    // Ids 1 to 33 are ticks, so the oldest has fallen out and 2 to 33 remain. Job 34 runs and 35
    // is queued; submitted counts them all.
    ASSERT_EQ(stats.history.size(), 32u);
    EXPECT_EQ(stats.history.front().id, 2u);
    EXPECT_EQ(stats.history.back().id, 33u);
    EXPECT_EQ(stats.history.back().name, "tick");
    ASSERT_EQ(stats.active.size(), 1u);
    EXPECT_EQ(stats.active[0].id, 34u);
    EXPECT_EQ(stats.active[0].name, "hold");
    ASSERT_EQ(stats.queued.size(), 1u);
    EXPECT_EQ(stats.queued[0].name, "(unnamed)");
    EXPECT_EQ(stats.submitted, 35u);
    EXPECT_GE(stats.utilisation, 0.0);
    EXPECT_LE(stats.utilisation, 1.0);
    // Must come before Stop, which would otherwise wait forever for the held job.
    gate.Open();
    js.Stop(true);
    EXPECT_EQ(js.GetStats().active.size(), 0u);
}

TEST(JobSystem, ClearingAndDestruction) {
    int ran = 0;
    {
        // Not started yet, so no worker can take the job before it is cleared.
        JobSystem js;
        js.Submit([&] { ++ran; }, "never");
        js.ClearPendingJobs();
        EXPECT_EQ(js.PendingJobCount(), 0u);
        js.PostToMainThread([&] { ++ran; });
        js.ClearMainThreadQueue();
        EXPECT_EQ(js.RunMainThreadCallbacks(0), 0u);
        js.PostToMainThread([&] { ++ran; });
        // Had the cleared job stayed in the queue, these workers could now run it.
        js.Start(2);
    }  // the destructor stops and drops the callback without running it
    EXPECT_EQ(ran, 0);
}

}  // namespace
