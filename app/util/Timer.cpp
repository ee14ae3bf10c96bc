/*
 * Reads the monotonic clock, so changes to the wall clock do not disturb a measurement.
 */
#include "app/util/Timer.h"

#include <time.h>

#include <cstdio>

namespace {

TimeStamp Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return TimeStamp{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

double Seconds(const TimeStamp& t) {
    return static_cast<double>(t.nsec) / 1000000000.0 + static_cast<double>(t.sec);
}

}  // namespace

void Timer::Start() { start = Now(); }

void Timer::Stop() {
    end = Now();
    // Each stamp becomes seconds before subtracting, so nsec needs no borrow: from 1 s 900000000
    // ns to 2 s 100000000 ns gives 2.1 - 1.9 = 0.2.
    elapsed = Seconds(end) - Seconds(start);
}

void Benchmark(Timer& timer, const std::function<void()>& fn) {
    constexpr int kIterations = 10000;
    timer.Start();
    for (int i = 0; i < kIterations; ++i) fn();
    timer.Stop();
    std::printf("iterations: %d\t seconds: %9.12f  seconds/function call: %9.12f\n", kIterations,
                timer.elapsed, timer.elapsed / kIterations);
}
