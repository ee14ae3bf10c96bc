// CPU time of one frame of the renderer: 5,000 filled quads and 2,000 text
// strings, on a real OpenGL context (Xvfb, or SDL's offscreen driver when
// there is no display).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/util/GLColor.h"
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
        setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/quenmar-render-bench").c_str(), 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("render bench", 0, 0, 1600, 900, SDL_WINDOW_OPENGL);
        if (!window) return;
        context = SDL_GL_CreateContext(window);
        if (!context) return;
        core = new Core();
        g_Core = core;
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

void BM_FrameOfQuadsAndText(benchmark::State& state) {
    GlSetup& gl = Setup();
    if (!gl.ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Rend& rend = *gl.core->rend;
    TTF& ttf = *rend.ttf;
    const int quads = 5000, strings = 2000;
    std::vector<std::string> texts;
    texts.reserve(strings);
    for (int i = 0; i < strings; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "[%04d] Battle room %d players", i, i % 16);
        texts.emplace_back(line);
    }
    const GLColor quadColour(0.2f, 0.4f, 0.8f, 0.9f), textColour(0.95f, 0.95f, 1.0f, 1.0f);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        rend.Begin();
        for (int i = 0; i < quads; ++i) {
            const float x = -1.0f + 0.02f * static_cast<float>(i % 100);
            const float y = -1.0f + 0.04f * static_cast<float>(i / 100);
            rend.DrawQuad(&quadColour, x, y, x + 0.015f, y + 0.03f);
        }
        for (int i = 0; i < strings; ++i) {
            const float x = -1.0f + 0.4f * static_cast<float>(i % 5);
            const float y = 0.98f - 0.005f * static_cast<float>(i / 5);
            ttf.DrawText(texts[static_cast<std::size_t>(i)].c_str(), 20, &textColour, x, y);
        }
        rend.End();
        glFinish();
    }
    state.counters["quads"] = quads;
    state.counters["strings"] = strings;
}
BENCHMARK(BM_FrameOfQuadsAndText)->Unit(benchmark::kMillisecond);

}  // namespace
