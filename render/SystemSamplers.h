// CPU and memory figures for the status panel, read from "/proc/stat" and
// "/proc/meminfo".
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

// One core's counters as last read, and its smoothed busy fraction.
struct CpuCoreSample {
    std::uint64_t total = 0;  // jiffies
    std::uint64_t idle = 0;   // jiffies, idle plus I/O wait
    float usage = 0.0f;
};

// One reading of a per-core line.
struct CpuTimes {
    std::uint64_t total = 0;
    std::uint64_t idle = 0;
};

// One reading of the memory figures, in the file's kB.
struct MemInfo {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

// Per-core lines ("cpu" and a digit) of "/proc/stat"; false when the file
// does not open or has no usable core line.
bool ReadProcStat(std::vector<CpuTimes>& out);
bool ParseProcStat(std::istream& in, std::vector<CpuTimes>& out);
// "MemTotal:" and "MemAvailable:" of "/proc/meminfo" (an estimate from the
// free, buffer and cache figures where the kernel gives no "MemAvailable:");
// false when the file does not open or gives no total.
bool ReadMemInfo(MemInfo& out);
bool ParseMemInfo(std::istream& in, MemInfo& out);

// Test seam: read these files in place of the two /proc files (null or
// empty goes back to them).
void SetProcFilesForTesting(const char* statPath, const char* meminfoPath);
