// The CPU and memory samplers: the readers on tables of saved /proc text,
// the samplers on a sequence of saved files (with a counter that runs
// backwards, truncated and missing files, a change of the core count), and
// both on the machine's real /proc files.
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "render/SystemSamplers.h"
#include "render/WindowEnv.h"
#include "tests/render/wm/WmDesk.h"
#include "tests/support/TestSupport.h"

namespace {

// The parser succeeds only if at least one cpuN line gives four or more numbers; the aggregate cpu
// line never counts. Total is the sum of the numbers and idle is the fourth plus, where present,
// the fifth: 10+20+30+400+5+6+7+8 = 486 with 400+5 = 405 idle, while 1 2 3 4 gives 10 and 4. A
// core line that is too short, negative or overflowing is dropped without spoiling the others.
TEST(ProcStat, PerCoreLinesOnly) {
    struct Row {
        const char* name;
        const char* text;
        bool ok;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> cores;  // total, idle
    } rows[] = {
        {"aggregate line only", "cpu  10 20 30 40 50\nintr 1 2\n", false, {}},
        {"idle plus I/O wait", "cpu  1 1 1 1 1\ncpu0 10 20 30 400 5 6 7 8 0 0\ncpu1 1 2 3 4\n", true,
         {{486, 405}, {10, 4}}},
        {"fewer than four numbers", "cpu0 1 2 3\ncpu1 1 2 3 4\n", true, {{10, 4}}},
        {"no digit after cpu", "cpuX 1 2 3 4\ncpu 1 2 3 4\ncpu", false, {}},
        {"numbers end at the first word that is none", "cpu2 5 5 5 5 5 abc 7\n", true, {{25, 10}}},
        {"negative and overflowing numbers", "cpu3 -1 2 3 4\ncpu4 18446744073709551616 1 1 1\n", false, {}},
        {"tabs and a carriage return", "cpu5\t1\t2\t3\t4\t5\r\n", true, {{15, 9}}},
        {"cut in the middle of a line", "cpu0 100 200 300 400\ncpu1 100 2", true, {{1000, 400}}},
        {"empty", "", false, {}},
    };
    for (const Row& r : rows) {
        std::istringstream in(r.text);
        // The vector starts with a stale entry, so the rows that expect no cores also prove that a
        // failing parse empties it.
        std::vector<CpuTimes> out{{1, 1}};
        EXPECT_EQ(ParseProcStat(in, out), r.ok) << r.name;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const CpuTimes& t : out) got.push_back({t.total, t.idle});
        EXPECT_EQ(got, r.cores) << r.name;
    }
}

// Without a usable MemAvailable the parser estimates it from the other keys: 100 + 50 + 300 + 50 -
// 100 of Shmem = 400. The estimate is capped at the total, so 90 + 90 becomes 100. A malformed
// line does not block a later good one with the same key, which is how 500 is found.
TEST(ProcMeminfo, TotalAvailableAndTheEstimate) {
    struct Row {
        const char* name;
        const char* text;
        bool ok;
        // Both numbers are checked on failure too: with no total the result is false, yet the
        // available 5 is still filled in.
        std::uint64_t total, available;
    } rows[] = {
        {"both keys", "MemTotal:  16000 kB\nMemFree: 1000 kB\nMemAvailable: 8000 kB\n", true, 16000, 8000},
        {"estimate less shared memory",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 300 kB\nSReclaimable: 50 kB\n"
         "Shmem: 100 kB\n",
         true, 1000, 400},
        {"estimate never above the total", "MemTotal: 100 kB\nMemFree: 90 kB\nCached: 90 kB\n", true, 100, 100},
        {"shared memory larger than the sum is not taken off", "MemTotal: 1000 kB\nMemFree: 10 kB\nShmem: 500 kB\n",
         true, 1000, 10},
        {"total of 0", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0, 0},
        {"no total", "MemFree: 10 kB\nMemAvailable: 5 kB\n", false, 0, 5},
        {"malformed lines are skipped", "MemTotal: abc\nMemTotal:1000\nMemTotal: 500 kB\nMemAvailable: -4 kB\n", true,
         500, 0},
        {"keys are matched exactly", "memtotal: 5 kB\nMemTotal: 70 kB\nMemAvailable:: 3 kB\nMemFree: 7 kB\n", true, 70,
         7},
        {"truncated before the total", "MemTot", false, 0, 0},
    };
    for (const Row& r : rows) {
        std::istringstream in(r.text);
        // The nines differ from every expected value, so a field the parser leaves untouched shows
        // up.
        MemInfo info{9, 9};
        EXPECT_EQ(ParseMemInfo(in, info), r.ok) << r.name;
        EXPECT_EQ(info.total, r.total) << r.name;
        EXPECT_EQ(info.available, r.available) << r.name;
    }
}

// The samplers read saved files through the test seam on the desk's clock.
class SavedProc {
public:
    // The body runs once all members are initialised, so both paths exist by now. They are passed
    // as raw pointers, which changing either string would invalidate.
    SavedProc() { SetProcFilesForTesting(stat.c_str(), meminfo.c_str()); }
    // Null ends the redirection. This runs before the members are destroyed, while the path
    // strings are still alive.
    ~SavedProc() { SetProcFilesForTesting(nullptr, nullptr); }
    void Stat(const std::string& text) { testsupport::WriteFile(stat, text); }
    void Meminfo(const std::string& text) { testsupport::WriteFile(meminfo, text); }
    void RemoveStat() { std::filesystem::remove(stat); }

    WmDesk d;
    // Must stay declared before the two paths, because members are initialised in declaration
    // order and both are built from it.
    testsupport::TempDir dir;
    std::string stat = (dir / "stat").string();
    std::string meminfo = (dir / "meminfo").string();
};

// Each argument holds the numbers after the core's name, with idle fourth and I/O wait fifth. Text
// appended to the result lands after the intr line, so the three-core steps also show that core
// lines are found beyond other lines.
std::string TwoCores(const char* cpu0, const char* cpu1) {
    return std::string("cpu  1 1 1 1\ncpu0 ") + cpu0 + "\ncpu1 " + cpu1 + "\nintr 5 5\n";
}

// One sampler runs through all steps, so each expected value depends on the steps before it and
// their order matters. A due sample gives 0.45 x busy + 0.55 x old usage, where busy is the share
// of the total's growth that was not idle. Skipped and failed reads keep both usage and counters,
// so the next good read measures from the last good one.
TEST(CpuSampler, SmoothsEachCoreOverASequenceOfSamples) {
    SavedProc p;
    Velloc& v = p.d.wm();
    const unsigned hardware = v.CpuCount();
    EXPECT_GE(hardware, 1u);  // no sample yet: the hardware thread count
    EXPECT_EQ(v.CoreUsage(0), 0.0f);
    struct Step {
        const char* name;
        double advance;  // seconds since the previous step
        std::string stat;  // empty: the file is missing
        // One expected value per core; the length is also the core count the sampler must report.
        std::vector<float> usage;
    } steps[] = {
        {"first sample: counters only", 0, TwoCores("100 0 100 800 0", "100 0 100 800 0"), {0, 0}},
        // cpu0: total +300, idle +100 -> busy 2/3 -> 0.45 x 2/3 = 0.3; cpu1
        // did not move.
        {"second sample", 0.2, TwoCores("200 0 200 850 50", "100 0 100 800 0"), {0.3f, 0}},
        {"within 180 ms: not read", 0.1, TwoCores("900 0 900 900 0", "900 0 900 900 0"), {0.3f, 0}},
        // cpu0's idle runs backwards: fully busy, 0.45 + 0.55 x 0.3; cpu1:
        // total +100, idle +100 -> idle.
        {"idle counter backwards", 0.1, TwoCores("400 0 400 700 0", "100 0 100 900 0"), {0.615f, 0}},
        {"truncated file", 0.2, "cpu  10 20\ncpu0 1", {0.615f, 0}},
        {"missing file", 0, "", {0.615f, 0}},
        // No time stamp was written by the failures: read again at once.
        // cpu0: total +100, idle +100 -> 0.55 x 0.615.
        {"read again right after a failure", 0, TwoCores("400 0 400 800 0", "100 0 100 1000 0"), {0.33825f, 0}},
        {"total did not grow", 0.2, TwoCores("400 0 400 800 0", "100 0 100 1000 0"), {0.33825f, 0}},
        {"a third core: start over", 0.2,
         TwoCores("500 0 500 900 0", "100 0 100 1100 0") + "cpu2 1 1 1 1\n", {0, 0, 0}},
        {"counters that wrap to smaller totals leave usage as it was", 0.2,
         TwoCores("1 0 1 1 0", "1 0 1 1 0") + "cpu2 1 1 1 1\n", {0, 0, 0}},
    };
    for (const Step& s : steps) {
        g_deskNow += s.advance;
        if (s.stat.empty())
            p.RemoveStat();
        else
            p.Stat(s.stat);
        v.SampleCpuUsage();
        // A wrong count stops the test here, since the values below are matched core by core.
        ASSERT_EQ(v.CpuCount(), s.usage.size()) << s.name;
        for (unsigned i = 0; i < s.usage.size(); ++i)
            EXPECT_NEAR(v.CoreUsage(i), s.usage[i], 1e-5) << s.name << " " << i;
    }
    // The last step leaves three cores, so index 3 is just past the end and must read as 0.
    EXPECT_EQ(v.CoreUsage(3), 0.0f);
}

// The file opens but yields no core, which counts as a failed sample: nothing is stored, the time
// stamp stays 0 and the count still comes from the hardware.
TEST(CpuSampler, AFileWithoutCoreLinesKeepsTheHardwareCount) {
    SavedProc p;
    p.Stat("cpu  10 20 30 40\n");
    p.d.wm().SampleCpuUsage();
    EXPECT_TRUE(p.d.wm().CoreSamples.empty());
    EXPECT_EQ(p.d.wm().LastCpuSampleMs, 0);
    EXPECT_GE(p.d.wm().CpuCount(), 1u);
    EXPECT_LE(p.d.wm().CpuCount(), 256u);
}

// Usage is 1 - available / total. The first good reading is stored unsmoothed, 1 - 250/1000 =
// 0.75; the next one taken gives 0.3 x 0.25 + 0.7 x 0.75 = 0.6. In the last step the excess
// available memory counts as usage 0, leaving 0.7 x 0.6 = 0.42. Once a reading has succeeded,
// later failures keep both the value and its validity.
TEST(MemorySampler, FirstReadingThenSmoothing) {
    SavedProc p;
    Velloc& v = p.d.wm();
    struct Step {
        const char* name;
        double advance;
        const char* meminfo;  // null: the file is missing
        bool valid;
        float usage;
    } steps[] = {
        {"missing file", 0, nullptr, false, 0},
        {"total of 0", 0, "MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0},
        {"first reading is taken as it is", 0, "MemTotal: 1000 kB\nMemAvailable: 250 kB\n", true, 0.75f},
        {"within 300 ms: not read", 0.25, "MemTotal: 1000 kB\nMemAvailable: 1000 kB\n", true, 0.75f},
        {"smoothed 0.3 new, 0.7 old", 0.1, "MemTotal: 1000 kB\nMemAvailable: 750 kB\n", true, 0.6f},
        {"truncated file", 0.3, "MemTot", true, 0.6f},
        {"estimate without MemAvailable, read at once", 0,
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 300 kB\nSReclaimable: 50 kB\nShmem: 100 kB\n",
         true, 0.6f},
        {"more available than the total counts as unused", 0.3, "MemTotal: 1000 kB\nMemAvailable: 4000 kB\n", true,
         0.42f},
    };
    for (const Step& s : steps) {
        g_deskNow += s.advance;
        if (s.meminfo)
            p.Meminfo(s.meminfo);
        else
            std::filesystem::remove(p.meminfo);
        v.SampleMemoryUsage();
        EXPECT_EQ(v.HasMemoryUsage(), s.valid) << s.name;
        EXPECT_NEAR(v.MemoryUsage(), s.usage, 1e-5) << s.name;
    }
}

TEST(Samplers, ReadTheRealProcFiles) {
    std::vector<CpuTimes> cores;
    ASSERT_TRUE(ReadProcStat(cores));
    EXPECT_EQ(static_cast<int>(cores.size()), get_nprocs());
    for (const CpuTimes& c : cores) {
        EXPECT_GT(c.total, 0u);
        EXPECT_LE(c.idle, c.total);
    }
    MemInfo info;
    ASSERT_TRUE(ReadMemInfo(info));
    struct sysinfo si {};
    ASSERT_EQ(sysinfo(&si), 0);
    // sysinfo counts in units of mem_unit bytes while /proc/meminfo uses kB, hence the division by
    // 1024. The cast comes first so that the product is computed in 64 bits.
    EXPECT_EQ(info.total, static_cast<std::uint64_t>(si.totalram) * si.mem_unit / 1024);
    EXPECT_GT(info.available, 0u);
    EXPECT_LE(info.available, info.total);

    // The samplers on the real files, half a second apart on the real clock.
    WmDesk d;
    // Null selects the real clock. It is set before the first sample so that both samples are
    // timed by the same clock.
    SetClockForTesting(nullptr);
    d.wm().SampleCpuUsage();
    d.wm().SampleMemoryUsage();
    // Volatile keeps the compiler from removing the loop, whose only purpose is to use processor
    // time. Half a second is longer than both the 180 ms and the 300 ms limits, so the second
    // samples are really read.
    volatile double spin = 0;
    const double until = MonotonicSeconds() + 0.5;
    while (MonotonicSeconds() < until) spin = spin + std::sqrt(spin + 1);
    d.wm().SampleCpuUsage();
    d.wm().SampleMemoryUsage();
    ASSERT_EQ(static_cast<int>(d.wm().CpuCount()), get_nprocs());
    // The usages are summed because the scheduler may run this thread on any core, or move it
    // between cores during the loop.
    float sum = 0;
    for (unsigned i = 0; i < d.wm().CpuCount(); ++i) {
        EXPECT_GE(d.wm().CoreUsage(i), 0.0f);
        EXPECT_LE(d.wm().CoreUsage(i), 1.0f);
        sum += d.wm().CoreUsage(i);
    }
    EXPECT_GT(sum, 0.0f);  // this thread kept one core busy
    EXPECT_TRUE(d.wm().HasMemoryUsage());
    EXPECT_GT(d.wm().MemoryUsage(), 0.0f);
    EXPECT_LT(d.wm().MemoryUsage(), 1.0f);
}

}  // namespace
