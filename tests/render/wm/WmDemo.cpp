// A test-only program: one titled, framed inner window with a footer and a
// child widget, drawn with the real renderer in a real SDL window and driven
// by the real pointer road. It logs the pixel positions of what a test
// clicks on ("WmDemo layout ...") whenever they change, and "WmDemo ready"
// once the first frame is on screen.
//   WmDemo INFOLOG [SECONDS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "render/Velloc.h"
#include "tests/render/wm/DemoHost.h"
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
    DemoHost host("WmDemo", argv[1]);
    if (!host.ok()) return 1;
    Velloc& wm = host.wm();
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
    host.Run(seconds, [&](int W, int H) {
        const std::string layout = Layout(w, child, W, H);
        if (layout != lastLayout) {
            host.core().Log("%s", layout.c_str());
            lastLayout = layout;
        }
    });
    return 0;
}
