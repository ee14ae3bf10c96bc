// Whole program frames, each against the reference measured beside it:
// reference_quad (bench/reference), which draws one opaque untextured
// quad over a window of the lobby's size per frame with the program's own
// renderer set-up (CoreSDL's window and context, Rend's program, stream and
// blend) and presents it. A frame here is the program's own: the update,
// the events, the window pass with the lobby and the swap, on the core the
// program makes (1600 x 900). The reference runs beside the benchmark and
// draws ten frames after every ten of the page's, so that on a shared
// machine both are measured under the same load.
//
// Per frame: process CPU (every thread: the software rasteriser draws on
// its own threads) and its multiple of the reference's ("x_ref", beside
// its target "target_x"); OpenGL draw calls and clears; heap allocations
// once the page is steady.
//
// Targets: the idle lobby frame (the Login page as the program starts) at
// most 2 references; every page with its content at most 3 (Log with 1,000
// lines, Chat with 2,000 messages, Battles with 1,000 battles, Room with and
// without its map preview, Sync, Downloads with a mirror index of 10,000
// maps, Settings); the Room page's map preview at most 1 reference more than
// the same page without it; the Log page with a server message of 1 MB on
// show as a notice at most 1.2 times the same page without it; under 20 draw
// calls for an idle page; no heap allocation per frame once steady.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "app/QuenmarApp.h"
#include "app/util/JobSystem.h"
#include "render/Velloc.h"
#include "bench/frame/FrameCounters.h"
#include "bench/support/ProgramCore.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace fs = std::filesystem;

namespace {

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The reference program running beside the benchmark ("reference_quad
// serve"): it draws frames when asked, between the page's own, so that the
// two are measured under the same load of a shared machine.
class Reference {
public:
    static Reference& Get() {
        static Reference reference;
        return reference;
    }
    bool Running() const { return to_ && from_; }
    // The process CPU in ms that n frames of the reference took; -1 when it
    // does not answer.
    double Frames(int n) {
        if (!Running()) return -1;
        std::fprintf(to_, "%d\n", n);
        std::fflush(to_);
        char line[256] = {};
        double ms = 0;
        while (std::fgets(line, sizeof line, from_))
            if (std::sscanf(line, "reference cpu_ms=%lf", &ms) == 1) return ms;
        Stop();
        return -1;
    }

private:
    Reference() {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            const std::string program = std::string(QUENMAR_BINARY_DIR) + "/bin/reference_quad";
            execl(program.c_str(), program.c_str(), "serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        if (pid_ < 0) {
            close(in[1]);
            close(out[0]);
            return;
        }
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Reference() { Stop(); }
    void Stop() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        to_ = from_ = nullptr;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// The reference's CPU per frame in ms over a few frames of its own; 0 when
// it does not run.
double ReferenceMs() {
    const double ms = Reference::Get().Frames(60);
    return ms > 0 ? ms / 60 : 0.0;
}

benchsupport::ProgramCore& Program() {
    static benchsupport::ProgramCore program("quenmar-frame-bench");
    return program;
}

SpringLobbyWindow* Lobby() {
    auto* app = dynamic_cast<QuenmarApp*>(Program().core->app);
    return app ? app->LobbyWindow() : nullptr;
}

// One frame as the program's loop runs it, without its sleep.
void Frame() {
    Core& core = *Program().core;
    core.jobSystem->RunMainThreadCallbacks(128);
    core.app->Update(0.0);
    core.jobSystem->RunMainThreadCallbacks(128);
    core.velloc->Update();
    core.coreSDL->PollEvents();
    core.velloc->ExpireNotifications();
    core.rend->DrawFrame();
}

// The frames measured of each page.
constexpr int kFrames = 100;

struct Measured {
    double cpuMs = 0, refMs = 0, drawCalls = 0, clears = 0, allocations = 0;
};

// frames frames after a warm-up that lets caches, atlases and the page's
// own state settle, in runs of ten, each followed by ten of the
// reference's: the load of the machine weighs on both alike.
Measured MeasureFrames(int frames) {
    constexpr int kRun = 10;
    for (int i = 0; i < 20; ++i) Frame();
    glFinish();
    Reference::Get().Frames(kRun);
    const std::uint64_t d0 = framecounters::drawCalls, c0 = framecounters::clears,
                        a0 = framecounters::allocations;
    double cpu = 0, ref = 0;
    int drawn = 0;
    while (drawn < frames) {
        const double cpu0 = ProcessCpuSeconds();
        for (int i = 0; i < kRun; ++i) Frame();
        glFinish();
        cpu += ProcessCpuSeconds() - cpu0;
        drawn += kRun;
        ref += Reference::Get().Frames(kRun);
    }
    Measured m;
    m.cpuMs = cpu * 1000 / drawn;
    m.refMs = ref / drawn;
    m.drawCalls = double(framecounters::drawCalls - d0) / drawn;
    m.clears = double(framecounters::clears - c0) / drawn;
    m.allocations = double(framecounters::allocations - a0) / drawn;
    return m;
}

// The most references a page's frame may cost; the idle lobby's is 2.
constexpr double kPageTarget = 3.0, kIdleTarget = 2.0;

void Report(benchmark::State& state, const Measured& m, double target = kPageTarget) {
    const double ref = m.refMs;
    state.counters["cpu_ms"] = m.cpuMs;
    state.counters["ref_ms"] = ref;
    state.counters["x_ref"] = ref > 0 ? m.cpuMs / ref : 0;
    state.counters["target_x"] = target;
    state.counters["draw_calls"] = m.drawCalls;
    state.counters["clears"] = m.clears;
    state.counters["allocs"] = m.allocations;
}

bool Ready(benchmark::State& state) {
    if (!Reference::Get().Running()) {
        state.SkipWithError("reference_quad did not run (it is built beside the benchmark)");
        return false;
    }
    if (!Program().ok || !Lobby()) {
        state.SkipWithError("no program core with the renderer");
        return false;
    }
    return true;
}

void RunPage(benchmark::State& state, int tab, double target = kPageTarget) {
    if (!Ready(state)) return;
    SpringLobbyWindow& lobby = *Lobby();
    lobby.activeTab = tab;
    Measured m;
    for (auto _ : state) m = MeasureFrames(kFrames);
    Report(state, m, target);
}

void BM_Reference(benchmark::State& state) {
    double ms = 0;
    for (auto _ : state) ms = ReferenceMs();
    if (ms <= 0) state.SkipWithError("reference_quad did not run");
    state.counters["ref_ms"] = ms;
}
BENCHMARK(BM_Reference)->Iterations(1);

// The program as it starts: the Login page, nothing connected.
void BM_IdleLobbyFrame(benchmark::State& state) { RunPage(state, kTabLogin, kIdleTarget); }
BENCHMARK(BM_IdleLobbyFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- every page with its content (the benchmarks run in this order, on
// the one program: each page keeps what the ones before it added) ----

// The Log page with 1,000 more lines, client's and server's.
void BM_LogPage(benchmark::State& state) {
    if (!Ready(state)) return;
    SpringLobbyWindow& lobby = *Lobby();
    for (int i = 0; i < 1000; ++i)
        lobby.LogLine(i % 3 ? "< SAID main user" + std::to_string(i % 37) + " a line of the server, number " +
                                  std::to_string(i)
                            : "map mirror index: " + std::to_string(i) + " maps listed",
                      i % 3 != 0);
    RunPage(state, kTabLog);
}
BENCHMARK(BM_LogPage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Chat page of a channel with 2,000 messages, short and wrapped ones.
void BM_ChatPage(benchmark::State& state) {
    if (!Ready(state)) return;
    SpringLobbyWindow& lobby = *Lobby();
    lobby.state.userName = "bench";
    lobby.state.currentChannel = "main";
    for (int i = 0; i < 2000; ++i) {
        springlobby::ChatMessage m;
        m.channel = "main";
        m.sender = "user" + std::to_string(i % 37);
        m.time = "12:00:00";
        m.text = i % 2 ? "short line " + std::to_string(i)
                       : "a longer message that runs on for a while, so that it needs two or three lines of the "
                         "pane in a window of the usual size, number " +
                             std::to_string(i);
        lobby.state.AddChannelMessage(m);
    }
    RunPage(state, kTabChat);
}
BENCHMARK(BM_ChatPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BattlesPage1000(benchmark::State& state) {
    if (!Ready(state)) return;
    SpringLobbyWindow& lobby = *Lobby();
    if (lobby.state.battles.size() < 1000) {
        for (int i = 0; i < 1000; ++i) {
            springlobby::BattleInfo b;
            b.id = 1000 + i;
            const int k = (i * 7919) % 1000;
            b.founder = "host" + std::to_string(k);
            b.title = "Battle " + std::to_string(i);
            b.map = (k % 2 ? "Comet Catcher Redux v" : "delta siege dry ") + std::to_string(k % 41);
            b.game = (k % 5 ? "Balanced Annihilation " : "zero-k v1.") + std::to_string(k % 13);
            b.engineVersion = k % 4 ? "106.0" : "105.0";
            b.players = k % 17;
            b.spectators = k % 3;
            b.maxPlayers = 16;
            b.syncState = static_cast<springlobby::BattleSyncState>(k % 6);
            lobby.state.UpsertBattle(b);
        }
        lobby.battleList.SetBattles(lobby.state.battles);
    }
    RunPage(state, kTabBattles);
}
BENCHMARK(BM_BattlesPage1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a notice of a megabyte ----

// The Log page's frame, then the same frame while a server message of 1 MB
// without a blank is on show as a notice (x_without: at most 1.2).
void BM_NoticeOf1MB(benchmark::State& state) {
    if (!Ready(state)) return;
    SpringLobbyWindow& lobby = *Lobby();
    lobby.activeTab = kTabLog;
    std::string text(1000000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 997) text[i] = '/';
    Measured without, with;
    for (auto _ : state) {
        Program().core->velloc->Notifications.clear();
        without = MeasureFrames(60);
        lobby.HandleServerCommand("SERVERMSG " + text);
        with = MeasureFrames(60);
    }
    const bool shown = !Program().core->velloc->Notifications.empty();
    Report(state, with);
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["without_ms"] = without.cpuMs;
    state.counters["x_without"] = without.cpuMs > 0 ? with.cpuMs / without.cpuMs : 0;
}
BENCHMARK(BM_NoticeOf1MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the Room page with and without its map preview ----

// A map compiled by the engine's mapcompile: 256 squares a side (the
// preview's full 257 x 257 mesh), packed by 7-Zip into the data folder.
bool MakeMap(std::string* error) {
    static int made = -1;
    if (made >= 0) return made == 1;
    const char* home = std::getenv("HOME");
    const fs::path work = fs::path(benchsupport::TempRoot("quenmar-frame-bench-map"));
    const fs::path archive = fs::path(home ? home : ".") / ".spring/maps/Frame Hills 1.0.sd7";
    fs::create_directories(work / "maps");
    fs::create_directories(archive.parent_path());
    const std::string script =
        "cd '" + work.string() + "' && "
        "convert -size 2048x2048 plasma:green-yellow -seed 1 -depth 8 -type TrueColor texture.png && "
        "convert -size 257x257 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png && "
        "HOME='" + work.string() + "' /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh -50 "
        "-ct 1 -o hills >mapcompile.log 2>&1 && mv hills.smf hills.smt maps/ && "
        "printf 'return { name = \"Frame Hills\", version = \"1.0\", hasWaterPlane = true }\\n' > mapinfo.lua && "
        "rm -f '" + archive.string() + "' && 7z a -t7z '" + archive.string() + "' mapinfo.lua maps >/dev/null";
    made = std::system(script.c_str()) == 0 ? 1 : 0;
    if (!made) *error = "could not make the map (convert, mapcompile and 7z are needed)";
    std::error_code ec;
    fs::remove_all(work, ec);
    return made == 1;
}

// The lobby in battle 7 on the Room page, with members, options, start
// boxes and chat, and the map's preview shown;
// false when it never showed.
bool InRoomWithPreview(std::string* error) {
    SpringLobbyWindow& lobby = *Lobby();
    SpringLobbyView& view = *lobby.view;
    if (lobby.roomBattleId == 7 && !view.mapViewerKey.empty()) return true;
    if (!MakeMap(error)) return false;
    // The start's scan (of the sandbox before the map was made) is collected
    // first, so that it cannot replace the scan that finds the map.
    for (int i = 0; i < 5000 && lobby.scanRunning; ++i) {
        lobby.PollLocalContentScan();
        usleep(1000);
    }
    lobby.ScanLocalContentNow();
    for (const char* line :
         {"ACCEPTED bench", "ADDUSER host ?? 1 x",
          "BATTLEOPENED 7 0 0 host 127.0.0.1 8452 8 0 0 -1234 spring\t106.0\tFrame Hills 1.0\tFrame\tGame",
          "JOINBATTLE 7 0", "JOINEDBATTLE 7 bench", "ADDSTARTRECT 0 0 0 60 200", "ADDSTARTRECT 1 140 0 200 200"})
        lobby.HandleServerCommand(line);
    // Members of both teams with their colours, ready or waiting, some
    // spectating; the battle's options; a few chat lines.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "player_" + std::to_string(i);
        lobby.HandleServerCommand("ADDUSER " + name + " ?? " + std::to_string(10 + i) + " x");
        lobby.HandleServerCommand("JOINEDBATTLE 7 " + name);
        int status = 0x400402 | ((i % 2) << 2) | ((i % 2) << 6);
        if (i == 5) status &= ~0x400;  // a spectator
        lobby.HandleServerCommand("CLIENTBATTLESTATUS " + name + " " + std::to_string(status) + " " +
                                  std::to_string(0x3050a0 + i * 4000));
        lobby.HandleServerCommand("SAIDBATTLE " + name + " glhf " + std::to_string(i));
    }
    lobby.HandleServerCommand("CLIENTBATTLESTATUS host 4195330 255");
    lobby.HandleServerCommand("CLIENTBATTLESTATUS bench 4195334 0");
    lobby.HandleServerCommand(
        "SETSCRIPTTAGS game/startpostype=2\tgame/modoptions/maxunits=500\tgame/mapoptions/windspeed=5\t"
        "game/mapoptions/gravity=130\tgame/modoptions/metal=1.5");
    lobby.activeTab = kTabRoom;
    for (int i = 0; i < 3000 && (view.mapViewerKey.empty() || view.mapViewer.TextureUploadPending()); ++i) {
        Frame();
        usleep(2000);
    }
    if (view.mapViewerKey.empty()) *error = "the preview never showed: " + view.mapViewerStatus;
    return !view.mapViewerKey.empty();
}

// Argument 1: the preview shown; 0: the same page with the preview held
// back (the map's preparation marked failed, so nothing is loaded again).
void BM_RoomPage(benchmark::State& state) {
    if (!Ready(state)) return;
    std::string error;
    if (!InRoomWithPreview(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SpringLobbyView& view = *Lobby()->view;
    const std::string key = view.mapViewerKey;
    const bool shown = state.range(0) == 1;
    view.mapViewerKey = shown ? key : key + " (held back)";
    view.mapViewerFailedKey = shown ? std::string() : key;
    Measured m;
    for (auto _ : state) m = MeasureFrames(kFrames);
    view.mapViewerKey = key;
    view.mapViewerFailedKey.clear();
    Report(state, m);
    state.SetLabel(shown ? "with preview" : "without preview");
}
BENCHMARK(BM_RoomPage)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Sync page of the room's battle.
void BM_SyncPage(benchmark::State& state) { RunPage(state, kTabSync); }
BENCHMARK(BM_SyncPage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Downloads page with a map mirror's index of 10,000 maps.
void BM_DownloadsPage(benchmark::State& state) {
    if (!Ready(state)) return;
    SpringLobbyWindow& lobby = *Lobby();
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i)
        names.push_back((i % 2 ? "Comet_Ridge_" : "Delta_Plains_") + std::to_string(i) + (i % 3 ? ".sd7" : ".sdz"));
    lobby.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(names, "https://maps.example.org/files"));
    RunPage(state, kTabDownloads);
}
BENCHMARK(BM_DownloadsPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SettingsPage(benchmark::State& state) { RunPage(state, kTabSettings); }
BENCHMARK(BM_SettingsPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
