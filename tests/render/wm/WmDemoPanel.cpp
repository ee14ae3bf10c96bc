// A test-only program for the window manager's global status panel and the
// renderer's glyph-grid widget, drawn with the real renderer in a real SDL
// window and driven by the real pointer road.
//   WmDemoPanel INFOLOG SECONDS panel
//       two titled windows (1 and 2, 2 focused) under the status panel,
//       which is switched on and takes the mouse; each frame is the
//       renderer's own (Rend::DrawFrame). Logs, whenever they change:
//       "WmDemoPanel layout begin", one "WmDemoPanel rect NAME X1 Y1 X2 Y2"
//       per present block, task button ("task:ID") and menu item (its
//       action id), in panel pixels (y up from the bottom), then
//       "WmDemoPanel layout end"; and "WmDemoPanel state ..." with the menu,
//       the rows, each window's flags (visible, active, focused) and
//       rectangle in screen pixels, the front window, the core count, the
//       help window's scroll rows and wrapped columns and the newest
//       notification. Logs "WmDemoPanel statefile PATH" at start.
//   WmDemoPanel INFOLOG SECONDS quadrix
//       the glyph-grid widget with the runtime projects folder's listing
//       (logged as "WmDemoPanel projects PATH"), scrolled to the end of its
//       first line, drawn flat from the top-left corner.
// Logs "WmDemoPanel ready" once the first frame is on screen.
#include <SDL2/SDL_opengl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "app/util/RuntimeConfig.h"
#include "render/QuadrixText.h"
#include "render/Rend.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "tests/render/wm/DemoHost.h"
#include "widgets/GLSplitter.h"
#include "widgets/GLTextArea.h"
#include "widgets/GLWindow.h"

namespace {

int Px(double x, int W) { return static_cast<int>(std::lround((x + 1) / 2 * W)); }
int Py(double y, int H) { return static_cast<int>(std::lround((1 - y) / 2 * H)); }

std::string Rect(const std::string& name, const PxRect& r) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "WmDemoPanel rect %s %.2f %.2f %.2f %.2f\n", name.c_str(), r.x1, r.y1, r.x2, r.y2);
    return buf;
}

std::string Layout(const Velloc& wm) {
    const PanelLayout L = wm.BuildPanelLayout(wm.PanelMenuOpen);
    std::string out = "WmDemoPanel layout begin\n";
    const std::pair<const char*, const PxRect*> blocks[] = {{"panel", &L.panel}, {"start", &L.start},
                                                            {"memory", &L.memory}, {"fps", &L.fps},
                                                            {"cpu", &L.cpu},     {"clock", &L.clock},
                                                            {"menu", &L.menu}};
    for (const auto& [name, r] : blocks)
        if (r->HasArea()) out += Rect(name, *r);
    for (const auto* list : {&L.firstRowTasks, &L.otherRowTasks})
        for (const PanelTaskButton& b : *list) out += Rect("task:" + std::to_string(b.windowId), b.rect);
    for (const PanelMenuItem& i : L.menuItems)
        if (!i.separator) out += Rect(i.actionId, i.rect);
    return out + "WmDemoPanel layout end\n";
}

std::string State(const Velloc& wm, int W, int H) {
    std::string out = "WmDemoPanel state menu=" + std::to_string(wm.PanelMenuOpen ? 1 : 0) +
                      " rows=" + std::to_string(wm.TopPanelRows);
    for (const auto& [id, w] : wm.Windows) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " w%llu=%d%d%d:%d,%d,%d,%d", static_cast<unsigned long long>(id),
                      w->Visible ? 1 : 0, w->Active ? 1 : 0, w->Focused ? 1 : 0, Px(w->x1, W), Py(w->y1, H),
                      Px(w->x2, W), Py(w->y2, H));
        out += buf;
    }
    out += " front=" + (wm.DrawOrder.empty() ? std::string("-") : std::to_string(wm.DrawOrder.front()));
    out += " cores=" + std::to_string(wm.CpuCount());
    // The help window's first rows shown: key column / description column.
    if (const GLWindow* help = wm.FindWindow(9001)) {
        const auto* splitter = dynamic_cast<const GLSplitter*>(help->FindChild(0));
        const auto* keys = splitter ? dynamic_cast<const GLTextArea*>(splitter->First) : nullptr;
        const auto* descriptions = splitter ? dynamic_cast<const GLTextArea*>(splitter->Second) : nullptr;
        if (keys && descriptions) {
            out += " help=" + std::to_string(keys->ScrollRow) + "/" + std::to_string(descriptions->ScrollRow);
            // Columns whose lines wrap into more display rows than lines.
            int wrapped = 0;
            for (const GLTextArea* pane : {keys, descriptions})
                wrapped += pane->DisplayRowCount(pane->FontSizePx()) != pane->LineCount() ? 1 : 0;
            out += " wrapped=" + std::to_string(wrapped);
        }
    }
    if (!wm.Notifications.empty())
        out += " notice=" + wm.Notifications.back().Title + "/" + wm.Notifications.back().Text;
    return out + "\n";
}

void DrawQuadrix(Rend& rend, int W, int H) {
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The widget draws in window pixels with the origin at the bottom left.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    rend.quadrix->Draw2D();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: WmDemoPanel INFOLOG SECONDS panel|quadrix\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const bool quadrix = std::strcmp(argv[3], "quadrix") == 0;
    DemoHost host("WmDemoPanel", argv[1]);
    if (!host.ok()) return 1;
    Core& core = host.core();
    Velloc& wm = host.wm();
    Rend& rend = *core.rend;
    if (quadrix) {
        core.Log("WmDemoPanel projects %s\n", RuntimeConfig::ProjectsDir().c_str());
        rend.quadrix->ShowCaret = false;
        rend.quadrix->Grid.cellsX = 16;
        rend.quadrix->MoveCaret(1e6, 0);  // the end of the first line
        host.drawFrame = [&](int W, int H) {
            DrawQuadrix(rend, W, H);
            core.coreSDL->SwapWindow();
        };
        host.Run(seconds, nullptr);
        return 0;
    }
    wm.TopPanelOn = wm.TopPanelMouse = true;
    core.Log("WmDemoPanel statefile %s\n", RuntimeConfig::WindowStateFile().c_str());
    // Their titles name their task buttons.
    host.AddWindow(1, -0.9, 0.6, -0.1, -0.6, "Lobby window")->SetTitle("Lobby window");
    host.AddWindow(2, 0.1, 0.5, 0.8, -0.7, "Second window")->SetTitle("Second window");
    wm.ActivateWindow(2, true, true, false);
    host.drawFrame = [&](int, int) { rend.DrawFrame(); };
    std::string lastLayout, lastState;
    host.Run(seconds, [&](int W, int H) {
        const std::string layout = Layout(wm), state = State(wm, W, H);
        if (layout != lastLayout) core.Log("%s", (lastLayout = layout).c_str());
        if (state != lastState) core.Log("%s", (lastState = state).c_str());
    });
    return 0;
}
