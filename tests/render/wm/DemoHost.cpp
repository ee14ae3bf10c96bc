/*
 * Builds the application's core objects around a real window, then runs a timed frame loop for
 * demo programs. The constructor settles runtime paths and configuration before it creates and
 * initialises the core, and the destructor tears the same objects down. Windows added in between
 * go into the window manager's DrawOrder, which the loop polls input for, draws and presents.
 * Callers check the result of initialisation before adding windows or running.
 */
#include "tests/render/wm/DemoHost.h"

#include <SDL.h>
#include <SDL2/SDL_opengl.h>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Keyboard.h"
#include "app/Mouse.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Timer.h"
#include "render/Rend.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

DemoHost::DemoHost(const char* name, const std::string& infoLog) : name_(name) {
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(QUENMAR_SOURCE_DIR, std::string(QUENMAR_SOURCE_DIR) + "/assets", infoLog + ".d");
    const std::string infoArg = "--info-log=" + infoLog;
    const char* args[] = {name, infoArg.c_str()};
    InitRuntimeConfig(2, args);
    SetWindowSize(1600, 900);  // also names the graphics preset "1600x900"

    core_ = new Core();
    g_Core = core_;
    core_->coreSDL = new CoreSDL();
    core_->mouse = new Mouse();
    core_->keyboard = new Keyboard();
    core_->rend = new Rend();
    core_->velloc = new Velloc();
    core_->frameTotalTimer = new Timer();
    // The && chain stops at the first failure, so the renderer is initialised only once SDL is up,
    // and the window manager only after both.
    ok_ = core_->coreSDL->Init() && core_->rend->Init() && core_->velloc->Init();
    Velloc& v = *core_->velloc;
    v.TopPanelOn = v.TopPanelMouse = false;
    v.StatusBandShown = v.StatusBandMouse = false;
}

DemoHost::~DemoHost() {
    // Destroy runs in the reverse of the Init order while all the objects still exist; only then
    // are they deleted.
    core_->velloc->Destroy();
    core_->rend->Destroy();
    core_->coreSDL->Destroy();
    delete core_->velloc;
    core_->velloc = nullptr;
    delete core_->rend;
    core_->rend = nullptr;
    delete core_->keyboard;
    core_->keyboard = nullptr;
    delete core_->mouse;
    core_->mouse = nullptr;
    delete core_->coreSDL;
    core_->coreSDL = nullptr;
    delete core_->frameTotalTimer;
    core_->frameTotalTimer = nullptr;
    delete core_;
    g_Core = nullptr;
}

Velloc& DemoHost::wm() { return *core_->velloc; }

GLWindow* DemoHost::AddWindow(std::uint64_t id, double x1, double y1, double x2, double y2, const char* caption) {
    GLWindow* w = wm().CreateWindow(id);
    w->x1 = x1;
    w->y1 = y1;
    w->x2 = x2;
    w->y2 = y2;
    w->Caption = caption;
    // The front of DrawOrder is the topmost window, so a window added later covers earlier ones:
    // adding 3 and then 2 leaves 2 on top.
    wm().DrawOrder.push_front(id);
    return w;
}

void DemoHost::Run(double seconds, const std::function<void(int, int)>& afterFrame) {
    Core& core = *core_;
    Velloc& v = wm();
    bool announced = false;
    const std::uint64_t start = SDL_GetTicks64();
    core.running = true;
    // Zero or negative seconds draw no frame at all.
    while (core.running && SDL_GetTicks64() - start < seconds * 1000) {
        const double frameStart = MonotonicSeconds();
        core.coreSDL->PollEvents();
        // Notifications expire only on idle frames; a held button, a drag or a nonzero Mode
        // postpones it.
        if (core.mouse->AnyButtonDown() || v.DragActive || v.Mode != 0) {
            v.MouseProcessing();
            v.WindowFrameMouseProcessing();
        } else {
            v.ExpireNotifications();
        }
        int W = 1, H = 1;
        WindowPixelSize(&W, &H);
        // A set drawFrame replaces the whole default frame, including the frameCounter increment
        // and the buffer swap.
        if (drawFrame) {
            drawFrame(W, H);
        } else {
            glViewport(0, 0, W, H);
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
            glClearStencil(0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            // Walks back to front so that the topmost window is painted last.
            for (auto it = v.DrawOrder.rbegin(); it != v.DrawOrder.rend(); ++it) {
                GLWindow* win = v.FindWindow(*it);
                if (!win || !win->Visible) continue;
                // A dragged window keeps its stored rectangle until the drop, so the drag offset
                // is added only for drawing.
                win->Draw(win->Dragged ? v.DragOffset.x : 0.0, win->Dragged ? v.DragOffset.y : 0.0);
            }
            v.DrawSnapPreview();
            v.DrawNotifications();
            ++core.rend->frameCounter;
            core.coreSDL->SwapWindow();
        }
        if (afterFrame) afterFrame(W, H);
        // Comes after afterFrame, so whatever the first callback logs precedes the ready line.
        if (!announced) {
            core.Log("%s ready\n", name_.c_str());
            announced = true;
        }
        SDL_Delay(15);
        // The elapsed time includes the 15 ms delay.
        core.frameTotalTimer->elapsed = MonotonicSeconds() - frameStart;
    }
}
