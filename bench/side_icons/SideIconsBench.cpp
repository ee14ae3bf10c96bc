// From the first side lookup to the side names and faction icons of a
// battle's game being ready, with the engine's own content library and the
// test game of make-test-game.sh in the sandbox's data folder, on a real
// OpenGL context (Xvfb, or SDL's offscreen driver without a display).
//
// The benchmarks run in this order in one process (the library is loaded
// once per process, as in the program):
//   FirstLookup   the lobby's road, cold, with 500 more game archives in
//                 the data folder (as when joining a battle): SideNames
//                 asked once a frame until the library's worker has
//                 answered (longest_frame_ms: the longest of those calls,
//                 target under 100 ms), then the faction icon of each side
//                 (Alpha from the archive, Beta from a loose file, Gamma
//                 generated); the longest single call
//   OpenAndInit   the library's own start, in a fresh process: dlopen of
//                 liblzma and libunitsync.so, then Init
//   RepeatLookup  the same after a new scan result emptied the caches, with
//                 the library already loaded
//   BusyLibrary   the sides' icons while another thread holds the library
//                 and their pictures are not read yet: the longest lookup
//                 (longest_badge_ms), and the time from letting it go until
//                 the real pictures are used (ready_ms)
//   LibrarySearch the library file search that every load runs first
//   MountGame     mounting the game's archive and reading its side names
//   ArchivePicture mounting the game and reading and decoding one picture
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kExtraArchives = 500;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The data folder with the test game and an engine folder holding the
// system's libunitsync.so, a loose side picture, a GL context for the icon
// textures, and a lobby window (not started) with a battle of that game
// selected.
struct Setup {
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext context = nullptr;
    SpringLobbyWindow window{1};
    SpringLobbyView* view = nullptr;
    bool ok = false;

    Setup() {
        const char* home = std::getenv("HOME");
        if (!home) return;
        const fs::path data = fs::path(home) / ".spring";
        const std::string script = std::string(QUENMAR_SOURCE_DIR) + "/tests/lobby/content/make-test-game.sh";
        const std::string make = "'" + script + "' '" + data.string() + "' && convert -size 32x32 xc:white -fill blue "
                                 "-draw 'circle 16,16 16,4' PNG32:'" + (data / "sidepics/beta.png").string() + "'";
        fs::create_directories(data / "sidepics");
        if (std::system(make.c_str()) != 0) return;
        // Many archives, which the library's start reads one by one.
        std::error_code ec;
        for (int i = 0; i < kExtraArchives; ++i)
            fs::copy_file(data / "games/testwars-1.0.sdz", data / "games" / ("extra-" + std::to_string(i) + ".sdz"),
                          fs::copy_options::overwrite_existing, ec);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        sdlWindow = SDL_CreateWindow("side icons bench", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!sdlWindow) return;
        context = SDL_GL_CreateContext(sdlWindow);
        if (!context) return;
        window.localContent = springlobby::LocalContentScanner().Scan(window.settings);
        springlobby::BattleInfo battle;
        battle.id = 1;
        battle.game = "Test Wars 1.0";
        window.state.battles.push_back(battle);
        window.battleList.selected = 0;
        view = new SpringLobbyView(kLobbyViewId, &window);
        ok = true;
    }
    ~Setup() {
        delete view;
        if (context) SDL_GL_DeleteContext(context);
        if (sdlWindow) SDL_DestroyWindow(sdlWindow);
        SDL_Quit();
    }

    const springlobby::LocalGame* TestGame() const {
        for (const springlobby::LocalGame& game : window.localContent.games)
            if (game.name == "testwars-1.0") return &game;
        return nullptr;
    }

    // What the window and the view do when a new scan result arrives.
    void ForgetCaches() {
        window.sideNamesGame.clear();
        window.sideNamesCache.clear();
        window.sideNamesValid = false;
        ++window.sideNamesGeneration;
        for (auto& [key, icon] : view->factionIcons)
            if (icon.texture != 0) glDeleteTextures(1, &icon.texture);
        view->factionIcons.clear();
    }

    // SideNames once a frame (about 13 ms apart) until the worker has
    // answered, then each side's icon; the longest of those calls.
    double Lookup(double& longest, double& sideNamesMs, double* longestFrame = nullptr) {
        const Clock::time_point start = Clock::now();
        std::vector<std::string> names = window.SideNames();
        double frame = Ms(start, Clock::now());
        while (window.sideNamesLoading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(13));
            const Clock::time_point t = Clock::now();
            names = window.SideNames();
            frame = std::max(frame, Ms(t, Clock::now()));
        }
        if (longestFrame) *longestFrame = frame;
        Clock::time_point last = Clock::now();
        sideNamesMs = Ms(start, last);
        longest = frame;
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(view->FactionIcon(name).texture);
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, Ms(last, now));
            last = now;
        }
        return Ms(start, last);
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}



void FirstLookup(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no data folder or GL context");
        return;
    }
    for (auto _ : state) {
        double longest = 0, sideNames = 0, frame = 0;
        const double total = s.Lookup(longest, sideNames, &frame);
        state.counters["total_ms"] = total;
        state.counters["side_names_ms"] = sideNames;
        state.counters["longest_frame_ms"] = frame;
        state.counters["longest_call_ms"] = longest;
        state.counters["archives"] = static_cast<double>(s.window.localContent.games.size());
        state.counters["sides"] = static_cast<double>(s.window.sideNamesCache.size());
    }
    if (s.window.sideNamesCache != std::vector<std::string>{"Alpha", "Beta", "Gamma"})
        state.SkipWithError("side names did not come from the library");
}
BENCHMARK(FirstLookup)->Iterations(1)->Unit(benchmark::kMillisecond);

// The library's own start in a fresh process (this program run again with
// QUENMAR_BENCH_OPEN_INIT set): dlopen of liblzma and the library file,
// then Init. The child prints the two times and the Init result.
const bool kOpenInitChild = [] {
    const char* file = std::getenv("QUENMAR_BENCH_OPEN_INIT");
    if (!file || !*file) return false;
    const Clock::time_point t0 = Clock::now();
    dlopen("liblzma.so.5", RTLD_NOW | RTLD_GLOBAL);
    void* lib = dlopen(file, RTLD_NOW);
    const Clock::time_point t1 = Clock::now();
    auto init = lib ? reinterpret_cast<int (*)(bool, int)>(dlsym(lib, "Init")) : nullptr;
    const int ready = init ? init(false, 0) : 0;
    const Clock::time_point t2 = Clock::now();
    std::printf("%f %f %d\n", Ms(t0, t1), Ms(t1, t2), ready);
    std::fflush(stdout);
    _exit(0);
}();

void OpenAndInit(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no data folder or GL context");
        return;
    }
    const fs::path file = FindUnitsyncLibrary(s.window.settings, s.window.localContent);
    const std::string command = "QUENMAR_BENCH_OPEN_INIT='" + file.string() + "' /proc/" +
                                std::to_string(getpid()) + "/exe";
    for (auto _ : state) {
        double open = 0, init = 0;
        int ready = 0;
        FILE* child = popen(command.c_str(), "r");
        const bool got = child && std::fscanf(child, "%lf %lf %d", &open, &init, &ready) == 3;
        if (child) pclose(child);
        if (!got || !ready) state.SkipWithError("the library did not start in the child");
        state.counters["open_ms"] = open;
        state.counters["init_ms"] = init;
    }
}
BENCHMARK(OpenAndInit)->Iterations(1)->Unit(benchmark::kMillisecond);

void RepeatLookup(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no data folder or GL context");
        return;
    }
    double longest = 0, sideNames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.ForgetCaches();
        state.ResumeTiming();
        s.Lookup(longest, sideNames);
    }
    state.counters["side_names_ms"] = sideNames;
    state.counters["longest_call_ms"] = longest;
}
BENCHMARK(RepeatLookup)->Unit(benchmark::kMillisecond);

// The frames while another thread holds the library (as a long call of the
// worker does) and the sides' pictures are not yet read: each side's icon
// asked once a frame for 5 frames (longest_badge_ms: the longest of those
// calls), then, once the library is let go, the time until every side has
// its final picture (ready_ms).
void BusyLibrary(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.ok) {
        state.SkipWithError("no data folder or GL context");
        return;
    }
    UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
    double longest = 0, ready = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> names = s.window.SideNames();
        while (s.window.sideNamesLoading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(13));
            names = s.window.SideNames();
        }
        for (auto& [key, icon] : s.view->factionIcons)
            if (icon.texture != 0) glDeleteTextures(1, &icon.texture);
        s.view->factionIcons.clear();
        s.window.sidePictures.clear();
        state.ResumeTiming();
        longest = 0;
        {
            std::lock_guard<std::mutex> hold(lib.mutex);
            for (int frame = 0; frame < 5; ++frame) {
                for (const std::string& name : names) {
                    const Clock::time_point t = Clock::now();
                    benchmark::DoNotOptimize(s.view->FactionIcon(name).texture);
                    longest = std::max(longest, Ms(t, Clock::now()));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(13));
            }
        }
        const Clock::time_point released = Clock::now();
        for (bool pending = true; pending;) {
            pending = false;
            for (const std::string& name : names) pending = s.view->FactionIcon(name).provisional || pending;
            if (pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ready = Ms(released, Clock::now());
    }
    state.counters["longest_badge_ms"] = longest;
    state.counters["ready_ms"] = ready;
}
BENCHMARK(BusyLibrary)->Iterations(5)->Unit(benchmark::kMillisecond);

void LibrarySearch(benchmark::State& state) {
    Setup& s = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(FindUnitsyncLibrary(s.window.settings, s.window.localContent));
}
BENCHMARK(LibrarySearch)->Unit(benchmark::kMicrosecond);

void MountGame(benchmark::State& state) {
    Setup& s = Shared();
    const springlobby::LocalGame* game = s.ok ? s.TestGame() : nullptr;
    UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
    if (!game || !lib.Load(s.window.settings, s.window.localContent)) {
        state.SkipWithError("no test game or library");
        return;
    }
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (!lib.MapGameArchive(*game)) state.SkipWithError("the game did not mount");
        for (int i = 0, n = lib.GetSideCount(); i < n; ++i) benchmark::DoNotOptimize(lib.GetSideName(i));
    }
}
BENCHMARK(MountGame)->Unit(benchmark::kMillisecond);

void ArchivePicture(benchmark::State& state) {
    Setup& s = Shared();
    const springlobby::LocalGame* game = s.ok ? s.TestGame() : nullptr;
    if (!game || !UnitsyncLibrary::Instance().Load(s.window.settings, s.window.localContent)) {
        state.SkipWithError("no test game or library");
        return;
    }
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(UnitsyncLibrary::Instance().FindFactionIconInArchive(*game, "Alpha", pixels, width, height));
}
BENCHMARK(ArchivePicture)->Unit(benchmark::kMillisecond);

}  // namespace
