/*
 * Gives a widget inside a window its shared behaviour: a background colour it owns, its rectangle
 * on screen, hit tests, focus by click and the gate in front of key and text events. Coordinates
 * run from -1 to 1 with y upward, so y1 is the top edge and y2 the bottom. While the parent is
 * dragged, hit tests and the display rectangle add the drag offset to the stored corners. Until
 * Init creates the colour, setting it has no effect and no background is drawn.
 */
#include "widgets/GLChildWindow.h"

#include <SDL2/SDL_opengl.h>

#include <cinttypes>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "render/ClickTime.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

GLChildWindow::~GLChildWindow() { delete BackgroundColor; }

// Can be called again: the previous colour is deleted before a new one is made.
bool GLChildWindow::Init() {
    delete BackgroundColor;
    BackgroundColor = new GLColor();
    // Builds on the parent's key, so that one must be set first. A parent key of "3:" and an id of
    // 7 give "3:7:".
    StateKey = (ParentWindow ? ParentWindow->StateKey : std::string()) + std::to_string(ChildWindowID) + ":";
    return true;
}

void GLChildWindow::Destroy() {
    delete BackgroundColor;
    // Cleared so that the destructor or a later Init does not delete the colour twice.
    BackgroundColor = nullptr;
}

void GLChildWindow::SetBackgroundColor(const GLColor& colour) {
    if (BackgroundColor) *BackgroundColor = colour;
}

// Yields zero unless the parent is being dragged. Either pointer may be null.
void GLChildWindow::GetParentDragOffset(double* dx, double* dy) const {
    double ox = 0, oy = 0;
    if (ParentWindow && ParentWindow->Dragged && g_Core && g_Core->velloc) {
        ox = g_Core->velloc->DragOffset.x;
        oy = g_Core->velloc->DragOffset.y;
    }
    if (dx) *dx = ox;
    if (dy) *dy = oy;
}

void GLChildWindow::GetDisplayRect(double* ox1, double* oy1, double* ox2, double* oy2) const {
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    if (ox1) *ox1 = x1 + dx;
    if (oy1) *oy1 = y1 + dy;
    if (ox2) *ox2 = x2 + dx;
    if (oy2) *oy2 = y2 + dy;
}

// All four edges count as inside, so a point on an edge shared by two widgets hits both.
bool GLChildWindow::IsInsideRect(double x, double y) const {
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    return x1 + dx <= x && x <= x2 + dx && y2 + dy <= y && y <= y1 + dy;
}

bool GLChildWindow::IsInside(double x, double y) const { return IsInsideRect(x, y); }

void GLChildWindow::Draw(double dx1, double dy1, double dx2, double dy2, double ox, double oy) {
    // The negated comparisons turn away empty and reversed rectangles, and NaN as well.
    if (!Visible || !BackgroundColor || BackgroundColor->a <= 0 || !(dx1 < dx2) || !(dy1 > dy2)) return;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (!rend || !rend->Begin()) return;
    rend->DrawQuad(BackgroundColor, static_cast<float>(dx1 + ox), static_cast<float>(dy1 + oy),
                   static_cast<float>(dx2 + ox), static_cast<float>(dy2 + oy));
    rend->End();
}

// Works out the rectangle from the parent's corners and this widget's fractions instead of the
// stored x1 to y2. The parent's height is taken as y2 - y1, which is negative, so a larger sy lies
// lower.
void GLChildWindow::DrawInParent(double ox, double oy) {
    GLWindow* p = ParentWindow;
    if (!p || !Visible) return;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double ix = p->Framed ? 0.5 * p->FrameThickness / W : 0.0;
    const double iy = p->Framed ? 0.5 * p->FrameThickness / H : 0.0;
    // The left edge moves in by the whole inset, the right one in proportion to sx2. With a parent
    // from -0.5 to 0.5 and an inset of 0.01, fractions 0 and 1 give -0.49 and 0.49.
    const double left = p->x1 + ix + (p->x2 - p->x1) * sx1;
    const double right = p->x1 + (p->x2 - ix - p->x1) * sx2;
    const double top = p->HasTitleBar ? p->y1 + (p->y2 - p->y1) * sy1 - p->BaseTitleBarHeight
                                      : p->y1 - iy + (p->y2 - p->y1) * sy1;
    const double bottom = p->y1 + (iy + p->y2 - p->y1) * sy2;
    if (!BackgroundColor || BackgroundColor->a <= 0 || !(right > left) || !(top > bottom)) return;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (!rend || !rend->Begin()) return;
    rend->DrawQuad(BackgroundColor, static_cast<float>(left + ox), static_cast<float>(top + oy),
                   static_cast<float>(right + ox), static_cast<float>(bottom + oy));
    rend->End();
}

void GLChildWindow::DrawInClientRect(double ox, double oy) {
    if (!ParentWindow) return;
    // Starts as zeros, an empty rectangle that Draw refuses, in case the parent does not fill it
    // in.
    double r[4] = {};
    ParentWindow->GetChildRect(this, &r[0], &r[1], &r[2], &r[3]);
    Draw(r[0], r[1], r[2], r[3], ox, oy);
}

void GLChildWindow::EventMouseOut() {
    if (g_Core) g_Core->Log("GLChildWindow::EventMouseOut(), ChildWindowID = %" PRIu64 "\n", ChildWindowID);
    Hovered = false;
}

void GLChildWindow::EventMouseRelease(int, double, double) {
    if (g_Core) g_Core->Log("GLChildWindow::EventMouseRelease(), ChildWindowID = %" PRIu64 "\n", ChildWindowID);
}

void GLChildWindow::EventMouseDoubleClick(int) {
    if (g_Core)
        g_Core->Log("GLChildWindow::EventMouseDoubleClick(), ChildWindowID = %" PRIu64 "\n", ChildWindowID);
}

// Any button can make a double click, but only button 0 away from a resize edge takes focus and
// moves the parent to the front of the draw order.
void GLChildWindow::EventMouseClick(int button, double, double) {
    if (g_Core) g_Core->Log("GLChildWindow::EventMouseClick(), ChildWindowID = %" PRIu64 "\n", ChildWindowID);
    if (ParentWindow) ParentWindow->StartHighlight();
    Velloc* velloc = g_Core ? g_Core->velloc : nullptr;
    const bool resizeHit = velloc && velloc->ResizeHit;
    const ClickTime now = CurrentClickTime(g_Core ? g_Core->mouse : nullptr);
    // Has to be worked out before the last button and time are overwritten below.
    const bool doubleClick = button == LastClickButton &&
                             IsDoubleClickInterval(SecondsBetweenClicks(LastClick, now), true);
    // A double click keeps the button and restarts the interval: a third
    // click soon after is another double click.
    LastClickButton = button;
    LastClick = now;
    const bool focus = button == 0 && !resizeHit;
    if (focus) {
        // Clearing comes first, so that the flag set next is the one that remains.
        if (velloc) velloc->ClearAllFocus();
        Focused = true;
        if (velloc && ParentWindow) {
            auto& order = velloc->DrawOrder;
            for (auto it = order.begin(); it != order.end(); ++it) {
                if (*it != ParentWindow->WindowID) continue;
                // Splicing relinks the list node without copying it. The loop ends right after, as
                // the iterator now stands at the front.
                if (it != order.begin()) order.splice(order.begin(), order, it);
                break;
            }
        }
    }
    // Comes last, so a handler sees focus and draw order already updated.
    if (doubleClick) EventMouseDoubleClick(button);
}

// A hidden or inactive widget reports the key as not handled, and EventKey is not called.
bool GLChildWindow::HandleKey(unsigned key, bool shift, bool ctrl, bool alt) {
    if (!Visible || !Active) return false;
    return EventKey(key, shift, ctrl, alt);
}

bool GLChildWindow::HandleTextInput(char c) {
    if (!Visible || !Active) return false;
    return EventTextInput(c);
}

void GLChildWindow::DrawDebugOverlay(double dx1, double dy1, double dx2, double dy2, double ox, double oy) {
    if (!DebugOverlay || !Visible || !(dx1 < dx2) || !(dy1 > dy2)) return;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (!rend) return;
    const bool texturing = glIsEnabled(GL_TEXTURE_2D);
    const bool depth = glIsEnabled(GL_DEPTH_TEST);
    // Drawing already queued goes out under the old GL state before that state is changed; the
    // flush at the end does the same for the overlay before the state is restored.
    rend->Flush();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const GLColor colour(0.72f, 0.8f, 0.92f, 0.88f);
    // One pixel in each direction, as the screen is 2 units wide and high. The frame is drawn one
    // pixel inside the rectangle, and a rectangle no more than two pixels across gets none.
    const double u = 2.0 / W, v = 2.0 / H;
    const float left = static_cast<float>(dx1 + ox + u), right = static_cast<float>(dx2 + ox - u);
    const float top = static_cast<float>(dy1 + oy - v), bottom = static_cast<float>(dy2 + oy + v);
    if (right > left && top > bottom) {
        if (rend->Begin()) {
            rend->DrawLine(&colour, left, top, right, top, 3.5f);
            rend->DrawLine(&colour, right, top, right, bottom, 3.5f);
            rend->DrawLine(&colour, right, bottom, left, bottom, 3.5f);
            rend->DrawLine(&colour, left, bottom, left, top, 3.5f);
            rend->End();
        }
        if (rend->ttf) {
            const GLColor white(1, 1, 1, 1);
            // Glyphs need texturing, the lines above must be drawn without it, so it is on for the
            // label only.
            glEnable(GL_TEXTURE_2D);
            rend->ttf->DrawText(StateKey.c_str(), rend->textSizes[0], &white, static_cast<float>(left + u),
                                static_cast<float>(top - 2.5 * v));
            glDisable(GL_TEXTURE_2D);
        }
    }
    rend->Flush();
    if (depth) glEnable(GL_DEPTH_TEST);
    if (texturing) glEnable(GL_TEXTURE_2D);
}
