/*
 * Turns the kernel's CPU and memory counters into smoothed fractions from 0 to 1 for the status
 * panel. The Read functions open the files and hand the stream to the Parse functions, which also
 * work on any other stream. Velloc's Sample methods limit how often that happens and blend each
 * reading into the stored figure, which CoreUsage and MemoryUsage return clamped. CPU usage is the
 * change between two readings, so the first one only sets a starting point. A failed read leaves
 * the stored figures as they were.
 */
#include "render/SystemSamplers.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "render/StatusPanel.h"
#include "render/Velloc.h"

namespace {

// Empty means the real file under /proc; SetProcFilesForTesting fills these two in.
std::string g_statPath;
std::string g_meminfoPath;

const char* StatPath() { return g_statPath.empty() ? "/proc/stat" : g_statPath.c_str(); }
const char* MeminfoPath() { return g_meminfoPath.empty() ? "/proc/meminfo" : g_meminfoPath.c_str(); }

// A newline is not listed because getline has already removed it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next blank-separated word of line from pos on; empty at the end.
std::string_view NextWord(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    // A view into line, valid until the next getline changes it. At the end it is empty, which
    // ParseUnsigned refuses, and so the loops over numbers stop.
    return line.substr(start, pos - start);
}

// A whole word as an unsigned 64-bit number (no sign, no overflow).
bool ParseUnsigned(std::string_view word, std::uint64_t& value) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be digits, so "12kB" fails, and a value beyond 64 bits comes back with
    // an error code.
    return ec == std::errc() && end == word.data() + word.size();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SetProcFilesForTesting(const char* statPath, const char* meminfoPath) {
    // A std::string cannot be assigned from a null pointer, so null becomes the empty text.
    g_statPath = statPath ? statPath : "";
    g_meminfoPath = meminfoPath ? meminfoPath : "";
}

// Entries are in line order, and the number after "cpu" is not kept. A line "cpu0 100 0 50 800 50"
// gives total 1000 and idle 850.
bool ParseProcStat(std::istream& in, std::vector<CpuTimes>& out) {
    out.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Per-core lines only: "cpu" and a digit; the aggregate line has none.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || !IsDigit(line[3])) continue;
        std::size_t pos = 0;
        if (NextWord(line, pos).size() <= 3) continue;
        std::uint64_t numbers = 0, total = 0, idle = 0, value = 0;
        while (ParseUnsigned(NextWord(line, pos), value)) {
            ++numbers;
            total += value;
            if (numbers == 4 || numbers == 5) idle += value;  // idle plus I/O wait
        }
        // Idle time is the fourth number, so a shorter line cannot give a usage and is dropped.
        if (numbers >= 4) out.push_back({total, idle});
    }
    return !out.empty();
}

bool ReadProcStat(std::vector<CpuTimes>& out) {
    out.clear();
    std::ifstream in(StatPath());
    if (!in) return false;
    return ParseProcStat(in, out);
}

// The lines may come in any order. Keys are compared with their colon, the unit after the number
// is not read, and lines without a number are skipped.
bool ParseMemInfo(std::istream& in, MemInfo& out) {
    out = MemInfo{};
    bool sawTotal = false, sawAvailable = false;
    std::uint64_t memFree = 0, buffers = 0, cached = 0, reclaimable = 0, shmem = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t pos = 0;
        const std::string_view key = NextWord(line, pos);
        std::uint64_t value = 0;
        if (key.empty() || !ParseUnsigned(NextWord(line, pos), value)) continue;
        if (key == "MemTotal:") {
            out.total = value;
            sawTotal = true;
        } else if (key == "MemAvailable:") {
            out.available = value;
            sawAvailable = true;
        } else if (key == "MemFree:") {
            memFree = value;
        } else if (key == "Buffers:") {
            buffers = value;
        } else if (key == "Cached:") {
            cached = value;
        } else if (key == "SReclaimable:") {
            reclaimable = value;
        } else if (key == "Shmem:") {
            shmem = value;
        }
    }
    if (!sawTotal) return false;
    if (!sawAvailable) {
        // Older kernels: free plus what the kernel can drop, less shared memory.
        const std::uint64_t sum = memFree + buffers + cached + reclaimable;
        // Subtracting a larger shmem would wrap round in unsigned arithmetic, so it is then
        // ignored. With 100 free, 20 buffers, 300 cached, 30 reclaimable and 50 shared, the
        // estimate is 450 - 50 = 400, at most the total.
        const std::uint64_t s = shmem < sum ? shmem : 0;
        out.available = std::min(out.total, sum - s);
    }
    // A total of zero counts as failure because the sampler divides by it.
    return out.total != 0;
}

bool ReadMemInfo(MemInfo& out) {
    out = MemInfo{};
    std::ifstream in(MeminfoPath());
    if (!in) return false;
    return ParseMemInfo(in, out);
}

// ---- the window manager's samplers ----

void Velloc::SampleCpuUsage() {
    const std::int64_t now = SteadyMillis();
    // Calls less than 180 ms after the last good sample do nothing; 0 means no sample has been
    // taken yet.
    if (LastCpuSampleMs != 0 && now - LastCpuSampleMs < 180) return;
    // LastCpuSampleMs is left alone on failure, so the next call tries again without waiting.
    if (!ReadProcStat(cpuReadings_)) return;
    if (cpuReadings_.size() != CoreSamples.size()) {
        // A new core count: start over; usage shows from the next sample on.
        CoreSamples.assign(cpuReadings_.size(), CpuCoreSample{});
        for (std::size_t i = 0; i < cpuReadings_.size(); ++i) {
            CoreSamples[i].total = cpuReadings_[i].total;
            CoreSamples[i].idle = cpuReadings_[i].idle;
        }
    } else {
        for (std::size_t i = 0; i < cpuReadings_.size(); ++i) {
            CpuCoreSample& s = CoreSamples[i];
            const std::uint64_t prevTotal = s.total, prevIdle = s.idle;
            s.total = cpuReadings_[i].total;
            s.idle = cpuReadings_[i].idle;
            // Without progress in the total there is nothing to divide by. The old usage stays,
            // and the new counters are already stored as the next starting point.
            if (s.total <= prevTotal) continue;
            // An idle counter that went backwards counts as no idle time, since the unsigned
            // difference would be huge.
            const std::uint64_t idleDelta = s.idle > prevIdle ? s.idle - prevIdle : 0;
            const double busy =
                1.0 - static_cast<double>(idleDelta) / static_cast<double>(s.total - prevTotal);
            // Each sample moves the figure 45% of the way. With total up 200 and idle up 50, busy
            // is 0.75: from 0 the usage becomes 0.3375, and after a second such sample about
            // 0.523.
            s.usage = static_cast<float>(std::max(busy, 0.0) * 0.45 + s.usage * 0.55);
        }
    }
    LastCpuSampleMs = now;
}

void Velloc::SampleMemoryUsage() {
    const std::int64_t now = SteadyMillis();
    if (LastMemorySampleMs != 0 && now - LastMemorySampleMs < 300) return;
    MemInfo info;
    if (!ReadMemInfo(info) || info.total == 0) return;
    // Stays at 0 if more is available than the total. With 12000 of 16000 available, 0.25 is in
    // use.
    const double used =
        std::max(0.0, 1.0 - static_cast<double>(info.available) / static_cast<double>(info.total));
    // The first reading is taken whole, so the gauge does not climb from zero. Later ones count
    // 30%: going from 0.5 towards 0.25 gives 0.075 + 0.35 = 0.425.
    if (MemoryUsageValid) {
        MemoryUsageSmoothed = static_cast<float>(used * 0.3 + 0.7 * MemoryUsageSmoothed);
    } else {
        MemoryUsageSmoothed = static_cast<float>(used);
        MemoryUsageValid = true;
    }
    LastMemorySampleMs = now;
}

// Once sampled, this is the number of core lines read. Before that the standard library's figure
// is used, which may be 0 when unknown; it is held to 1..256 so that the CPU block has a width
// from the start.
unsigned Velloc::CpuCount() const {
    if (!CoreSamples.empty()) return static_cast<unsigned>(CoreSamples.size());
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return std::min(n, 256u);
}

float Velloc::CoreUsage(unsigned index) const {
    // CpuCount can be larger than the sample list before the first reading; such cores show as
    // idle.
    if (index >= CoreSamples.size()) return 0.0f;
    return std::clamp(CoreSamples[index].usage, 0.0f, 1.0f);
}

float Velloc::MemoryUsage() const {
    return MemoryUsageValid ? std::clamp(MemoryUsageSmoothed, 0.0f, 1.0f) : 0.0f;
}
