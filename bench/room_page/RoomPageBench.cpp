// CPU time of one lobby frame on the Room page, drawn by the real renderer
// on a real OpenGL context: a room of 16 members with 200 lines of battle
// chat, and a side column with three missing items and their buttons, two
// running downloads, every option set by the battle's script tags and a
// vote running; and the side column alone.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <string>

#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

GlBench& Setup() {
    static GlBench setup("quenmar-room-bench", true);
    return setup;
}

// The Room page as the room's lines leave it.
struct Lobby : BenchLobby {
    Lobby() {
        window.settings.username = "alice";
        for (const std::string& line :
             {std::string("ACCEPTED alice"),
              std::string("BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tComet Catcher Redux v3\t"
                          "Bench Room\tBalanced Annihilation 13"),
              std::string("JOINBATTLE 7 0"),
              std::string("SETSCRIPTTAGS game/mapoptions/size=12x12\tgame/modoptions/windspeed=5-9\t"
                          "game/modoptions/metalextraction=2.5\tgame/gravity=120\tgame/modoptions/maxunits=500\t"
                          "game/modoptions/startenergy=1000\tgame/modoptions/startmetal=1000\t"
                          "game/modoptions/finalbossspawn=45\tgame/mapoptions/waterlevel=10")})
            window.HandleServerCommand(line);
        for (int i = 0; i < 15; ++i) window.HandleServerCommand("JOINEDBATTLE 7 player" + std::to_string(i));
        for (int i = 0; i < 200; ++i)
            window.HandleServerCommand("SAIDBATTLE player" + std::to_string(i % 15) + " line " + std::to_string(i) +
                                       " of the room's talk about the next game on this map");
        window.StartFetches({"2025.01.6"}, {}, {"Comet Catcher Redux v3"});
        window.fetches[ContentFetch::Engine].percent = 35;
        window.fetches[ContentFetch::Map].percent = 80;
        window.votePromptShown = true;
        window.votePromptUntil = 0;
        window.activeTab = kTabRoom;
    }
};

void Warm(SpringLobbyWindow& window) {
    for (int i = 0; i < 3; ++i) {
        window.Draw(0, 0);
        glFinish();
    }
}

void BM_RoomFrame(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    Warm(lobby.window);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        lobby.window.Draw(0, 0);
        glFinish();
    }
    const springlobby::BattleInfo* battle = lobby.window.RoomOrSelectedBattle();
    state.counters["members"] = static_cast<double>(lobby.window.state.roomMembers.size());
    state.counters["missing"] = battle ? static_cast<double>(battle->missing.size()) : -1;
    state.counters["regions"] = static_cast<double>(lobby.window.view->clickRegions.size());
}
BENCHMARK(BM_RoomFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The side column of the full window's Room page on its own.
void BM_SideColumn(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    Warm(lobby.window);
    const springlobby::BattleInfo* battle = lobby.window.RoomOrSelectedBattle();
    if (!battle) {
        state.SkipWithError("not in the room");
        return;
    }
    SpringLobbyView& view = *lobby.window.view;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        view.clickRegions.clear();
        view.DrawRoomSideColumn(*battle, 0.956 - 0.62, 0.899, 0.956, -0.956);
        glFinish();
    }
    state.counters["regions"] = static_cast<double>(view.clickRegions.size());
}
BENCHMARK(BM_SideColumn)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
