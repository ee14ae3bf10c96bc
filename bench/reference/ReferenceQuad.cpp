// The reference that the frame benchmarks measure the lobby against: one
// opaque untextured quad over the window per frame, drawn with the
// program's own renderer set-up and nothing of the lobby: the window and
// OpenGL context that CoreSDL makes (the lobby's size, the same context
// request and attributes), the renderer's GLSL program, vertex stream and
// blend state (Rend), the frame's clear and the swap.
//
//   reference_quad [frames] [rate]
//   reference_quad serve
//
// frames: the frames measured after a warm-up of 30 (0: until the window is
// asked to close or SIGTERM); rate: frames a second, paced as the program
// paces its loop (0 or none: as fast as they come). Prints
// "reference cpu_ms_per_frame=<process CPU, all threads, per frame>
// wall_ms_per_frame=<...>" and exits 0; 1 when no window, context or
// renderer could be made.
//
// serve: after the warm-up, reads a number n a line from standard input,
// draws n frames and answers "reference cpu_ms=<process CPU of the n
// frames, all threads>" on a line of its own, until 0 or the end of its
// input: a benchmark asks for frames between its own, so that both are
// measured under the same load of the machine.
//
// The quad is drawn outside the renderer's own frame (DrawFrame), which
// would take an opaque box over the whole window as the frame's clear: here
// it is drawn as a quad, every pixel filled by the program.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CoreSDL.h"
#include "app/FramePacer.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "render/Rend.h"

namespace {

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    const bool serve = argc > 1 && std::string(argv[1]) == "serve";
    const long frames = argc > 1 && !serve ? std::max(0L, std::atol(argv[1])) : 120;
    const float rate = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 0.0f;
    SetWindowSize(1600, 900);
    CoreSDL sdl;
    if (!sdl.Init(false)) return 1;
    SDL_SetWindowTitle(sdl.window, "reference_quad");
    Rend rend;
    rend.Resize(sdl.width, sdl.height);
    rend.SetBlend(true);
    if (!rend.InitModernRenderer()) return 1;

    // A mid grey: nothing a rasteriser could take for a clear.
    const GLColor grey(0.35f, 0.4f, 0.45f, 1.0f);
    bool quit = false;
    auto frame = [&] {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) quit = true;
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rend.DrawQuad(&grey, -1.0f, 1.0f, 1.0f, -1.0f);
        rend.EndFrame();
        SDL_GL_SwapWindow(sdl.window);
    };
    FramePacer pacer(SteadyFrameClock::Instance());
    pacer.Start();
    auto paced = [&] {
        const std::int64_t period = rate > 0 ? pacer.Advance(rate) : 0;
        frame();
        if (rate > 0) pacer.Pace(period, nullptr);
    };
    for (int i = 0; i < 30 && !quit; ++i) paced();
    glFinish();
    if (serve) {
        std::fflush(stdout);
        long n = 0;
        while (!quit && std::scanf("%ld", &n) == 1 && n > 0) {
            const double before = ProcessCpuSeconds();
            for (long i = 0; i < n; ++i) frame();
            glFinish();
            std::printf("reference cpu_ms=%.4f\n", (ProcessCpuSeconds() - before) * 1000);
            std::fflush(stdout);
        }
        rend.Destroy();
        sdl.Destroy();
        return 0;
    }
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    long drawn = 0;
    while (!quit && (frames == 0 || drawn < frames)) {
        paced();
        ++drawn;
    }
    glFinish();
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double n = static_cast<double>(std::max(drawn, 1L));
    std::printf("reference cpu_ms_per_frame=%.4f wall_ms_per_frame=%.4f\n", cpu * 1000 / n, wall * 1000 / n);
    rend.Destroy();
    sdl.Destroy();
    return 0;
}
