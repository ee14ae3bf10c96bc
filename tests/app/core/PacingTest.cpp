// Deadline pacing of the frame loop, on a clock the test drives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "app/FramePacer.h"
#include "app/util/Timer.h"

namespace {

// Runs FramePacer frame by frame and compares its sleeps and deadlines with worked schedules in
// nanoseconds. After Start, a frame is one Advance, which gives the period for a rate, then one
// Pace, which sleeps out the rest. FakeClock makes the schedules exact; the last two tests sleep
// in real time on the steady clock.
constexpr std::int64_t kMs = 1000000;

class FakeClock : public FrameClock {
public:
    std::int64_t now = 5 * kMs;
    std::vector<std::int64_t> sleeps;
    std::int64_t NowNs() override { return now; }
    void SleepNs(std::int64_t ns) override {
        sleeps.push_back(ns);
        // Sleeping moves the clock by exactly the time asked, so a frame that slept ends right on
        // its deadline.
        now += ns;
    }
};

TEST(FramePacing, PeriodFromRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float rate;
        std::int64_t period;
    } rows[] = {{75, 13333333}, {1000, 1000000}, {1, 1000000000}, {120, 8333333}, {0, 0}, {-5, 0},
                // Not a finite number: the default rate, so the loop never spins.
                {nan, 13333333}, {inf, 13333333}, {-inf, 13333333}};
    // A rate of zero or below gives period 0, which means no pacing.
    for (const Row& r : rows) EXPECT_EQ(FramePacer::PeriodNs(r.rate), r.period) << r.rate;
}

TEST(FramePacing, DeadlinesAndSleeps) {
    struct Row {
        const char* name;
        float rate;
        std::vector<std::int64_t> work;  // per frame
        std::vector<std::int64_t> sleeps;
        std::vector<std::int64_t> deadlines;  // after each frame, from the start
    } rows[] = {
        {"FixedCadence", 100, {2 * kMs, 3 * kMs, 9 * kMs}, {8 * kMs, 7 * kMs, 1 * kMs}, {10 * kMs, 20 * kMs, 30 * kMs}},
        // The overrun is seen at 25 ms: the schedule restarts there, no burst.
        {"OverrunRestarts", 100, {25 * kMs, 2 * kMs, 2 * kMs}, {8 * kMs, 8 * kMs}, {25 * kMs, 35 * kMs, 45 * kMs}},
        {"ExactDeadlineIsAnOverrun", 100, {10 * kMs, 1 * kMs}, {9 * kMs}, {10 * kMs, 20 * kMs}},
        {"RateZeroNeverSleeps", 0, {1 * kMs, 2 * kMs}, {}, {1 * kMs, 3 * kMs}},
    };
    for (const Row& r : rows) {
        FakeClock clock;
        const std::int64_t start = clock.now;
        FramePacer pacer(clock);
        pacer.Start();
        std::vector<std::int64_t> deadlines;
        for (std::int64_t work : r.work) {
            const std::int64_t period = pacer.Advance(r.rate);
            // The work falls between Advance and Pace. At rate 100, 2 ms of work before a 10 ms
            // deadline leaves 8 ms to sleep; after 25 ms nothing is slept and the deadline moves
            // to 25, so the next is 35.
            clock.now += work;
            pacer.Pace(period, nullptr);
            deadlines.push_back(pacer.Deadline() - start);
        }
        EXPECT_EQ(clock.sleeps, r.sleeps) << r.name;
        EXPECT_EQ(deadlines, r.deadlines) << r.name;
    }
}

TEST(FramePacing, RateChangeTakesEffectNextFrame) {
    FakeClock clock;
    FramePacer pacer(clock);
    pacer.Start();
    const std::int64_t start = clock.now;
    // No work passes here, so each sleep is a whole period: 10 ms, then 20 ms, ending at 30.
    pacer.Pace(pacer.Advance(100), nullptr);
    pacer.Pace(pacer.Advance(50), nullptr);
    EXPECT_EQ(pacer.Deadline() - start, 30 * kMs);
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{10 * kMs, 20 * kMs}));
}

TEST(FramePacing, SleepTimerMeasuresOnlyTheSleep) {
    FramePacer pacer(SteadyFrameClock::Instance());
    Timer sleepTimer;
    pacer.Start();
    EXPECT_TRUE(pacer.Pace(pacer.Advance(50), &sleepTimer));
    EXPECT_GT(sleepTimer.elapsed, 0.0);
    // Reset by hand, so that a Pace without a sleep must leave it at 0.
    sleepTimer.elapsed = 0;
    pacer.Pace(0, &sleepTimer);
    EXPECT_EQ(sleepTimer.elapsed, 0.0);
}

void OnAlarm(int) {}

TEST(FramePacing, SignalDoesNotShortenTheSleep) {
    struct sigaction action {};
    action.sa_handler = OnAlarm;  // no SA_RESTART: nanosleep is interrupted
    struct sigaction old {};
    sigaction(SIGALRM, &action, &old);
    itimerval timer{};
    // Fires every 20 ms, so several signals land within the 150 ms sleep.
    timer.it_value.tv_usec = 20000;
    timer.it_interval.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    const auto before = std::chrono::steady_clock::now();
    SteadyFrameClock::Instance().SleepNs(150 * kMs);
    const auto slept = std::chrono::steady_clock::now() - before;
    itimerval off{};
    // The timer stops before the old handler returns: a late SIGALRM under the default action
    // would end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(slept, std::chrono::milliseconds(150));
}

}  // namespace
