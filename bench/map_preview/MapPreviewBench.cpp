// Time from joining a battle to the first lobby frame that shows its map's
// terrain on the Room page, for a 16x16 map (1024 squares a side, an
// 8192-pixel texture compiled by the engine's mapcompile, packed by 7-Zip):
// cold (the archive not yet unpacked) and warm (its cache folder kept from
// an earlier preview). Each frame runs the job system's main-thread
// callbacks and draws the whole lobby on a real OpenGL context.
//
// Target: the longest main-thread frame in between stays under 50 ms; the
// extraction, the SMF load, the texture, its bands with their mip levels and
// the mesh are made on the job system's workers, and the main thread only
// uploads the result, the texture a few bands per frame.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/util/JobSystem.h"
#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/mapview/MapArchive.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace fs = std::filesystem;

namespace {

// The benchmark's own home folder (its data folder holds the map), removed
// at exit.
const fs::path& Home() {
    static const fs::path* home = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* path = new fs::path(fs::path(tmp && *tmp ? tmp : "/tmp") /
                                  ("quenmar-preview-bench-" + std::to_string(getpid())));
        fs::create_directories(*path);
        setenv("HOME", path->c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*path / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (*path / ".local/share").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Home(), ec);
        });
        return path;
    }();
    return *home;
}

GlBench& Setup() {
    Home();
    static GlBench setup("quenmar-preview-bench", true);
    if (setup.ok && setup.core->jobSystem == nullptr) {
        setup.core->jobSystem = new JobSystem();
        setup.core->jobSystem->Start(0);
    }
    return setup;
}

const fs::path& MapArchive() {
    static const fs::path archive = Home() / ".spring/maps/Bench Hills 1.0.sd7";
    return archive;
}

// Compiles and packs the map once; false when the tools are missing.
bool MakeMap(std::string* error) {
    static int made = -1;
    if (made >= 0) return made == 1;
    const fs::path work = Home() / "work";
    fs::create_directories(work / "maps");
    fs::create_directories(MapArchive().parent_path());
    const std::string script =
        "cd '" + work.string() + "' && "
        "convert -size 1024x1024 plasma:green-yellow -seed 1 -depth 8 -type TrueColor small.png && "
        "convert small.png -scale 800% -type TrueColor texture.png && "
        "convert -size 1025x1025 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png && "
        "HOME='" + work.string() + "' /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh -50 "
        "-ct 1 -o hills >mapcompile.log 2>&1 && mv hills.smf hills.smt maps/ && "
        "printf 'return { name = \"Bench Hills\", version = \"1.0\", hasWaterPlane = true }\\n' > mapinfo.lua && "
        "7z a -t7z '" + MapArchive().string() + "' mapinfo.lua maps >/dev/null";
    made = std::system(script.c_str()) == 0 ? 1 : 0;
    if (!made) *error = "could not make the map (convert, mapcompile and 7z are needed)";
    std::error_code ec;
    fs::remove_all(work, ec);
    return made == 1;
}

// The lobby, logged in, with the battle open and the map found by a scan.
struct Lobby : BenchLobby {
    Lobby() {
        window.ScanLocalContentNow();
        for (const char* line :
             {"ACCEPTED bench", "ADDUSER host ?? 1 x",
              "BATTLEOPENED 7 0 0 host 127.0.0.1 8452 8 0 0 -1234 spring\t106.0\tBench Hills 1.0\tBench\tGame"})
            window.HandleServerCommand(line);
    }
    SpringLobbyView& View() { return *window.view; }
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RunJoinToTerrain(benchmark::State& state, bool cold) {
    std::string error;
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    if (!MakeMap(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Lobby lobby;
    SpringLobbyView& view = lobby.View();
    JobSystem& jobs = *g_Core->jobSystem;
    std::error_code ec;
    const fs::path cache =
        MapArchiveCacheFolder(MapArchive(), fs::file_size(MapArchive(), ec), fs::last_write_time(MapArchive(), ec));
    // The lobby's first Room page frame of the process (its text, its
    // icons) is not the preview's: draw it once, with no map to show.
    {
        std::vector<springlobby::LocalMap> maps = std::move(lobby.window.localContent.maps);
        lobby.window.localContent.maps.clear();
        lobby.window.HandleServerCommand("JOINBATTLE 7 0");
        for (int i = 0; i < 2; ++i) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            lobby.window.Draw(0, 0);
            glFinish();
        }
        lobby.window.localContent.maps = std::move(maps);
    }
    double longest = 0, firstTerrain = 0, apply = 0, frames = 0, bands = 0;
    for (auto _ : state) {
        // Out of the battle, the preview empty, and for a cold start the
        // archive's cache folder gone.
        lobby.window.HandleServerCommand("LEFTBATTLE 7 bench");
        lobby.window.roomBattleId = -1;
        view.mapViewer.ReleaseGL();
        view.mapViewerKey.clear();
        view.mapViewerFailedKey.clear();
        if (cold) fs::remove_all(cache, ec);

        const double start = Now();
        lobby.window.HandleServerCommand("JOINBATTLE 7 0");
        bool shown = false;
        while (!shown && Now() - start < 300) {
            const double frameStart = Now();
            const bool applied = jobs.RunMainThreadCallbacks(128) > 0 && view.mapViewer.indexCount > 0;
            const double callbacks = Now() - frameStart;
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            lobby.window.Draw(0, 0);
            glFinish();
            const double frame = Now() - frameStart;
            if (applied) apply = std::max(apply, callbacks);
            if (!bands) bands = double(view.mapViewer.bands.size());
            // The preview draws the terrain in the frame that finds it ready.
            shown = !view.mapViewerKey.empty() && view.mapViewer.indexCount > 0 &&
                    !view.mapViewer.TextureUploadPending();
            if (shown) firstTerrain = std::max(firstTerrain, frame);
            else longest = std::max(longest, frame);
            frames += 1;
        }
        state.SetIterationTime(Now() - start);
        if (!shown) {
            state.SkipWithError(("the terrain never showed: " + view.mapViewerStatus).c_str());
            return;
        }
    }
    // The target: every frame from the join up to the first one with the
    // terrain. That first frame is reported on its own: the first time a
    // process draws a textured terrain, a software renderer compiles its
    // shaders in it.
    state.counters["longest_frame_ms"] = longest * 1000;
    state.counters["first_terrain_frame_ms"] = firstTerrain * 1000;
    // The completion's OpenGL upload of the mesh; the texture follows in
    // bands, a few per frame.
    state.counters["apply_ms"] = apply * 1000;
    state.counters["texture_bands"] = bands;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["squares"] = view.mapViewer.terrain.mapx;
}

void BM_JoinToTerrainCold(benchmark::State& state) { RunJoinToTerrain(state, true); }
BENCHMARK(BM_JoinToTerrainCold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JoinToTerrainWarm(benchmark::State& state) { RunJoinToTerrain(state, false); }
BENCHMARK(BM_JoinToTerrainWarm)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
