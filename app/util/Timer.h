// Monotonic stopwatch of the framework.
#pragma once

#include <cstdint>
#include <functional>

// A point on the monotonic clock.
struct TimeStamp {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
};

class Timer {
public:
    Timer() = default;
    explicit Timer(double initialElapsed) : elapsed(initialElapsed) {}

    // Takes the current monotonic time as the start.
    void Start();
    // Takes the current monotonic time as the end and sets elapsed to
    // end - start in seconds. The start stays, so a later Stop measures
    // again from the same start.
    void Stop();
    void CopyElapsed(const Timer& other) { elapsed = other.elapsed; }
    void Accumulate(const Timer& other) { elapsed += other.elapsed; }

    double elapsed = 0.0;
    TimeStamp start;
    TimeStamp end;
};

// Times 10000 calls of fn with the timer and prints one line with the
// total and per-call seconds to standard output.
void Benchmark(Timer& timer, const std::function<void()>& fn);
