// The frame pass of the window manager: edge hit tests, move start on a
// title bar or move handle, and carrying moves and resizes forward.
#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "render/WindowSnap.h"
#include "widgets/GLWindow.h"

namespace {

bool Takes(const GLWindow* w) {
    return w && w->Resizable && w->Active && w->Visible && !w->Iconified && !w->Maximized;
}

// The edge rule of one window: its edge flags at (mx, my), 0 for none.
int EdgeFlags(const GLWindow* w, int W, int H, double mx, double my) {
    // The margin is in pixels, while the pointer and the rectangle use normalised units in which
    // the screen area spans 2. A margin of 6 at a width of 1200 gives ex = 0.01. The max with 1
    // keeps the division away from zero.
    const double m = w->ResizeMarginPx();
    const double ex = 2 * m / std::max(W, 1), ey = 2 * m / std::max(H, 1);
    const bool nl = std::fabs(mx - w->x1) <= ex, nr = std::fabs(mx - w->x2) <= ex;
    const bool nt = std::fabs(my - w->y1) <= ey, nb = std::fabs(my - w->y2) <= ey;
    // Flags are 1 left, 2 right, 4 top and 8 bottom, so 5 is the top left corner. Corners come
    // first because a pointer there is also near a single side. The top left corner gives way to
    // the move handle.
    if (nl && nt) return IsOverMoveHandle(w, W, H, mx, my) ? 0 : 5;
    if (nl && nb) return 9;
    if (nr && nt) return 6;
    if (nr && nb) return 10;
    // y1 is the top and y2 the bottom, with y growing upwards. The spans reject a pointer that
    // lines up with an edge but lies beyond its ends.
    const bool spanY = w->y2 + ey <= my && my <= w->y1 - ey;
    const bool spanX = w->x1 + ex <= mx && mx <= w->x2 - ex;
    if (nl && spanY) return 1;
    if (nr && spanY) return 2;
    if (nt && spanX) return 4;
    if (nb && spanX) return 8;
    return 0;
}

// Tests the title bar strip, narrowed by half the frame inset on both sides. The last argument
// lowers the upper limit below y1, which leaves a band along the top out of the strip.
bool InTitleBarInner(const GLWindow* w, double mx, double my, double bottomInset) {
    const double ix = w->FrameInsetX();
    return w->x1 + ix / 2 <= mx && mx <= w->x2 - ix / 2 && w->y1 - w->TitleBarHeight() <= my &&
           my <= w->y1 - bottomInset;
}

}  // namespace

// Corners are tested before sides, since a corner value also has its side bits set: 5 gives 1,
// while 1 alone gives 5. No bits give 0, the value the frame pass sends to restore the arrow.
int ResizeCursorForEdges(int edges) {
    const bool l = edges & 1, r = edges & 2, t = edges & 4, b = edges & 8;
    if (l && t) return 1;
    if (r && t) return 2;
    if (l && b) return 3;
    if (r && b) return 4;
    if (l) return 5;
    if (r) return 6;
    if (t) return 7;
    if (b) return 8;
    return 0;
}

bool IsCornerEdge(int edges) { return (edges & 3) && (edges & 12); }

// Only a movable window without a title bar has a handle: the small area around its top left
// corner, sized by the same margin as in EdgeFlags, so that corner moves the window instead of
// resizing it.
bool IsOverMoveHandle(const GLWindow* w, int W, int H, double x, double y) {
    if (!w || !w->Movable || w->HasTitleBar || w->Iconified || w->Maximized) return false;
    const double m = w->ResizeMarginPx();
    const double ex = 2 * m / std::max(W, 1), ey = 2 * m / std::max(H, 1);
    const bool nearTop = std::fabs(y - w->y1) <= ey && w->x1 - ex <= x && x <= w->x2 + ex;
    const bool nearLeft = std::fabs(x - w->x1) <= ex && w->y2 - ey <= y && y <= w->y1 + ey;
    return nearTop && nearLeft;
}

bool Velloc::HitTestResizeEdges(std::uint64_t* id, int* edges) const {
    if (id) *id = 0;
    if (edges) *edges = 0;
    if (!g_Core || !g_Core->mouse) return false;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double mx = g_Core->mouse->normX, my = g_Core->mouse->normY;
    // The front of DrawOrder is the topmost window, so the first match wins. A window covered at
    // the pointer is passed over.
    for (std::uint64_t wid : DrawOrder) {
        const GLWindow* w = FindWindow(wid);
        if (!Takes(w) || IsPointerOverWindowAbove(wid)) continue;
        const int e = EdgeFlags(w, W, H, mx, my);
        if (e == 0) continue;
        if (id) *id = wid;
        if (edges) *edges = e;
        return true;
    }
    return false;
}

bool Velloc::StartMoveOnTitleBar(double mx, double my) {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    for (std::uint64_t id : std::list<std::uint64_t>(DrawOrder)) {
        GLWindow* w = FindWindow(id);
        if (!w || !w->Movable || !w->HasTitleBar || !w->Active || !w->Visible || w->Iconified || w->Maximized)
            continue;
        if (IsPointerOverWindowAbove(id)) continue;
        if (w->Resizable) {
            const double m = w->ResizeMarginPx();
            const double ex = 2 * m / W, ey = 2 * m / H;
            const bool inX = w->x1 - ex <= mx && mx <= w->x2 + ex, inY = w->y2 - ey <= my && my <= w->y1 + ey;
            // A press on the resize band of a resizable window is left alone here, because the
            // mouse step runs the edge test next and can start a resize from it.
            const bool onBand = (inY && (std::fabs(mx - w->x1) <= ex || std::fabs(mx - w->x2) <= ex)) ||
                                (inX && (std::fabs(my - w->y1) <= ey || std::fabs(my - w->y2) <= ey));
            if (onBand) continue;
        }
        if (!InTitleBarInner(w, mx, my, w->FrameInsetY() / 2)) continue;
        bool onButton = false;
        for (int i = 0; i < 4 && !onButton; ++i) {
            double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
            onButton = w->GetTitleButtonRect(i, &bx1, &by1, &bx2, &by2) && bx1 <= mx && mx <= bx2 && by2 <= my &&
                       my <= by1;
        }
        if (onButton) continue;
        // Mode 1 is a move. DragReleasePending stays set until the frame pass has handled the
        // release, and the press point is the origin from which that pass measures DragOffset.
        Mode = 1;
        TargetWindowId = id;
        ResizeEdges = 0;
        DragActive = true;
        DragReleasePending = true;
        if (g_Core && g_Core->mouse) {
            g_Core->mouse->pressX = mx;
            g_Core->mouse->pressY = my;
        }
        ActivateWindow(id, false, false, false);
        return true;
    }
    return false;
}

void Velloc::ApplyResizeStep(GLWindow* w, double mx, double my) {
    w->StartHighlight();
    const double mw = std::max(w->MinWidthNdc(), 0.002), mh = std::max(w->MinHeightNdc(), 0.002);
    // A flagged edge follows the pointer while the opposite edge stays put, and it stops at the
    // minimum size. With x2 = 0.5 and mw = 0.2, a pointer at 0.4 puts x1 at 0.3; at 0.6, past the
    // right edge, x1 keeps its value.
    if ((ResizeEdges & 1) && mx < w->x2) w->x1 = std::min(w->x2 - mw, mx);
    if ((ResizeEdges & 2) && w->x1 < mx) w->x2 = std::max(w->x1 + mw, mx);
    if ((ResizeEdges & 4) && w->y2 < my) w->y1 = std::max(w->y2 + mh, my);
    if ((ResizeEdges & 8) && my < w->y1) w->y2 = std::min(w->y1 - mh, my);
}

void Velloc::WindowFrameMouseProcessing() {
    ResizeCursorShown = false;
    ResizeCorner = false;
    ResizeNotCorner = false;
    Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    if (!mouse) return;
    const double mx = mouse->normX, my = mouse->normY;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    auto showEdgesCursor = [this](int edges) {
        ResizeCursorShown = true;
        ResizeCorner = IsCornerEdge(edges);
        ResizeNotCorner = !ResizeCorner;
        const int k = ResizeCursorForEdges(edges);
        if (k != CursorKind) {
            if (g_Core && g_Core->coreSDL) g_Core->coreSDL->SetCursor(k);
            CursorKind = k;
        }
    };
    auto endInteraction = [this] {
        Mode = 0;
        TargetWindowId = 0;
        ResizeEdges = 0;
        ResizeCorner = ResizeNotCorner = false;
    };
    bool idle = false;
    if (Mode == 2) {
        if (DragActive) {
            SnapPreview.shown = false;
            showEdgesCursor(ResizeEdges);
            if (GLWindow* w = FindWindow(TargetWindowId))
                ApplyResizeStep(w, mx, my);
            else
                endInteraction();
        } else {
            // The button is up, so the resize ends; the rectangle was already updated step by
            // step. Going idle lets the hover test below run in the same frame and keep the edge
            // cursor if the pointer is still there.
            Mode = 0;
            TargetWindowId = 0;
            ResizeEdges = 0;
            idle = true;
        }
    } else if (Mode == 1) {
        GLWindow* w = FindWindow(TargetWindowId);
        if (w && w->Maximized) {
            // Maximised since the press (a double click on the title bar):
            // the window stays where maximising put it and the move ends.
            w->Dragged = false;
            endInteraction();
            SnapPreview.shown = false;
            DragOffset = {0, 0};
        } else if (w) {
            // The rectangle itself stays put during a move and only this offset changes; the drop
            // adds it. A press at 0.10 and a pointer at 0.25 give 0.15.
            DragOffset = {mx - mouse->pressX, my - mouse->pressY};
            w->Dragged = true;
            w->StartHighlight();
            // The preview shows where a drop lands; a window not moved is
            // not dropped anywhere (below).
            if (DragOffset.x != 0 || DragOffset.y != 0)
                FindSnapTarget(w, &SnapPreview, w->x1 + DragOffset.x, w->y1 + DragOffset.y, w->x2 + DragOffset.x,
                               w->y2 + DragOffset.y);
            else
                SnapPreview.shown = false;
        } else {
            endInteraction();
            SnapPreview.shown = false;
            DragOffset = {0, 0};
        }
    } else {
        // Modes 3 and 4, the status band's height drag and the pan, must not turn into a window
        // move or resize here.
        idle = Mode == 0;
    }
    if (idle) {
        SnapPreview.shown = false;
        std::uint64_t hit = 0;
        int edges = 0;
        for (std::uint64_t id : DrawOrder) {
            const GLWindow* w = FindWindow(id);
            if (!Takes(w) || IsPointerOverWindowAbove(id)) continue;
            // The edge test is skipped inside the title bar, so its sides do not resize. The top
            // resize band, as high as in EdgeFlags, stays outside this area and still does.
            if (w->HasTitleBar && InTitleBarInner(w, mx, my, 2 * w->ResizeMarginPx() / H)) continue;
            edges = EdgeFlags(w, W, H, mx, my);
            if (edges) {
                hit = id;
                break;
            }
        }
        if (edges) {
            showEdgesCursor(edges);
            // A held button with Mode 0 is a drag that no mode has claimed yet; reaching an edge
            // turns it into a resize, and the first step is applied in this same frame.
            if (DragActive) {
                TargetWindowId = hit;
                Mode = 2;
                ResizeEdges = edges;
                ActivateWindow(hit, false, false, false);
                if (GLWindow* w = FindWindow(hit)) {
                    w->Focused = true;
                    ApplyResizeStep(w, mx, my);
                }
            }
        } else if (DragActive) {
            for (std::uint64_t id : DrawOrder) {
                GLWindow* w = FindWindow(id);
                if (!w || !w->Active || !w->Visible || w->Maximized || IsPointerOverWindowAbove(id)) continue;
                const bool inMoveArea = w->Movable && w->HasTitleBar
                                            ? !w->Iconified && InTitleBarInner(w, mx, my, w->FrameInsetY() / 2)
                                            : IsOverMoveHandle(w, W, H, mx, my);
                if (!inMoveArea) continue;
                Mode = 1;
                TargetWindowId = id;
                ResizeEdges = 0;
                w->Dragged = true;
                DragOffset = {mx - mouse->pressX, my - mouse->pressY};
                w->StartHighlight();
                break;
            }
        }
    }
    // The drop.
    if (!DragActive && DragReleasePending) {
        if (Mode == 1) {
            if (GLWindow* w = FindWindow(TargetWindowId)) {
                double x1 = w->x1 + DragOffset.x, y1 = w->y1 + DragOffset.y;
                double x2 = w->x2 + DragOffset.x, y2 = w->y2 + DragOffset.y;
                // A press and release that did not move the window is a
                // click, not a drop: it never snaps.
                if (DragOffset.x != 0 || DragOffset.y != 0) SnapWindowRect(w, &x1, &y1, &x2, &y2);
                w->Dragged = false;
                w->x1 = x1;
                w->y1 = y1;
                w->x2 = x2;
                w->y2 = y2;
            }
            SnapPreview.shown = false;
            DragOffset = {0, 0};
        }
        if (Mode == 1 || Mode == 2) endInteraction();
        DragReleasePending = false;
    }
    // The arrow comes back only on the first frame after an edge cursor, so cursors set elsewhere
    // are not overwritten on later frames.
    if (!ResizeCursorShown && ResizeCursorShownBefore) {
        if (g_Core && g_Core->coreSDL) g_Core->coreSDL->SetCursor(0);
        CursorKind = 0;
    }
    ResizeCursorShownBefore = ResizeCursorShown;
}
