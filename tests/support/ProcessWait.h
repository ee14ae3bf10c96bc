// Whether a process still runs, and waiting for one to end, for the tests
// that check that a stopped child took what it started with it.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace testsupport {

// Whether the process exists and has not ended (a zombie has ended).
inline bool ProcessRunning(int pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

// Waits up to the seconds for the process to end; true when it has.
inline bool ProcessEndsWithin(int pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ProcessRunning(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
