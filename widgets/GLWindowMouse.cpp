// Mouse dispatch from an inner window to its widgets, the window's own
// mouse events and the drags it runs itself (widgets and footer height in
// transform edit mode, the start of a frame resize).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <vector>

#include "app/Core.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"
#include "widgets/WidgetInput.h"

// Flag value 1 stands for a move and is matched as a whole; the other bits are edges: 2 left, 4
// right, 8 top, 16 bottom. Corners are tested before single edges, since a corner carries two
// bits: 10 (left and top) gives 1, while 2 alone gives 5.
int ChildCursorForFlags(int flags) {
    if (flags == 1) return 9;
    const bool left = flags & 2, right = flags & 4, top = flags & 8, bottom = flags & 16;
    if (left && top) return 1;
    if (right && top) return 2;
    if (left && bottom) return 3;
    if (right && bottom) return 4;
    if (left) return 5;
    if (right) return 6;
    if (top) return 7;
    if (bottom) return 8;
    return 0;
}

// Descends through ForEachChild, so widgets nested at any depth get the same ParentWindow as the
// one passed in.
void PropagateParentWindowRecursive(GLChildWindow* child, GLWindow* window) {
    if (!child) return;
    child->ParentWindow = window;
    child->ForEachChild([window](GLChildWindow* c) { PropagateParentWindowRecursive(c, window); });
}

// A point outside a widget's rectangle ends the search there, so a nested widget that sticks out
// of its parent is not reached by that part. Returning true means the event was taken and the
// callers stop looking.
bool DispatchDoubleClickToDeepestChild(GLChildWindow* child, int button, double x, double y) {
    if (!child || !child->Active || !child->Visible) return false;
    if (!(child->x1 <= x && x <= child->x2 && child->y2 <= y && y <= child->y1)) return false;
    std::vector<GLChildWindow*> nested;
    child->ForEachChild([&nested](GLChildWindow* c) {
        if (c) nested.push_back(c);
    });
    // Later children are tried first. The list is not used again once a handler has run, because
    // the first success returns.
    for (auto it = nested.rbegin(); it != nested.rend(); ++it)
        if (DispatchDoubleClickToDeepestChild(*it, button, x, y)) return true;
    child->EventMouseDoubleClick(button);
    return true;
}

// Walks the ids backwards, so later ids win. A widget that accepts the point in IsInside but
// rejects it in IsInsideRect ends the search at once; otherwise the first widget that accepted it
// in both is returned.
ChildHit GLWindow::HitTestChildren(const std::vector<int>& ids, const std::function<GLChildWindow*(int)>& lookup,
                                   const std::function<void(GLChildWindow*)>& visit, double x, double y) {
    ChildHit remembered;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        GLChildWindow* w = lookup ? lookup(*it) : nullptr;
        if (!w || !w->Visible || !w->Active) continue;
        // Runs before the test so that the callback can refresh the rectangle the test relies on.
        // Hidden or inactive widgets, and those after an early return, are not visited.
        if (visit) visit(w);
        if (!w->IsInside(x, y)) continue;
        if (!w->IsInsideRect(x, y)) return ChildHit{*it, w, true};
        if (!remembered.widget) remembered = ChildHit{*it, w, false};
    }
    return remembered;
}

// Returns the flags that ChildCursorForFlags and UpdateChildDrag understand, or 0 when the point
// is on no usable edge. Zones reach one margin to both sides of an edge.
int GLWindow::ChildResizeHitFlags(const GLChildWindow* child, double cx1, double cy1, double cx2, double cy2,
                                  double px, double py) const {
    if (!child) return 0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double margin = ScaleClamp(child->EditMargin, 2, 128);
    // The window spans 2 units in each direction, so a pixel is 2/W wide: with W = 1000 and a
    // margin of 8 pixels, m is 0.016.
    const double m = 2.0 / W * margin, n = 2.0 / H * margin;
    const bool inY = cy2 - n <= py && py <= cy1 + n;
    const bool inX = cx1 - m <= px && px <= cx2 + m;
    const bool left = std::fabs(px - cx1) <= m && inY;
    const bool right = std::fabs(px - cx2) <= m && inY;
    const bool top = std::fabs(py - cy1) <= n && inX;
    const bool bottom = std::fabs(py - cy2) <= n && inX;
    // On a movable widget the top left corner means move, even if it is also resizable. Without
    // Movable the same corner yields 10, a resize by left and top.
    if (top && left && child->Movable) return 1;
    if (!child->Resizable) return 0;
    return 2 * left + 4 * right + 8 * top + 16 * bottom;
}

// Stores the pointer and rectangle from the start of the drag; UpdateChildDrag computes from
// these, not from the previous step.
bool GLWindow::BeginChildDrag(int childId, bool start, int flags, double px, double py, double rx1, double ry1,
                              double rx2, double ry2) {
    if (!start || flags == 0) return false;
    ChildDragMode = 1;
    DraggedChildId = childId;
    ChildDragFlags = flags;
    DragStartX = px;
    DragStartY = py;
    DragStartRect[0] = rx1;
    DragStartRect[1] = ry1;
    DragStartRect[2] = rx2;
    DragStartRect[3] = ry2;
    return true;
}

void GLWindow::EndChildDrag() {
    // A footer drag is mode 2 and must outlive this call, so the mode is cleared just for a widget
    // drag.
    if (ChildDragMode == 1) ChildDragMode = 0;
    DraggedChildId = -1;
    ChildDragFlags = 0;
}

// Turns the pointer position into new relative coordinates sx1 to sy2 of the dragged widget. It
// leaves x1 to y2 alone; those are refreshed through GetChildRect in the mouse run.
bool GLWindow::UpdateChildDrag(double px, double py) {
    if (ChildDragMode != 1 || ChildDragFlags == 0) return false;
    GLChildWindow* w = FindChild(DraggedChildId);
    // The widget may have been removed, hidden or deactivated since the drag began, in which case
    // the drag is dropped.
    if (!w || !w->Visible || !w->Active) {
        ChildDragMode = 0;
        DraggedChildId = -1;
        ChildDragFlags = 0;
        return false;
    }
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    double cx1 = 0, ct = 0, cx2 = 0, cb = 0;
    GetClientRect(&cx1, &ct, &cx2, &cb);
    // The minimum size is converted from pixels, with a floor of 0.002 so that a MinWidth or
    // MinHeight of 0 cannot collapse the widget.
    const double minW = std::max(2.0 / W * w->MinWidth, 0.002);
    const double minH = std::max(2.0 / H * w->MinHeight, 0.002);
    const double ax1 = DragStartRect[0], ay1 = DragStartRect[1], ax2 = DragStartRect[2], ay2 = DragStartRect[3];
    double nx1 = ax1, ny1 = ay1, nx2 = ax2, ny2 = ay2;
    if (ChildDragFlags == 1) {
        const double wd = std::max(ax2 - ax1, minW), ht = std::max(ay1 - ay2, minH);
        // The pointer's offset is added to the starting edge: a left edge at 0.10 with the pointer
        // going from 0.15 to 0.25 lands at 0.20. If the widget is wider than the client area, it
        // is held at the left border.
        const double nx = px - DragStartX + ax1;
        nx1 = nx < cx1 ? cx1 : std::min(nx, std::max(cx2 - wd, cx1));
        const double ny = py - DragStartY + ay1;
        ny1 = std::min(ct, std::max(cb + ht, ny));
        nx2 = nx1 + wd;
        ny2 = ny1 - ht;
    } else {
        // When resizing, the edge goes to the pointer itself. The opposite edge stays put and the
        // minimum size is kept against it; for the right and top edges the client border has the
        // last word.
        if (ChildDragFlags & 2) nx1 = std::min(ax2 - minW, std::max(cx1, px));
        if (ChildDragFlags & 4) nx2 = std::min(cx2, std::max(nx1 + minW, px));
        if (ChildDragFlags & 8) ny1 = std::min(ct, std::max(ay2 + minH, py));
        if (ChildDragFlags & 16) ny2 = std::min(ny1 - minH, std::max(cb, py));
    }
    // Keeps the divisions below defined when the client area has no extent.
    const double bw = std::max(cx2 - cx1, 1e-9), bh = std::max(ct - cb, 1e-9);
    w->sx1 = std::clamp((nx1 - cx1) / bw, 0.0, 1.0);
    w->sx2 = std::clamp((nx2 - cx1) / bw, 0.0, 1.0);
    // Vertical fractions count downwards from the client top, while screen y grows upwards: top
    // 0.8, bottom -0.8 and an edge at 0.4 give 0.25.
    w->sy1 = std::clamp((ct - ny1) / bh, 0.0, 1.0);
    w->sy2 = std::clamp((ct - ny2) / bh, 0.0, 1.0);
    return true;
}

// An iconified window sends its hovered widgets a mouse-out and does no other mouse work.
void GLWindow::MouseProcessing() {
    if (!Active || !Visible) return;
    if (Iconified) {
        for (auto& [id, child] : Children)
            if (child && child->Hovered) child->EventMouseOut();
        return;
    }
    ChildWindowMouseProcessingScaling();
}

// Runs the numbered steps in order of priority. An early return keeps the pointer from everything
// below it, which is how a running drag withholds events from the widgets.
void GLWindow::ChildWindowMouseProcessingScaling() {
    Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    if (!mouse) return;
    Velloc* v = CoreVelloc();
    const double px = mouse->normX, py = mouse->normY;
    const MouseButtons btn = ReadMouseButtons(*mouse);
    const bool leftPressed = btn.wentDown[0], leftHeld = btn.down[0];
    const bool edit = v && v->TransformEdit;
    const bool moved = PointerMoved(*mouse);
    auto setCursor = [v](int kind, bool claim) {
        if (v) v->SetCursor(kind, claim);
    };
    auto capture = [v] {
        if (v) v->MouseCaptured = true;
    };
    // The hovered widgets are gathered first, so the loop over Children has ended before any
    // handler runs.
    auto outAllHovered = [this] {
        std::vector<GLChildWindow*> hovered;
        for (auto& [id, child] : Children)
            if (child && child->Hovered) hovered.push_back(child);
        for (GLChildWindow* c : hovered) c->EventMouseOut();
    };

    // 1. A window above this one holds the pointer.
    if (v && v->IsPointerOverWindowAbove(WindowID)) {
        outAllHovered();
        return;
    }

    // 2. The window's own frame.
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    // The same grip margin in pixels gives different values across and down, because the window
    // need not be square.
    const double g = 2.0 / W * ResizeMarginPx(), h = 2.0 / H * ResizeMarginPx();
    // A window without a title bar offers its top left corner as a grip. It is handled before the
    // frame test, so that corner does not start a resize here.
    const bool onGrip = Movable && !HasTitleBar && !Iconified && !Maximized && std::fabs(px - x1) <= g &&
                        std::fabs(py - y1) <= h;
    const bool nearLeft = std::fabs(px - x1) <= g, nearRight = std::fabs(px - x2) <= g;
    const bool nearTop = std::fabs(py - y1) <= h, nearBottom = std::fabs(py - y2) <= h;
    // The side edges include the corners, and the top and bottom edges cover the stretch between
    // them, so each corner belongs to the frame.
    const bool onFrame = Resizable && !Iconified && !Maximized &&
                         (((nearLeft || nearRight) && y2 - h <= py && py <= y1 + h) ||
                          ((nearTop || nearBottom) && x1 + g <= px && px <= x2 - g));
    if (onGrip) {
        outAllHovered();
        setCursor(9, true);
        return;
    }
    if (onFrame && leftPressed && v && v->Mode == 0) {
        // These bits are 1 left, 2 right, 4 top, 8 bottom, unlike the widget flags, which start at
        // 2. The cursor numbers chosen below are nevertheless the same as in ChildCursorForFlags.
        const int flags = (nearLeft ? 1 : 0) | (nearRight ? 2 : 0) | (nearTop ? 4 : 0) | (nearBottom ? 8 : 0);
        v->Mode = 2;
        v->ResizeEdges = flags;
        v->TargetWindowId = WindowID;
        // A corner needs one horizontal and one vertical bit: left and top give 5, where 5 & 3 and
        // 5 & 12 are both nonzero.
        const bool corner = (flags & 3) && (flags & 12);
        v->ResizeCorner = corner;
        v->ResizeNotCorner = !corner;
        int kind = 0;
        const bool top = flags & 4, bottom = !top && (flags & 8);
        if ((flags & 1) && top) kind = 1;
        else if ((flags & 2) && top) kind = 2;
        else if ((flags & 1) && bottom) kind = 3;
        else if ((flags & 2) && bottom) kind = 4;
        else if (flags & 1) kind = 5;
        else if (flags & 2) kind = 6;
        else if (flags & 4) kind = 7;
        else if (flags & 8) kind = 8;
        setCursor(kind, false);
        Focused = true;
        StartHighlight();
        return;
    }

    // 3. Widget drags of transform edit mode.
    if (!edit) {
        // Leaving edit mode in the middle of a drag cancels it; the size or position reached so
        // far stays.
        if (ChildDragMode == 1) {
            ChildDragMode = 0;
            DraggedChildId = -1;
            ChildDragFlags = 0;
        } else if (ChildDragMode == 2) {
            ChildDragMode = 0;
            FooterDragStartHeight = 0;
        }
    } else if (ChildDragMode == 1) {
        if (leftHeld) {
            setCursor(ChildCursorForFlags(ChildDragFlags), true);
            UpdateChildDrag(px, py);
            capture();
            return;
        }
        // On release the run goes on, so the widgets are hit-tested and processed again at once.
        EndChildDrag();
        capture();
    }

    // 4. The footer strip's top edge.
    double fx1 = 0, ftop = 0, fx2 = 0, fbottom = 0;
    const bool hasFooter = GetFooterRect(&fx1, &ftop, &fx2, &fbottom);
    const double k = 2.0 / H * ResizeMarginPx();
    // The grab zone lies inside the strip, from its top edge down by k; a point just above the
    // edge belongs to the client area.
    const bool onFooterEdge = hasFooter && fx1 <= px && px <= fx2 && fbottom <= py && py <= ftop &&
                              std::fabs(py - ftop) <= k;
    bool footerDragEnded = false;
    if (ChildDragMode == 2) {
        if (leftHeld) {
            setCursor(7, true);
            // Half the window height in pixels turns the distance into pixels: with H = 800,
            // moving up by 0.05 adds 20 to the height.
            const double dy = (py - DragStartY) * H * 0.5;
            const double wh = std::fabs(y1 - y2) * H * 0.5;
            const double t = HasTitleBar ? TitleBarHeight() * H * 0.5 : FrameThicknessPx();
            // Leaves 24 pixels between title or frame and footer, but not at the cost of the 18
            // pixel minimum. With wh = 400 and t = 30 the limit is 346, so 40 + 20 gives 60; with
            // wh = 50 the limit falls back to 18.
            FooterHeight = std::min(std::max(wh - t - 24, 18.0), std::max(18.0, FooterDragStartHeight + dy));
            capture();
            return;
        }
        ChildDragMode = 0;
        FooterDragStartHeight = 0;
        capture();
        // Keeps the resize cursor for the rest of this run, even if the pointer has left the edge.
        footerDragEnded = true;
    } else if (onFooterEdge && leftPressed && edit) {
        Focused = true;
        ChildDragMode = 2;
        DragStartX = px;
        DragStartY = py;
        FooterDragStartHeight = FooterHeight;
        setCursor(7, true);
        capture();
        return;
    }

    // 5. Which widget is under the pointer.
    std::vector<int> ids;
    ids.reserve(Children.size());
    // A copy of the ids, because handlers called in step 6 may change Children. Each id is looked
    // up again before use.
    for (auto& [id, child] : Children) ids.push_back(id);
    auto lookup = [this](int id) { return FindChild(id); };
    auto updateRect = [this](GLChildWindow* c) { GetChildRect(c, &c->x1, &c->y1, &c->x2, &c->y2); };
    const ChildHit hit = HitTestChildren(ids, lookup, updateRect, px, py);
    int editFlags = 0;
    // The window frame has priority over widget edges, so no widget grip is offered there.
    if (!onFrame && edit && hit.widget) {
        const int f = ChildResizeHitFlags(hit.widget, hit.widget->x1, hit.widget->y1, hit.widget->x2,
                                          hit.widget->y2, px, py);
        if (f != 0) {
            setCursor(ChildCursorForFlags(f), true);
            capture();
            editFlags = f;
        }
    } else if (edit && (onFooterEdge || footerDragEnded)) {
        setCursor(7, true);
        capture();
    }

    // 6. Events and per-run processing of every widget.
    bool topmostFound = false;
    for (int id : ids) {
        GLChildWindow* child = FindChild(id);
        if (!child) continue;
        GetChildRect(child, &child->x1, &child->y1, &child->x2, &child->y2);
        bool inside = false, topmost = false, covered = false;
        int e = 0;
        if (!onFrame) {
            inside = child->IsInside(px, py);
            // Just the widget found in step 5 gets the events; another one containing the pointer
            // counts as covered. When nothing was hit, a widget that contains the pointer counts
            // as topmost.
            if (inside && (hit.id < 0 || hit.id == id))
                topmost = true;
            else if (inside)
                covered = true;
            if (edit && (topmost || covered))
                e = ChildResizeHitFlags(child, child->x1, child->y1, child->x2, child->y2, px, py);
        }
        if (!child->Active || !child->Visible) continue;
        // While DragActive is set, a widget keeps its hover even when the pointer has left it.
        if (!(v && v->DragActive) && child->Hovered && !topmost) child->EventMouseOut();
        if (topmost) {
            topmostFound = true;
            // A press on a grip starts the drag and ends the run, so the remaining widgets are not
            // processed this time.
            if (e != 0 && leftPressed && edit) {
                ChildDragMode = 1;
                DraggedChildId = id;
                ChildDragFlags = e;
                DragStartRect[0] = child->x1;
                DragStartRect[1] = child->y1;
                DragStartRect[2] = child->x2;
                DragStartRect[3] = child->y2;
                DragStartX = px;
                DragStartY = py;
                // The qualified name runs the base class handler, so a derived widget's own click
                // action does not fire when a drag begins.
                child->GLChildWindow::EventMouseClick(0, px, py);
                capture();
                return;
            }
            // Asked anew before each event, since a handler may have brought another window over
            // the pointer.
            auto aboveNow = [v, this] { return v && v->IsPointerOverWindowAbove(WindowID); };
            if (moved && !aboveNow()) child->EventMouseOver();
            for (int b = 0; b < 7; ++b)
                if (btn.wentDown[b] && !aboveNow()) {
                    // An earlier handler may have removed or replaced the widget. The pointer is
                    // compared with a fresh lookup before it is used again.
                    if (FindChild(id) != child) break;
                    child->EventMouseClick(b, px, py);
                }
            for (int b = 0; b < 7; ++b)
                if (btn.wentUp[b] && !aboveNow()) {
                    if (FindChild(id) != child) break;
                    child->EventMouseRelease(b, px, py);
                }
            if (FindChild(id) != child) continue;
            // On an edit grip the widget has received its events, but its own MouseProcessing is
            // skipped.
            if (e != 0 && ChildDragMode != 1) {
                capture();
                continue;
            }
        } else if (e != 0 && ChildDragMode != 1) {
            continue;
        }
        // Covered widgets are passed over; those away from the pointer still run, but do not
        // capture the mouse.
        if (!covered) {
            child->MouseProcessing();
            if (inside) capture();
        }
    }

    // 7. The arrow comes back when nobody asked for another cursor.
    if (topmostFound && ChildDragMode != 1 && editFlags == 0 && !(v && v->CursorSetThisFrame)) setCursor(0, false);
}

// ---- the window's own mouse events ----

void GLWindow::EventMouseOut() {
    if (g_Core) g_Core->Log("GLWindow::EventMouseOut(), WindowID = %" PRIu64 "\n", WindowID);
    // Writes through the pointer, so the colour object itself changes for whoever else uses it.
    if (BorderColor) *BorderColor = GLColor(0.5f, 0.5f, 0.5f, 1.0f);
    Hovered = false;
}

void GLWindow::EventMouseRelease(int, double, double) {
    if (g_Core) g_Core->Log("GLWindow::EventMouseRelease(), WindowID = %" PRIu64 "\n", WindowID);
}

// Any button starts the highlight. A left click that hits no widget also gives the window focus;
// one on a widget leaves Focused as it was.
void GLWindow::EventMouseClick(int button, double x, double y) {
    if (g_Core) g_Core->Log("GLWindow::EventMouseClick(), WindowID = %" PRIu64 "\n", WindowID);
    StartHighlight();
    if (button != 0) return;
    std::vector<int> ids;
    for (auto& [id, child] : Children) ids.push_back(id);
    const ChildHit hit = HitTestChildren(
        ids, [this](int id) { return FindChild(id); },
        [this](GLChildWindow* c) { GetChildRect(c, &c->x1, &c->y1, &c->x2, &c->y2); }, x, y);
    if (!hit.widget) Focused = true;
}

// Offers the event to the widgets first, later ones before earlier ones. If none takes it, a left
// double click on the title bar toggles Maximize.
void GLWindow::EventMouseDoubleClick(int button) {
    double x = 0, y = 0;
    if (g_Core && g_Core->mouse) {
        x = g_Core->mouse->normX;
        y = g_Core->mouse->normY;
    }
    std::vector<GLChildWindow*> widgets;
    for (auto& [id, child] : Children) widgets.push_back(child);
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
        if (DispatchDoubleClickToDeepestChild(*it, button, x, y)) return;
    if (button == 0 && Movable && HasTitleBar && !Iconified) {
        const double ix = FrameInsetX(), iy = FrameInsetY(), tb = TitleBarHeight();
        // The strip starts half a frame inset inside the window, leaving the outer frame out of
        // the title bar.
        if (x1 + ix / 2 <= x && x <= x2 - ix / 2 && y1 - tb <= y && y <= y1 - iy / 2) {
            bool onButton = false;
            for (int i = 0; i < 4 && !onButton; ++i) {
                double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
                // A false result means there is no rectangle for this index, so the index is
                // skipped.
                if (GetTitleButtonRect(i, &bx1, &by1, &bx2, &by2))
                    onButton = bx1 <= x && x <= bx2 && by2 <= y && y <= by1;
            }
            if (!onButton) {
                Maximize(!Maximized);
                return;
            }
        }
    }
    if (g_Core) g_Core->Log("GLWindow::EventMouseDoubleClick(), WindowID = %" PRIu64 "\n", WindowID);
}
