// Deadline pacing of the frame loop on the monotonic clock.
#pragma once

#include <cstdint>

class Timer;

// The clock the pacing reads and sleeps on; tests hand in their own.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    virtual std::int64_t NowNs() = 0;
    // Sleeps the whole span, going on after an interrupting signal.
    virtual void SleepNs(std::int64_t ns) = 0;
};

// The steady clock and nanosleep.
class SteadyFrameClock : public FrameClock {
public:
    std::int64_t NowNs() override;
    void SleepNs(std::int64_t ns) override;
    static SteadyFrameClock& Instance();
};

class FramePacer {
public:
    explicit FramePacer(FrameClock& clock) : clock_(clock) {}

    // The frame period for a rate: 1/rate seconds truncated to whole
    // nanoseconds; 0 for a rate of 0 or below; a rate that is not a finite
    // number counts as the default rate.
    static std::int64_t PeriodNs(float rate);

    // The schedule starts now.
    void Start() { deadline_ = clock_.NowNs(); }
    // Top of a frame: the deadline moves one period on; returns the period.
    std::int64_t Advance(float rate);
    // End of a frame: sleeps until the deadline; an overrun restarts the
    // schedule from now. sleepTimer (optional) times the sleep. True when it
    // slept.
    bool Pace(std::int64_t period, Timer* sleepTimer);

    std::int64_t Deadline() const { return deadline_; }

    static constexpr float kDefaultRate = 75.0f;

private:
    FrameClock& clock_;
    std::int64_t deadline_ = 0;
};
