// A test-only program: one titled, framed inner window with a footer and a
// child widget, drawn with the real renderer in a real SDL window and driven
// by the real pointer road. It logs the pixel positions of what a test
// clicks on ("WmDemo layout ...") whenever they change, and "WmDemo ready"
// once the first frame is on screen.
//   WmDemo INFOLOG [SECONDS]
#include <SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "render/Rend.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

namespace {

int Px(double x, int W) { return static_cast<int>(std::lround((x + 1) / 2 * W)); }
int Py(double y, int H) { return static_cast<int>(std::lround((1 - y) / 2 * H)); }

std::string Layout(const GLWindow* w, const GLChildWindow* child, int W, int H) {
    char buf[512];
    double b[4][4] = {};
    bool has[4] = {};
    for (int i = 0; i < 4; ++i) has[i] = w->GetTitleButtonRect(i, &b[i][0], &b[i][1], &b[i][2], &b[i][3]);
    auto cx = [&](int i) { return has[i] ? Px((b[i][0] + b[i][2]) / 2, W) : -1; };
    auto cy = [&](int i) { return has[i] ? Py((b[i][1] + b[i][3]) / 2, H) : -1; };
    double c[4];
    w->GetChildRect(child, &c[0], &c[1], &c[2], &c[3]);
    std::snprintf(buf, sizeof buf,
                  "WmDemo layout visible=%d window=%d,%d,%d,%d child=%d,%d close=%d,%d windowed=%d,%d "
                  "maximize=%d,%d title=%d\n",
                  w->Visible ? 1 : 0, Px(w->x1, W), Py(w->y1, H), Px(w->x2, W), Py(w->y2, H),
                  Px((c[0] + c[2]) / 2, W), Py((c[1] + c[3]) / 2, H), cx(0), cy(0), cx(2), cy(2), cx(3), cy(3),
                  Py(w->y1 - w->FrameInsetY() - w->TitleBarHeight() / 2, H));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: WmDemo INFOLOG [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(QUENMAR_SOURCE_DIR, std::string(QUENMAR_SOURCE_DIR) + "/assets", std::string(argv[1]) + ".d");
    const std::string infoArg = std::string("--info-log=") + argv[1];
    const char* args[] = {"WmDemo", infoArg.c_str()};
    InitRuntimeConfig(2, args);
    SetWindowSize(1600, 900);

    auto* core = new Core();
    g_Core = core;
    core->coreSDL = new CoreSDL();
    core->mouse = new Mouse();
    core->rend = new Rend();
    core->velloc = new Velloc();
    int status = 1;
    if (core->coreSDL->Init() && core->rend->Init() && core->velloc->Init()) {
        Velloc& wm = *core->velloc;
        // As the application sets the window manager up: no panel, no band.
        wm.TopPanelOn = wm.TopPanelMouse = false;
        wm.StatusBandShown = wm.StatusBandMouse = false;
        GLWindow* w = wm.CreateWindow(2);
        w->x1 = -0.6;
        w->y1 = 0.7;
        w->x2 = 0.6;
        w->y2 = -0.5;
        w->Caption = "Quenmar window demo";
        w->FooterShown = true;
        w->SetTitle("left | mid | right");
        wm.DrawOrder.push_front(2);
        GLChildWindow* child = w->CreateChild<GLChildWindow>(1);
        child->sx1 = child->sy1 = 0.25;
        child->sx2 = child->sy2 = 0.75;
        child->SetBackgroundColor(GLColor(0, 0, 1, 1));

        std::string lastLayout;
        bool announced = false;
        const std::uint64_t start = SDL_GetTicks64();
        core->running = true;
        while (core->running && SDL_GetTicks64() - start < seconds * 1000) {
            core->coreSDL->PollEvents();
            if (core->mouse->AnyButtonDown() || wm.DragActive || wm.Mode != 0) {
                wm.MouseProcessing();
                wm.WindowFrameMouseProcessing();
            }
            int W = 1, H = 1;
            WindowPixelSize(&W, &H);
            glViewport(0, 0, W, H);
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
            glClearStencil(0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            for (auto it = wm.DrawOrder.rbegin(); it != wm.DrawOrder.rend(); ++it) {
                GLWindow* win = wm.FindWindow(*it);
                if (!win || !win->Visible) continue;
                win->Draw(win->Dragged ? wm.DragOffset.x : 0.0, win->Dragged ? wm.DragOffset.y : 0.0);
            }
            ++core->rend->frameCounter;
            core->coreSDL->SwapWindow();
            const std::string layout = Layout(w, child, W, H);
            if (layout != lastLayout) {
                core->Log("%s", layout.c_str());
                lastLayout = layout;
            }
            if (!announced) {
                core->Log("WmDemo ready\n");
                announced = true;
            }
            SDL_Delay(15);
        }
        status = 0;
    }
    core->velloc->Destroy();
    core->rend->Destroy();
    core->coreSDL->Destroy();
    delete core->velloc;
    core->velloc = nullptr;
    delete core->rend;
    core->rend = nullptr;
    delete core->mouse;
    core->mouse = nullptr;
    delete core->coreSDL;
    core->coreSDL = nullptr;
    delete core;
    g_Core = nullptr;
    return status;
}
