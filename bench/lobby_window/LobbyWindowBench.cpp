// CPU time of one frame of the lobby window, drawn by the real renderer on
// a real OpenGL context (Mesa under Xvfb, or SDL's offscreen driver when
// there is no display): an empty frame, and the Log page with 1,000 lines.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdlib>
#include <string>

#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

GlBench& Setup() {
    static GlBench setup("quenmar-lobby-bench", true);
    return setup;
}

using Lobby = BenchLobby;

void RunFrames(benchmark::State& state, SpringLobbyWindow& window) {
    // A few frames first: the driver builds its shaders for what is drawn.
    for (int i = 0; i < 3; ++i) {
        window.Draw(0, 0);
        glFinish();
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        window.Draw(0, 0);
        glFinish();
    }
}

void BM_EmptyFrame(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    lobby.window.activeTab = kTabLog;
    RunFrames(state, lobby.window);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_LogPageWith1000Lines(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    lobby.window.activeTab = kTabLog;
    for (int i = 0; i < 1000; ++i)
        lobby.window.state.AppendConsoleMessage("< SAID main user" + std::to_string(i % 37) +
                                                    " a line of chat that the Log page shows, number " +
                                                    std::to_string(i),
                                                i % 2 == 0);
    RunFrames(state, lobby.window);
    state.counters["log_lines"] = static_cast<double>(lobby.window.state.console.size());
}
BENCHMARK(BM_LogPageWith1000Lines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
