// Counters of the frame benchmark's process (FrameCounters.cpp).
#pragma once

#include <atomic>
#include <cstdint>

namespace framecounters {

extern std::atomic<std::uint64_t> allocations;  // operator new, every thread
extern std::atomic<std::uint64_t> drawCalls;    // glDrawElements, glDrawArrays, glBegin ... glEnd
extern std::atomic<std::uint64_t> clears;       // glClear

}  // namespace framecounters
