// The lobby window's event pump under a flooding server.
//
// Pump frame: 100,000 chat lines wait to be handled (as a flood leaves them);
// each iteration is one frame's pump, which logs each line (Log page and
// info log) and adds it to its channel. Target: the longest frame within the
// pump's budget (8 ms) plus one line.
//
// Battle chat line: one SAIDBATTLE handled right after a BATTLEOPENED, in
// one pump's batch, with 10 and with 10,000 battles open. Target: the same
// cost for both.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Core.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's CPU time in milliseconds: on a loaded machine the
// wall clock also counts the time the thread waited for a processor.
double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A core whose info log lies in the sandbox's temporary folder, so that each
// handled line is logged as in the program.
struct BenchCore {
    BenchCore() {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path dir = std::filesystem::path(tmp ? tmp : "/tmp") / "quenmar-pump-bench";
        std::filesystem::create_directories(dir);
        SetCreateRuntimeDirs(false);
        SeedRuntimePaths(dir.string(), (dir / "assets").string(), (dir / "runtime").string());
        InitRuntimeConfig(0, nullptr);
        core = std::make_unique<Core>();
        g_Core = core.get();
    }
    ~BenchCore() { g_Core = nullptr; }
    std::unique_ptr<Core> core;
};

// Standard output (where the core also logs each line) goes nowhere while
// the object lives.
struct QuietStdout {
    QuietStdout() {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    int saved = -1;
};

void Fill(SpringLobbyWindow& w, std::size_t count, std::uint64_t& next) {
    const std::string text(200, 'w');
    while (w.clientInbox.size() < count)
        w.clientInbox.push_back(springlobby::LobbyEvent{springlobby::LobbyEventKind::LineReceived,
                                                        "SAID main bob " + text + " " + std::to_string(next++), 0});
}

void BM_PumpFrameWhile100000FloodLinesWait(benchmark::State& state) {
    BenchCore core;
    SpringLobbyWindow w(1);
    w.state.connected = true;
    std::uint64_t next = 0;
    Fill(w, 100000, next);
    double longest = 0, longestLine = 0, total = 0, longestCpu = 0, longestLineCpu = 0;
    std::size_t frames = 0, lines = 0;
    {
        QuietStdout quiet;
        // The window has handled lines before the flood, as after a login:
        // the one-off costs of the first line (its channel made, the time
        // zone read) are not the flood's.
        w.PumpEvents();
        for (auto _ : state) {
            if (w.clientInbox.size() < 50000) {
                state.PauseTiming();
                Fill(w, 100000, next);
                state.ResumeTiming();
            }
            const std::size_t before = w.clientInbox.size();
            const auto start = Clock::now();
            const double cpuStart = ThreadCpuMs();
            w.PumpEvents();
            longestCpu = std::max(longestCpu, ThreadCpuMs() - cpuStart);
            const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest = std::max(longest, took);
            total += took;
            ++frames;
            lines += before - w.clientInbox.size();
        }
        // One line at a time, for the cost of the slowest single line.
        for (int i = 0; i < 2000; ++i) {
            springlobby::LobbyEvent event = std::move(w.clientInbox.front());
            w.clientInbox.pop_front();
            const auto start = Clock::now();
            const double cpuStart = ThreadCpuMs();
            w.HandleClientEvent(event);
            longestLineCpu = std::max(longestLineCpu, ThreadCpuMs() - cpuStart);
            longestLine = std::max(longestLine, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    const double budget = std::chrono::duration<double, std::milli>(w.pumpBudget).count();
    state.counters["budget_ms"] = budget;
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = frames ? total / static_cast<double>(frames) : 0;
    state.counters["longest_line_ms"] = longestLine;
    state.counters["lines_per_frame"] = frames ? static_cast<double>(lines) / static_cast<double>(frames) : 0;
    state.counters["longest_frame_cpu_ms"] = longestCpu;
    state.counters["longest_line_cpu_ms"] = longestLineCpu;
    state.counters["within_target"] = longest <= budget + longestLine ? 1 : 0;
}
BENCHMARK(BM_PumpFrameWhile100000FloodLinesWait)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_BattleChatLine(benchmark::State& state) {
    const int battles = static_cast<int>(state.range(0));
    SpringLobbyWindow w(1);
    w.settings.username = "alice";
    w.state.userName = "alice";
    w.state.loggedIn = true;
    const auto opened = [](int id) {
        return "BATTLEOPENED " + std::to_string(id) + " 0 0 host" + std::to_string(id) +
               " 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tSome Map\tA battle\tSome Game";
    };
    // Opened as one pump hands a login burst over: one batch.
    w.BeginServerCommandBatch();
    for (int i = 0; i < battles; ++i) w.HandleServerCommand(opened(i));
    w.EndServerCommandBatch();
    w.BeginServerCommandBatch();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.HandleServerCommand(opened(n % battles));  // a battle reopened: the list is stale
        const std::string said = "SAIDBATTLE bob line " + std::to_string(n++);
        state.ResumeTiming();
        w.HandleServerCommand(said);
    }
    w.EndServerCommandBatch();
    state.counters["battles"] = static_cast<double>(w.state.battles.size());
}
BENCHMARK(BM_BattleChatLine)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
