// A test-only program: titled, framed, resizable inner windows drawn with the
// real renderer in a real SDL window and driven by the real pointer road,
// with the snap preview and the notifications drawn over them.
//   SnapDemo INFOLOG SECONDS windows [LAYOUT]
//       window 2 (and window 3 below it); LAYOUT, a window-state file, is
//       loaded after they are made. Logs "SnapDemo state ..." with window
//       2's rectangle in pixels, its maximised flag, the cursor kind and the
//       snap preview whenever one of them changes.
//   SnapDemo INFOLOG SECONDS notify
//       no windows; queues five notifications (kinds 2, 0, 1, 2, 3).
// Logs "SnapDemo ready" once the first frame is on screen.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Core.h"
#include "render/Velloc.h"
#include "tests/render/wm/DemoHost.h"
#include "widgets/GLWindow.h"

namespace {

int Px(double x, int W) { return static_cast<int>(std::lround((x + 1) / 2 * W)); }
int Py(double y, int H) { return static_cast<int>(std::lround((1 - y) / 2 * H)); }

std::string State(const Velloc& wm, const GLWindow* w, int W, int H) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "SnapDemo state window=%d,%d,%d,%d maximized=%d cursor=%d preview=%d\n",
                  Px(w->x1, W), Py(w->y1, H), Px(w->x2, W), Py(w->y2, H), w->Maximized ? 1 : 0, wm.CursorKind,
                  wm.SnapPreview.shown ? 1 : 0);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: SnapDemo INFOLOG SECONDS windows|notify [LAYOUT]\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const bool notify = std::strcmp(argv[3], "notify") == 0;
    DemoHost host("SnapDemo", argv[1]);
    if (!host.ok()) return 1;
    Velloc& wm = host.wm();
    GLWindow* w = nullptr;
    if (notify) {
        wm.ShowNotification(2, "Pushed out", "the oldest of five", 60000);
        wm.ShowNotification(0, "Information", "kind 0", 60000);
        wm.ShowNotification(1, "Success", "kind 1", 60000);
        wm.ShowNotification(2, "Warning", "kind 2", 60000);
        wm.ShowNotification(3, "Error", "kind 3", 60000);
    } else {
        host.AddWindow(3, 0.3, -0.2, 0.9, -0.7, "Window three");
        w = host.AddWindow(2, -0.6, 0.7, 0.2, -0.3, "Window two");
        w->MinWidth = 200;
        w->MinHeight = 120;
        if (argc > 4 && !wm.LoadWindowState(argv[4])) host.core().Log("SnapDemo layout not loaded\n");
    }

    std::string last;
    host.Run(seconds, [&](int W, int H) {
        if (!w) return;
        const std::string now = State(wm, w, W, H);
        if (now != last) {
            host.core().Log("%s", now.c_str());
            last = now;
        }
    });
    return 0;
}
