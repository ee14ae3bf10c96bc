// The login burst of a busy server, 15,000 lines (5,000 users, 1,000
// battles with their members), through the lobby window's server-command
// handling into the lobby state: as one pump hands it over (one batch), and
// line by line for comparison. Target for the batch: under 30 ms, two frames
// at 75 Hz.
//
// And a server that opens battle after battle: a BATTLEOPENED line costs the
// same with 100 battles listed as with the cap of 10,000 (a founder's old
// battle is found by index, not by a walk of the list); with fields of
// 300 KB it costs what reading the line costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "lobby/window/SpringLobbyWindow.h"
#include "tests/support/LoginBurst.h"

namespace {

std::unique_ptr<SpringLobbyWindow> LoggedInWindow() {
    auto w = std::make_unique<SpringLobbyWindow>();
    w->settings.username = "alice";
    w->state.userName = "alice";
    w->state.loggedIn = true;
    w->localContent = testsupport::LoginBurstContent();
    return w;
}

void Burst(benchmark::State& state, bool batched) {
    const std::vector<std::string> lines = testsupport::LoginBurstLines();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SpringLobbyWindow> w = LoggedInWindow();
        state.ResumeTiming();
        if (batched) w->BeginServerCommandBatch();
        for (const std::string& line : lines) w->HandleServerCommand(line);
        if (batched) w->EndServerCommandBatch();
        benchmark::DoNotOptimize(&w->battleList.battles);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}

void BM_LoginBurstOnePump(benchmark::State& state) { Burst(state, true); }
void BM_LoginBurstLineByLine(benchmark::State& state) { Burst(state, false); }

BENCHMARK(BM_LoginBurstOnePump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginBurstLineByLine)->Unit(benchmark::kMillisecond)->Iterations(2);

std::string BattleOpened(int id, int founder, const std::string& field) {
    return "BATTLEOPENED " + std::to_string(id) + " 0 0 founder" + std::to_string(founder) +
           " 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\t" + field + "\t" + field + "\t" + field;
}

// Each line a listed founder's new battle, which replaces its old one: the
// list keeps its length. Argument 0: battles listed; 1: bytes of the map,
// title and game of each line.
void BM_BattleOpened(benchmark::State& state) {
    const int listed = static_cast<int>(state.range(0));
    const std::string field(static_cast<std::size_t>(state.range(1)), 'm');
    std::unique_ptr<SpringLobbyWindow> w = LoggedInWindow();
    w->BeginServerCommandBatch();
    for (int i = 0; i < listed; ++i) w->HandleServerCommand(BattleOpened(i, i, "Map"));
    w->EndServerCommandBatch();
    // The lines made beforehand: what is measured is their handling.
    constexpr int kLines = 64;
    std::vector<std::string> lines;
    for (int k = 0; k < kLines; ++k) lines.push_back(BattleOpened(0, k * (listed / kLines), field));
    int next = listed;
    for (auto _ : state) {
        for (int k = 0; k < kLines; ++k) {
            std::string& line = lines[static_cast<std::size_t>(k)];
            // A new id each time: the founder's battle moves.
            const std::string id = std::to_string(next++);
            line.replace(13, line.find(' ', 13) - 13, id);
            w->HandleServerCommand(line);
        }
    }
    benchmark::DoNotOptimize(&w->battleList.battles);
    if (w->state.battles.size() != static_cast<std::size_t>(listed)) state.SkipWithError("the list changed length");
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_BattleOpened)
    ->Args({100, 8})
    ->Args({1000, 8})
    ->Args({10000, 8})
    ->Args({100, 300 * 1024})
    ->Args({10000, 300 * 1024})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
