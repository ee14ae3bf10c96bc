// The login burst of a busy server, 15,000 lines (5,000 users, 1,000
// battles with their members), through the lobby window's server-command
// handling into the lobby state: as one pump hands it over (one batch), and
// line by line for comparison. Target for the batch: under 30 ms, two frames
// at 75 Hz.
#include <benchmark/benchmark.h>

#include <memory>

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

}  // namespace
