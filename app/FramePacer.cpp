/*
 * Holds a loop to a rate with one absolute deadline, which Advance moves on by a period and Pace
 * sleeps up to. Counting from the last deadline, not from the wake-up, keeps late wakes from
 * adding up.
 */
#include "app/FramePacer.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

#include "app/util/Timer.h"

std::int64_t SteadyFrameClock::NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyFrameClock::SleepNs(std::int64_t ns) {
    if (ns <= 0) return;
    timespec request{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0) {
        if (errno != EINTR) return;
        // A signal cut the sleep short, so it goes on with what was left.
        request = remaining;
    }
}

SteadyFrameClock& SteadyFrameClock::Instance() {
    static SteadyFrameClock clock;
    return clock;
}

std::int64_t FramePacer::PeriodNs(float rate) {
    if (!std::isfinite(rate)) rate = kDefaultRate;
    if (rate <= 0) return 0;
    // A rate of 75 gives 13333333 ns.
    return static_cast<std::int64_t>((1.0 / static_cast<double>(rate)) * 1e9);
}

std::int64_t FramePacer::Advance(float rate) {
    const std::int64_t period = PeriodNs(rate);
    if (period > 0) deadline_ += period;
    return period;
}

bool FramePacer::Pace(std::int64_t period, Timer* sleepTimer) {
    if (period == 0) {
        deadline_ = clock_.NowNs();
        return false;
    }
    std::int64_t now = clock_.NowNs();
    if (now >= deadline_) {
        // Dropping the missed time keeps the next frames from rushing to catch up.
        deadline_ = now;
        return false;
    }
    if (sleepTimer) sleepTimer->Start();
    // Starting the timer takes time too, so the clock is read again before the span is worked out.
    now = clock_.NowNs();
    bool slept = false;
    if (now < deadline_) {
        clock_.SleepNs(deadline_ - now);
        slept = true;
    }
    if (sleepTimer) sleepTimer->Stop();
    return slept;
}
