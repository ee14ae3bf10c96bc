// The window pass: which inner windows are drawn, in which order, and which
// are skipped as wholly covered by opaque windows above them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Core.h"
#include "render/Rend.h"
#include "render/Velloc.h"
#include "widgets/GLWindow.h"

namespace {

// Where RecordingWindow::Draw() writes. It is used unchecked, so it must point to a live vector
// before DrawWindows() runs; each case sets it to its own.
std::vector<std::string>* g_drawn = nullptr;

class RecordingWindow : public GLWindow {
public:
    explicit RecordingWindow(std::uint64_t id) : GLWindow(id) {}
    // Writes the window's id instead of drawing, which makes the order of calls comparable as
    // strings. The "+drag" suffix shows that a nonzero offset reached this window.
    void Draw(double dx, double dy) override {
        g_drawn->push_back(std::to_string(WindowID) + (dx != 0 || dy != 0 ? "+drag" : ""));
    }
};

struct Win {
    std::uint64_t id;
    double x1, y1, x2, y2;  // top-left, bottom-right in NDC
    // The cases fill these flags by position, so their order matters: "true, true, false, true"
    // means opaque, visible, not iconified, dragged.
    bool opaque = true;
    bool visible = true;
    bool iconified = false;
    bool dragged = false;
};

struct PassCase {
    const char* name;
    std::vector<Win> topFirst;  // the draw order, topmost first
    double dragX = 0, dragY = 0;
    // Only windows skipped for being covered. Iconified or invisible ones are in neither this list
    // nor the drawn one.
    std::vector<std::uint64_t> hidden;
    std::vector<std::string> drawn;  // bottom first
};

TEST(WindowPass, DrawsUncoveredWindowsBottomToTop) {
    // In the side-by-side case windows 1 and 2 meet at x = 0, and neither alone covers window 3
    // from -0.4 to 0.4, so covers must be joined. A drag of 0.6 moves window 2 to 0.4..0.8, past
    // the edge at 0.5, so it is drawn. A drag of -0.6 moves 0.6..0.9 to 0..0.3, under window 1.
    const std::vector<PassCase> cases = {
        {"a window wholly inside an opaque one above is hidden",
         {{1, -0.5, 0.5, 0.5, -0.5}, {2, -0.2, 0.2, 0.2, -0.2}}, 0, 0, {2}, {"1"}},
        {"partly outside it is drawn",
         {{1, -0.5, 0.5, 0.5, -0.5}, {2, 0.3, 0.2, 0.7, -0.2}}, 0, 0, {}, {"2", "1"}},
        {"two opaque windows side by side cover a third together",
         {{1, -0.5, 0.5, 0.0, -0.5}, {2, 0.0, 0.5, 0.5, -0.5}, {3, -0.4, 0.4, 0.4, -0.4}}, 0, 0, {3},
         {"2", "1"}},
        {"a transparent window covers nothing",
         {{1, -0.5, 0.5, 0.5, -0.5, false}, {2, -0.2, 0.2, 0.2, -0.2}}, 0, 0, {}, {"2", "1"}},
        {"an iconified or invisible window is neither drawn nor covers",
         {{1, -0.5, 0.5, 0.5, -0.5, true, true, true}, {2, -0.5, 0.5, 0.5, -0.5, true, false},
          {3, -0.2, 0.2, 0.2, -0.2}},
         0, 0, {}, {"3"}},
        {"the same rectangle is hidden",
         {{1, -0.5, 0.5, 0.5, -0.5}, {2, -0.5, 0.5, 0.5, -0.5}}, 0, 0, {2}, {"1"}},
        {"a shared edge is not a cover",
         {{1, -0.5, 0.5, 0.0, -0.5}, {2, 0.0, 0.5, 0.5, -0.5}}, 0, 0, {}, {"2", "1"}},
        {"a dragged window is tested and drawn at its drag offset",
         {{1, -0.5, 0.5, 0.5, -0.5}, {2, -0.2, 0.2, 0.2, -0.2, true, true, false, true}}, 0.6, 0, {},
         {"2+drag", "1"}},
        {"a window dragged under cover is hidden",
         {{1, -0.5, 0.5, 0.5, -0.5}, {2, 0.6, 0.2, 0.9, -0.2, true, true, false, true}}, -0.6, 0, {2},
         {"1"}},
    };
    Core core;
    g_Core = &core;
    // One renderer serves all cases, so each pass must start its hidden list afresh: the second
    // case expects none right after the first hid window 2.
    Rend rend;
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        Velloc* v = new Velloc();
        core.velloc = v;
        for (const Win& w : c.topFirst) {
            auto* win = new RecordingWindow(w.id);
            win->x1 = w.x1;
            win->y1 = w.y1;
            win->x2 = w.x2;
            win->y2 = w.y2;
            win->Opaque = w.opaque;
            win->Visible = w.visible;
            win->Iconified = w.iconified;
            win->Dragged = w.dragged;
            v->Windows[w.id] = win;
            v->DrawOrder.push_back(w.id);
        }
        // The offset is set for the whole manager but applies to dragged windows only; window 1 is
        // still recorded as a plain "1".
        v->DragOffset.x = c.dragX;
        v->DragOffset.y = c.dragY;
        std::vector<std::string> drawn;
        g_drawn = &drawn;
        rend.DrawWindows();
        EXPECT_EQ(rend.HiddenWindows(), c.hidden);
        EXPECT_EQ(drawn, c.drawn);
        // Detached first, so that the core never points to a manager being torn down.
        core.velloc = nullptr;
        v->Destroy();
        delete v;
    }
    // The core is a local of this test, and the global must not outlive it.
    g_Core = nullptr;
}

}  // namespace
