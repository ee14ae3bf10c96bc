// The lobby window's event pump under a flooding server.
//
// Pump frame: 100,000 lines wait to be handled (as a flood leaves them), chat
// lines or battles opened, closed and chatted in; each iteration is one
// frame's pump, which logs each line (Log page and info log) and handles it.
// Target: each frame within the pump's budget (8 ms) plus its slowest line.
// Measure with two cores or more (taskset -c 6,7, not one): the info log's
// rollover removes the old file on a thread of its own, which on a single
// core runs inside the frame it interrupts.
//
// Battle flood at a size: a server opens a new battle, updates an open one
// and closes the oldest, without end, while N battles stay open (0, 2,500,
// 10,000). Each iteration is one frame's pump over the flood. Target: as many
// lines a frame at 10,000 open battles as at none (each frame brings the
// battle list up to date with the battles it changed only).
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

// The window as after alice's login (connected unless told otherwise).
void LoggedInAsAlice(SpringLobbyWindow& w, bool connected = true) {
    w.settings.username = "alice";
    w.state.userName = "alice";
    w.state.connected = connected;
    w.state.loggedIn = true;
}

// The server's line for a battle of host<id> opened on the map, with the title.
std::string BattleOpened(std::uint64_t id, const std::string& map = "Some Map", const std::string& title = "A battle") {
    const std::string n = std::to_string(id);
    return "BATTLEOPENED " + n + " 0 0 host" + n + " 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\t" + map + "\t" + title +
           "\tSome Game";
}

// The flood: 200-byte chat lines, or (battles) a server opening, closing and
// chatting in battles, so that each frame also ends with the battle list
// brought up to date.
void Fill(SpringLobbyWindow& w, std::size_t count, std::uint64_t& next, bool battles) {
    const std::string text(200, 'w');
    while (w.clientInbox.size() < count) {
        const std::uint64_t n = next++;
        std::string line;
        if (!battles) {
            line = "SAID main bob " + text + " " + std::to_string(n);
        } else {
            const std::uint64_t id = n / 3 % 5000;
            switch (n % 3) {
                case 0: line = BattleOpened(id); break;
                case 1: line = "SAIDBATTLE bob " + text; break;
                default: line = "BATTLECLOSED " + std::to_string((id + 2500) % 5000); break;
            }
        }
        w.clientInbox.push_back(
            springlobby::LobbyEvent{springlobby::LobbyEventKind::LineReceived, std::move(line), 0});
    }
}

double Ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Arg 0: a chat flood; arg 1: a battle flood.
void BM_PumpFrameWhile100000FloodLinesWait(benchmark::State& state) {
    const bool battles = state.range(0) == 1;
    BenchCore core;
    SpringLobbyWindow w(1);
    LoggedInAsAlice(w);
    std::uint64_t next = 0;
    Fill(w, 100000, next, battles);
    // Per frame: its wall time, and how far it went past its budget plus its
    // own slowest line (the line that crossed the budget runs to its end;
    // on a shared machine any single line may be stretched by the host).
    double longest = 0, total = 0, longestCpu = 0, longestEvent = 0, worstExcess = -1e9;
    std::size_t frames = 0, lines = 0;
    const double budget = Ms(w.pumpBudget);
    {
        QuietStdout quiet;
        // The window has handled lines before the flood, as after a login:
        // the one-off costs of the first line (its channel made, the time
        // zone read) are not the flood's.
        w.PumpEvents();
        for (auto _ : state) {
            if (w.clientInbox.size() < 50000) {
                state.PauseTiming();
                Fill(w, 100000, next, battles);
                state.ResumeTiming();
            }
            const std::size_t before = w.clientInbox.size();
            const auto start = Clock::now();
            const double cpuStart = ThreadCpuMs();
            w.PumpEvents();
            longestCpu = std::max(longestCpu, ThreadCpuMs() - cpuStart);
            const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const double event = Ms(w.pumpLongestEvent);
            longest = std::max(longest, took);
            longestEvent = std::max(longestEvent, event);
            worstExcess = std::max(worstExcess, took - budget - event);
            total += took;
            ++frames;
            lines += before - w.clientInbox.size();
        }
    }
    state.counters["budget_ms"] = budget;
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = frames ? total / static_cast<double>(frames) : 0;
    state.counters["longest_line_ms"] = longestEvent;
    state.counters["lines_per_frame"] = frames ? static_cast<double>(lines) / static_cast<double>(frames) : 0;
    state.counters["longest_frame_cpu_ms"] = longestCpu;
    // The most any frame spent beyond its budget and its own slowest line
    // (taking the events, ending the batch: the battle list's update).
    state.counters["worst_excess_ms"] = worstExcess;
    state.counters["battles"] = static_cast<double>(w.state.battles.size());
}
BENCHMARK(BM_PumpFrameWhile100000FloodLinesWait)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_BattleFloodAtSize(benchmark::State& state) {
    const int open = static_cast<int>(state.range(0));
    BenchCore core;
    SpringLobbyWindow w(1);
    LoggedInAsAlice(w);
    const auto opened = [](std::uint64_t id) {
        return BattleOpened(id, "Map " + std::to_string(id), "Battle " + std::to_string(id));
    };
    w.BeginServerCommandBatch();
    for (int i = 0; i < open; ++i) w.HandleServerCommand(opened(static_cast<std::uint64_t>(i)));
    w.EndServerCommandBatch();
    std::uint64_t next = static_cast<std::uint64_t>(open);
    const auto fill = [&] {
        while (w.clientInbox.size() < 30000) {
            const std::uint64_t id = next++;
            for (std::string line :
                 {opened(id), "UPDATEBATTLEINFO " + std::to_string(id - static_cast<std::uint64_t>(open) / 2) + " 1 0 77 Other Map",
                  "BATTLECLOSED " + std::to_string(id - static_cast<std::uint64_t>(open))})
                w.clientInbox.push_back(
                    springlobby::LobbyEvent{springlobby::LobbyEventKind::LineReceived, std::move(line), 0});
        }
    };
    fill();
    double total = 0, longest = 0;
    std::size_t frames = 0, lines = 0;
    {
        QuietStdout quiet;
        w.PumpEvents();
        for (auto _ : state) {
            if (w.clientInbox.size() < 15000) {
                state.PauseTiming();
                fill();
                state.ResumeTiming();
            }
            const std::size_t before = w.clientInbox.size();
            const auto start = Clock::now();
            w.PumpEvents();
            const double took = Ms(Clock::now() - start);
            total += took;
            longest = std::max(longest, took);
            ++frames;
            lines += before - w.clientInbox.size();
        }
    }
    state.counters["open_battles"] = static_cast<double>(w.state.battles.size());
    state.counters["lines_per_frame"] = frames ? static_cast<double>(lines) / static_cast<double>(frames) : 0;
    state.counters["battles_opened_per_s"] = total > 0 ? static_cast<double>(lines) / 3 / (total / 1000) : 0;
    state.counters["mean_frame_ms"] = frames ? total / static_cast<double>(frames) : 0;
    state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_BattleFloodAtSize)->Arg(0)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_BattleChatLine(benchmark::State& state) {
    const int battles = static_cast<int>(state.range(0));
    SpringLobbyWindow w(1);
    LoggedInAsAlice(w, false);
    const auto opened = [](int id) { return BattleOpened(static_cast<std::uint64_t>(id)); };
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
