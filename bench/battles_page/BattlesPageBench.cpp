// CPU time of one lobby frame on the Battles page with 1,000 open battles,
// drawn by the real renderer on a real OpenGL context, sorted by each of the
// five sort orders; and the same frame when the battle list changed since
// the last one, which makes the sort keys and the row order again (also
// with the list at its cap of 10,000 battles).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <string>

#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr int kBattles = 1000;
const char* const kSortNames[5] = {"host", "players", "map", "game", "sync"};

GlBench& Setup() {
    static GlBench setup("quenmar-battles-bench", true);
    return setup;
}

// The lobby window on the Battles page with 1,000 battles of mixed names,
// head counts and sync states.
struct Lobby : BenchLobby {
    explicit Lobby(int battles = kBattles) {
        window.activeTab = kTabBattles;
        for (int i = 0; i < battles; ++i) {
            springlobby::BattleInfo b;
            b.id = i + 1;
            const int k = (i * 7919) % battles;  // founders out of list order
            b.founder = (k % 3 == 0 ? "Host" : "host") + std::to_string(k);
            b.title = "Battle " + std::to_string(i);
            b.map = (k % 2 ? "Comet Catcher Redux v" : "delta siege dry ") + std::to_string(k % 41);
            b.game = (k % 5 ? "Balanced Annihilation " : "zero-k v1.") + std::to_string(k % 13);
            b.engineVersion = k % 4 ? "106.0" : "105.0";
            b.players = k % 17;
            b.spectators = k % 3;
            b.maxPlayers = 16;
            b.syncState = static_cast<springlobby::BattleSyncState>(k % 6);
            b.mapLocal = k % 2;
            b.gameLocal = k % 3;
            b.engineLocal = k % 4;
            window.state.UpsertBattle(b);
        }
        window.battleList.SetBattles(window.state.battles);
    }
    SpringLobbyView& View() { return *window.view; }
};

void Warm(SpringLobbyWindow& window) {
    for (int i = 0; i < 3; ++i) {
        window.Draw(0, 0);
        glFinish();
    }
}

// Frames of the page sorted by the mode of the argument; with newList every
// frame follows a new copy of the list, as when a battle line arrived, so
// the keys and the order are made again each time.
void RunBattlesFrames(benchmark::State& state, bool newList, int battles = kBattles) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby(battles);
    lobby.View().battlesSortMode = static_cast<int>(state.range(0));
    Warm(lobby.window);
    const std::uint64_t revision = lobby.window.battleList.revision;
    for (auto _ : state) {
        if (newList) lobby.window.battleList.SetBattles(lobby.window.state.battles);
        glClear(GL_COLOR_BUFFER_BIT);
        lobby.window.Draw(0, 0);
        glFinish();
    }
    state.SetLabel(std::string("sorted by ") + kSortNames[state.range(0)]);
    state.counters["battles"] = battles;
    state.counters["rows_shown"] = static_cast<double>(lobby.View().battleRowOrder.rows.size());
    // Whether the keys were made for the one list the frames saw.
    state.counters["keys_kept"] = lobby.View().battleRowOrder.keysRevision == revision ? 1 : 0;
}

void BM_BattlesFrame(benchmark::State& state) { RunBattlesFrames(state, false); }
BENCHMARK(BM_BattlesFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_BattlesFrameAfterListChange(benchmark::State& state) { RunBattlesFrames(state, true); }
BENCHMARK(BM_BattlesFrameAfterListChange)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same at the list's cap of 10,000 battles, sorted by host: a server
// that changes its battles every frame (a flood at the cap).
void BM_BattlesFrameAfterListChangeAtTheCap(benchmark::State& state) {
    RunBattlesFrames(state, true, static_cast<int>(springlobby::kMaxBattles));
}
BENCHMARK(BM_BattlesFrameAfterListChangeAtTheCap)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The sort alone: the rows of 1,000 battles ordered again with the keys kept.
void BM_SortRows(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    SpringLobbyView& view = lobby.View();
    view.battlesSortMode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        view.battleRowOrder.rowsValid = false;
        benchmark::DoNotOptimize(view.BattleRows().data());
    }
    state.SetLabel(std::string("sorted by ") + kSortNames[state.range(0)]);
}
BENCHMARK(BM_SortRows)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
