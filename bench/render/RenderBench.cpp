// The renderer's cost, on a real OpenGL context (Xvfb, or SDL's offscreen
// driver when there is no display):
//   - process CPU (every thread: Mesa's software rasteriser draws on its own
//     threads) of one frame of quads and text, at two sizes;
//   - process CPU of the program's idle lobby frame: the core started as the
//     program starts it, one frame of its loop;
//   - wall time from starting the program to its frame loop.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppBase.h"
#include "bench/support/ProgramCore.h"
#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/Folders.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"

namespace {

std::string TempRoot() { return benchsupport::TempRoot("quenmar-render-bench"); }

using benchsupport::LobbyWithoutMirror;
using benchsupport::ProgramCore;

ProgramCore& Program() {
    static ProgramCore program("quenmar-render-bench");
    return program;
}

// quads filled quads and lines text lines of 28 characters in one pass.
void FrameOfQuadsAndText(benchmark::State& state, int quads, int lines) {
    ProgramCore& p = Program();
    if (!p.ok) {
        state.SkipWithError("no program core with the renderer");
        return;
    }
    Rend& rend = *p.core->rend;
    TTF& ttf = *rend.ttf;
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "[%04d] Battle room %d players", i, i % 16);
        texts.emplace_back(line);
    }
    const GLColor quadColour(0.2f, 0.4f, 0.8f, 0.9f), textColour(0.95f, 0.95f, 1.0f, 1.0f);
    const int perRow = quads <= 500 ? 25 : 100;
    const float rowStep = 2.0f / static_cast<float>((quads + perRow - 1) / perRow);
    const int columns = 5;
    const float lineStep = 1.96f / static_cast<float>((lines + columns - 1) / columns);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        rend.Begin();
        for (int i = 0; i < quads; ++i) {
            const float x = -1.0f + 2.0f / static_cast<float>(perRow) * static_cast<float>(i % perRow);
            const float y = -1.0f + rowStep * static_cast<float>(i / perRow);
            rend.DrawQuad(&quadColour, x, y, x + 1.5f / static_cast<float>(perRow), y + rowStep * 0.75f);
        }
        for (int i = 0; i < lines; ++i) {
            const float x = -1.0f + 0.4f * static_cast<float>(i % columns);
            const float y = 0.98f - lineStep * static_cast<float>(i / columns);
            ttf.DrawText(texts[static_cast<std::size_t>(i)].c_str(), 20, &textColour, x, y);
        }
        rend.End();
        glFinish();
    }
    state.counters["quads"] = quads;
    state.counters["lines"] = lines;
}

void BM_FrameOf500QuadsAnd200Lines(benchmark::State& state) { FrameOfQuadsAndText(state, 500, 200); }
BENCHMARK(BM_FrameOf500QuadsAnd200Lines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);

void BM_FrameOfQuadsAndText(benchmark::State& state) { FrameOfQuadsAndText(state, 5000, 2000); }
BENCHMARK(BM_FrameOfQuadsAndText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One frame of the program's loop with nothing happening: the update, the
// window pass over the lobby window, the overlays and the swap.
void BM_IdleLobbyFrame(benchmark::State& state) {
    ProgramCore& p = Program();
    if (!p.ok) {
        state.SkipWithError("no program core with the renderer");
        return;
    }
    Core& core = *p.core;
    for (auto _ : state) {
        core.app->Update(0.0);
        core.velloc->Update();
        core.coreSDL->PollEvents();
        core.velloc->ExpireNotifications();
        core.rend->DrawFrame();
        glFinish();
    }
}
BENCHMARK(BM_IdleLobbyFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);

// Wall time from starting the program (QuenmarLinux, built beside the
// benchmark) to its "Core.MainLoop()" line in the info log; the program is
// then ended with SIGTERM. "loop_s" is the line's own time stamp (seconds
// since the core was made).
void BM_StartToMainLoop(benchmark::State& state) {
    const std::string program = (std::filesystem::path(QUENMAR_BINARY_DIR) / "bin" / "QuenmarLinux").string();
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("QuenmarLinux is not built");
        return;
    }
    LobbyWithoutMirror();
    const std::string root = TempRoot() + "/start";
    const std::string infoLog = root + "/infolog.txt";
    std::filesystem::create_directories(root);
    double stamp = 0;
    for (auto _ : state) {
        std::filesystem::remove(infoLog);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid < 0) {
            state.SkipWithError("fork failed");
            return;
        }
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
            const std::string arg = "--info-log=" + infoLog;
            execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool seen = false;
        std::string line;
        const auto deadline = start + std::chrono::seconds(120);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(infoLog);
            while (std::getline(in, line))
                if (line.find("] Core.MainLoop()") != std::string::npos) {
                    seen = true;
                    break;
                }
            if (!seen) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!seen) {
            state.SkipWithError("the program did not reach its frame loop");
            return;
        }
        state.SetIterationTime(elapsed);
        stamp += std::strtod(line.c_str() + 1, nullptr);
    }
    state.counters["loop_s"] = benchmark::Counter(stamp, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToMainLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
