// CPU time of one lobby frame on the Downloads page with a map-mirror index
// of 10,000 archives and 500 local maps, drawn by the real renderer on a real
// OpenGL context: with no search, with a typed search that keeps about one
// in ten, and with the Missing filter on; then the same frame right after
// the search text changed (the rows are filtered again) and right after the
// local content changed (the installed flags are worked out again). The
// normalised names and the installed flags are made once per index or
// content change, never per frame.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <string>
#include <vector>

#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr int kMirrorMaps = 10000;
constexpr int kLocalMaps = 500;

GlBench& Setup() {
    static GlBench setup("quenmar-downloads-bench", true);
    return setup;
}

const char* const kWords[] = {"Comet", "Delta", "Siege", "Crater", "Ridge", "Plains", "Tundra", "Isle",
                              "Canyon", "Marsh"};

std::string MapName(int i) {
    return std::string(kWords[i % 10]) + "_" + kWords[(i / 10) % 10] + "_" + std::to_string(i) + (i % 3 ? ".sd7" : ".sdz");
}

// The lobby on the Downloads page with the index installed as a refresh
// leaves it and every twentieth map local.
struct Lobby : BenchLobby {
    Lobby() {
        window.activeTab = kTabDownloads;
        // The start's scan (of an empty sandbox) is collected first, so that
        // it does not replace the local maps below.
        for (int i = 0; i < 2000 && window.scanRunning; ++i) {
            window.PollLocalContentScan();
            SDL_Delay(1);
        }
        std::vector<std::string> names;
        names.reserve(kMirrorMaps);
        for (int i = 0; i < kMirrorMaps; ++i) names.push_back(MapName(i));
        window.downloadManager.FinishIndexRefresh(
            true, springlobby::BuildMirrorIndex(names, "https://maps.example.org/files"));
        for (int i = 0; i < kLocalMaps; ++i) {
            springlobby::LocalMap map;
            map.fileName = MapName(i * 20);
            map.name = map.fileName.substr(0, map.fileName.size() - 4);
            window.localContent.maps.push_back(map);
        }
        ++window.localContentRevision;
    }
    SpringLobbyView& View() { return *window.view; }
};

void Frame(SpringLobbyWindow& window) {
    glClear(GL_COLOR_BUFFER_BIT);
    window.Draw(0, 0);
    glFinish();
}

enum Change { kNone, kSearch, kContent };

// Argument 0: no search, 1: the search "comet" (a tenth), 2: the Missing
// filter with that search.
void RunDownloadsFrames(benchmark::State& state, Change change) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    const int mode = static_cast<int>(state.range(0));
    if (mode >= 1) lobby.window.downloadsSearch = "Comet";
    lobby.View().downloadsMissingOnly = mode == 2;
    for (int i = 0; i < 3; ++i) Frame(lobby.window);
    bool flip = false;
    for (auto _ : state) {
        if (change == kSearch) {
            // One more character typed and taken back, frame by frame.
            lobby.window.downloadsSearch = flip ? "Comet" : "Comet1";
            flip = !flip;
        } else if (change == kContent) {
            ++lobby.window.localContentRevision;
        }
        Frame(lobby.window);
    }
    static const char* const labels[] = {"no search", "search comet", "search comet, missing only"};
    state.SetLabel(labels[mode]);
    state.counters["mirror_maps"] = kMirrorMaps;
    state.counters["rows_listed"] = static_cast<double>(lobby.View().mirrorList.rows.size());
}

void BM_DownloadsFrame(benchmark::State& state) { RunDownloadsFrames(state, kNone); }
BENCHMARK(BM_DownloadsFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DownloadsFrameAfterTyping(benchmark::State& state) { RunDownloadsFrames(state, kSearch); }
BENCHMARK(BM_DownloadsFrameAfterTyping)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DownloadsFrameAfterContentChange(benchmark::State& state) { RunDownloadsFrames(state, kContent); }
BENCHMARK(BM_DownloadsFrameAfterContentChange)->DenseRange(0, 0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The list's upkeep alone, without drawing: kept (0), after a typed letter
// (1), after a content change (2), after a new index (3).
void BM_MirrorList(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Lobby lobby;
    lobby.window.downloadsSearch = "Comet";
    lobby.View().downloadsMissingOnly = true;
    lobby.View().MirrorList();
    const int mode = static_cast<int>(state.range(0));
    bool flip = false;
    for (auto _ : state) {
        if (mode == 1) {
            lobby.window.downloadsSearch = flip ? "Comet" : "Comet1";
            flip = !flip;
        } else if (mode == 2) {
            ++lobby.window.localContentRevision;
        } else if (mode == 3) {
            lobby.View().mirrorList.indexValid = false;
        }
        benchmark::DoNotOptimize(lobby.View().MirrorList().rows.data());
    }
    static const char* const labels[] = {"kept", "after typing", "after content change", "after new index"};
    state.SetLabel(labels[mode]);
    state.counters["rows_listed"] = static_cast<double>(lobby.View().mirrorList.rows.size());
}
BENCHMARK(BM_MirrorList)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
