// A real OpenGL context with the renderer and its font for benchmarks that
// draw: a 1600 x 900 window under Xvfb, or SDL's offscreen driver when there
// is no display. The runtime folders go to the temporary folder.
#pragma once

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "render/Rend.h"
#include "render/TTF.h"

struct GlBench {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    Core* core = nullptr;
    bool ok = false;

    // runtimeName: the runtime folder's name in the temporary folder;
    // withInput: the core also gets a platform layer of the window's size
    // and a pointer, as the lobby's drawing reads them.
    GlBench(const char* runtimeName, bool withInput) {
        const char* tmp = std::getenv("TMPDIR");
        setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/" + runtimeName).c_str(), 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow(runtimeName, 0, 0, 1600, 900, SDL_WINDOW_OPENGL);
        if (!window) return;
        context = SDL_GL_CreateContext(window);
        if (!context) return;
        core = new Core();
        g_Core = core;
        if (withInput) {
            core->coreSDL = new CoreSDL();
            core->coreSDL->width = 1600;
            core->coreSDL->height = 900;
            core->mouse = new Mouse();
        }
        core->rend = new Rend();
        core->rend->Init();
        core->rend->ttf->Shutdown();
        core->rend->ttf->fontFile = std::string(QUENMAR_SOURCE_DIR) + "/assets/JetBrainsMono-Medium.ttf";
        ok = core->rend->ttf->Init() && core->rend->IsModernRendererActive();
    }
    ~GlBench() {
        if (core) {
            if (core->rend) core->rend->Destroy();
            delete core;  // deletes the renderer, pointer and platform layer
            g_Core = nullptr;
        }
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    GlBench(const GlBench&) = delete;
    GlBench& operator=(const GlBench&) = delete;
};
