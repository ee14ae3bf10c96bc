// Dropping a window dragged by its title bar: the snap preview while it
// moves and the rectangle it lands in (no display needed).
#include <gtest/gtest.h>

#include "render/Velloc.h"
#include "tests/render/wm/WmDesk.h"
#include "widgets/GLWindow.h"

namespace {

const double L = 16.0 / 1600 - 1, R = 1 - 16.0 / 1600, T = 1 - 16.0 / 900, B = 2 * 77.0 / 900 - 1;
const double Mx = (L + R) / 2, My = (T + B) / 2;
const double kPx = 2.0 / 1600, kPy = 2.0 / 900;

struct Rect {
    double x1, y1, x2, y2;
};

void ExpectRect(const GLWindow* w, Rect r, double tol) {
    EXPECT_NEAR(w->x1, r.x1, tol);
    EXPECT_NEAR(w->y1, r.y1, tol);
    EXPECT_NEAR(w->x2, r.x2, tol);
    EXPECT_NEAR(w->y2, r.y2, tol);
}

TEST(SnapDrag, DropTargets) {
    struct Case {
        const char* name;
        double dx, dy;  // how far the window is dragged, normalised
        bool preview;
        bool maximized;
        Rect want;
        double tol;
    };
    // The window starts at (-0.5, 0.5)-(0.5, -0.5); the pointer grabs its
    // title bar. Targets that keep the dragged position are checked to the
    // pointer's pixel.
    const Case cases[] = {
        {"top-left quarter, not the left half", L + 0.5 + 5 * kPx, T - 0.5 - 5 * kPy, true, false, {L, T, Mx, My},
         1e-12},
        {"top only maximises", 0.1, T - 0.5, true, true, {L, T, R, B}, 1e-12},
        {"bottom only keeps size and x range", 0.1, B + 0.5 + 4 * kPy, true, false, {-0.4, B + 1.0, 0.6, B}, 1.5 * kPy},
        {"right half", R - 0.5 - 3 * kPx, 0.05, true, false, {Mx, T, R, B}, 1e-12},
        {"nowhere near an edge", 0.1, -0.1, false, false, {-0.4, 0.4, 0.6, -0.6}, 1.5 * kPy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmDesk d;
        GLWindow* w = d.AddWindow(2, -0.5, 0.5, 0.5, -0.5);
        const double gx = -0.2, gy = 0.5 - 0.03;
        d.MoveToNdc(gx, gy);
        d.Press(SDL_BUTTON_LEFT);
        ASSERT_EQ(d.wm().Mode, 1);
        // Pixel rounding of the pointer is undone by moving relative to
        // where the press really landed.
        const double px = d.mouse().normX, py = d.mouse().normY;
        d.MoveToNdc(px + c.dx, py + c.dy);
        EXPECT_TRUE(w->Dragged);
        EXPECT_DOUBLE_EQ(w->x1, -0.5);  // the stored rectangle waits for the drop
        EXPECT_EQ(d.wm().SnapPreview.shown, c.preview);
        d.Release(SDL_BUTTON_LEFT);
        EXPECT_EQ(d.wm().Mode, 0);
        EXPECT_FALSE(d.wm().SnapPreview.shown);
        EXPECT_FALSE(w->Dragged);
        EXPECT_EQ(w->Maximized, c.maximized);
        ExpectRect(w, c.want, c.tol);
    }
}

TEST(SnapDrag, UnmaximisingAfterATopSnapReturnsToTheRectangleBeforeTheDrag) {
    WmDesk d;
    GLWindow* w = d.AddWindow(2, -0.5, 0.5, 0.5, -0.5);
    d.MoveToNdc(-0.2, 0.47);
    d.Press(SDL_BUTTON_LEFT);
    d.MoveToNdc(-0.1, 0.47 + (T - 0.5));
    d.Release(SDL_BUTTON_LEFT);
    ASSERT_TRUE(w->Maximized);
    w->Maximize(false);
    ExpectRect(w, {-0.5, 0.5, 0.5, -0.5}, 1e-12);
}

TEST(SnapDrag, ReleasingOutsideEveryWindowCompletesTheMove) {
    WmDesk d;
    GLWindow* w = d.AddWindow(2, -0.3, 0.3, 0.3, -0.3);
    d.MoveToNdc(-0.1, 0.27);
    d.Press(SDL_BUTTON_LEFT);
    const double px = d.mouse().normX, py = d.mouse().normY;
    d.MoveToNdc(px + 0.5, py - 0.5);  // the pointer leaves the window far behind
    d.MoveToNdc(px + 0.6, py - 0.2);
    d.Release(SDL_BUTTON_LEFT);
    ExpectRect(w, {0.3, 0.1, 0.9, -0.5}, 1.5 * kPy);
    EXPECT_FALSE(w->Maximized);
}

// Windows near the work area's edges, clicked on the title bar without
// moving: a click is not a drop and never snaps.
TEST(SnapDrag, AClickWithoutMovementNeverSnaps) {
    const Rect rects[] = {
        {L + 5 * kPx, 0.5, L + 1.0, -0.5},        // left edge within the snap distance
        {-0.5, T - 5 * kPy, 0.5, -0.5},           // top edge: would maximise
        {L + 3 * kPx, T - 3 * kPy, 0.2, -0.2},    // both: would take the top-left quarter
    };
    for (const Rect& r : rects) {
        WmDesk d;
        GLWindow* w = d.AddWindow(2, r.x1, r.y1, r.x2, r.y2);
        d.MoveToNdc((r.x1 + r.x2) / 2, r.y1 - 0.03);
        d.Press(SDL_BUTTON_LEFT);
        ASSERT_EQ(d.wm().Mode, 1);
        EXPECT_FALSE(d.wm().SnapPreview.shown);  // nowhere to land yet
        d.Release(SDL_BUTTON_LEFT);
        EXPECT_EQ(d.wm().Mode, 0);
        EXPECT_FALSE(w->Dragged || w->Maximized);
        ExpectRect(w, r, 0);
    }
}

// A double click on the title bar maximises the window, and the second
// press's release does not drop it anywhere: it stays maximised, over the
// whole work area, until the next double click restores it.
TEST(SnapDrag, DoubleClickOnTheTitleBarMaximisesAndTheWindowStaysMaximised) {
    WmDesk d;
    GLWindow* w = d.AddWindow(2, -0.5, 0.5, 0.5, -0.5);
    d.MoveToNdc(-0.2, 0.47);
    d.Click(SDL_BUTTON_LEFT);
    g_deskNow += 0.1;
    d.Press(SDL_BUTTON_LEFT);
    EXPECT_TRUE(w->Maximized);
    EXPECT_FALSE(w->Dragged);
    EXPECT_EQ(d.wm().Mode, 0);
    // A held button that wanders off does not move the maximised window.
    d.MoveToNdc(0.1, 0.2);
    d.MoveToNdc(-0.2, 0.47);
    EXPECT_FALSE(d.wm().SnapPreview.shown);
    d.Release(SDL_BUTTON_LEFT);
    EXPECT_TRUE(w->Maximized);
    EXPECT_FALSE(w->Dragged);
    ExpectRect(w, {L, T, R, B}, 1e-12);

    // A later click on the title bar leaves it as it is.
    g_deskNow += 1.0;
    d.Click(SDL_BUTTON_LEFT);
    EXPECT_TRUE(w->Maximized);
    ExpectRect(w, {L, T, R, B}, 1e-12);

    // Double click again: back to where it was.
    g_deskNow += 1.0;
    d.MoveToNdc(0.0, T - 0.03);
    d.Click(SDL_BUTTON_LEFT);
    g_deskNow += 0.1;
    d.Click(SDL_BUTTON_LEFT);
    EXPECT_FALSE(w->Maximized);
    ExpectRect(w, {-0.5, 0.5, 0.5, -0.5}, 1e-12);
}

}  // namespace
