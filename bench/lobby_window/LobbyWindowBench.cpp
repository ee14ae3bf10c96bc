// CPU time of one frame of the lobby window, drawn by the real renderer on
// a real OpenGL context (Mesa under Xvfb, or SDL's offscreen driver when
// there is no display): an empty frame, and the Log page with 1,000 lines.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/core/UserFolders.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"
#include "render/TTF.h"

namespace {

struct GlSetup {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    Core* core = nullptr;
    bool ok = false;

    GlSetup() {
        const char* tmp = std::getenv("TMPDIR");
        setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/quenmar-lobby-bench").c_str(), 0);
        // No map mirror: no download job and no dialog at start.
        const std::filesystem::path settings = springlobby::SettingsFilePath();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << R"({"map_mirror_url": ""})";
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("lobby bench", 0, 0, 1600, 900, SDL_WINDOW_OPENGL);
        if (!window) return;
        context = SDL_GL_CreateContext(window);
        if (!context) return;
        core = new Core();
        g_Core = core;
        core->coreSDL = new CoreSDL();
        core->coreSDL->width = 1600;
        core->coreSDL->height = 900;
        core->mouse = new Mouse();
        core->rend = new Rend();
        core->rend->Init();
        core->rend->ttf->Shutdown();
        core->rend->ttf->fontFile = std::string(QUENMAR_SOURCE_DIR) + "/assets/JetBrainsMono-Medium.ttf";
        ok = core->rend->ttf->Init() && core->rend->IsModernRendererActive();
    }
    ~GlSetup() {
        if (core) {
            if (core->rend) {
                core->rend->Destroy();
                delete core->rend;
                core->rend = nullptr;
            }
            delete core->mouse;
            core->mouse = nullptr;
            delete core->coreSDL;
            core->coreSDL = nullptr;
            delete core;
            g_Core = nullptr;
        }
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

GlSetup& Setup() {
    static GlSetup setup;
    return setup;
}

// One lobby window as the program shows it: standalone, full viewport.
struct Lobby {
    SpringLobbyWindow window{1};
    Lobby() {
        window.Init();
        window.SetStandaloneMode(true);
    }
    ~Lobby() { window.Destroy(); }
};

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
