// CPU time of one lobby frame on the Settings page, drawn by the real
// renderer on a real OpenGL context, with a PATH of 24 folders none of which
// holds pr-downloader (the longest search): as the page draws it, looking at
// the file system at most once a second, and with that search made every
// frame; and the search alone.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr int kPathFolders = 24;

GlBench& Setup() {
    static GlBench setup("quenmar-settings-bench", true);
    return setup;
}

// PATH: kPathFolders existing folders without pr-downloader.
void SetSearchPath() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "quenmar-settings-path";
    std::string path;
    for (int i = 0; i < kPathFolders; ++i) {
        const std::filesystem::path folder = base / ("bin" + std::to_string(i));
        std::filesystem::create_directories(folder);
        path += (path.empty() ? "" : ":") + folder.string();
    }
    setenv("PATH", path.c_str(), 1);
}

struct Lobby : BenchLobby {
    Lobby() {
        window.activeTab = kTabSettings;
        window.settings.script_directory = "/tmp/../tmp/quenmar-scripts";
    }
    SpringLobbyView& View() { return *window.view; }
};

void RunSettingsFrames(benchmark::State& state, bool searchEveryFrame) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetSearchPath();
    {
        Lobby lobby;
        for (int i = 0; i < 3; ++i) lobby.window.Draw(0, 0);
        glFinish();
        for (auto _ : state) {
            if (searchEveryFrame) lobby.View().settingsPaths.valid = false;
            glClear(GL_COLOR_BUFFER_BIT);
            lobby.window.Draw(0, 0);
            glFinish();
        }
        state.SetLabel(lobby.View().settingsPaths.prDownloader);
    }
    state.counters["path_folders"] = kPathFolders;
    setenv("PATH", savedPath.c_str(), 1);
}

void BM_SettingsFrame(benchmark::State& state) { RunSettingsFrames(state, false); }
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SettingsFrameSearchingEveryFrame(benchmark::State& state) { RunSettingsFrames(state, true); }
BENCHMARK(BM_SettingsFrameSearchingEveryFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The search alone: the engine's folders and the whole PATH.
void BM_PrDownloaderSearch(benchmark::State& state) {
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetSearchPath();
    springlobby::Settings settings;
    for (auto _ : state) benchmark::DoNotOptimize(PrDownloaderLabel(settings).size());
    state.counters["path_folders"] = kPathFolders;
    setenv("PATH", savedPath.c_str(), 1);
}
BENCHMARK(BM_PrDownloaderSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
