/*
 * Draws a vertical bar and turns left-button presses and drags into a new Position. Draw stores
 * the rectangle it is given, and the mouse pass and both rectangle getters work from that stored
 * one, so the mouse is tested against the last rectangle drawn. y grows upward here: y1 is the top
 * edge and the larger number.
 */
#include "widgets/GLScrollBarV.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "app/util/VecMath.h"
#include "render/Rend.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"
#include "widgets/WidgetInput.h"

namespace {

// Nulls each pointer after the delete, so Init can run twice and the destructor can follow Destroy
// without deleting a colour a second time.
template <class... C>
void DeleteColours(C*&... colours) {
    ((delete colours, colours = nullptr), ...);
}

bool InRect(double x, double y, double left, double top, double right, double bottom) {
    return left <= x && x <= right && bottom <= y && y <= top;
}

double ClampedPosition(double p) { return !std::isfinite(p) || p < 0 ? 0.0 : std::min(p, 1.0); }

}  // namespace

GLScrollBarV::~GLScrollBarV() {
    DeleteColours(TrackColor, ThumbColor, ThumbHoverColor, OutlineColor, FocusOutlineColor);
}

bool GLScrollBarV::Init() {
    GLChildWindow::Init();
    DeleteColours(TrackColor, ThumbColor, ThumbHoverColor, OutlineColor, FocusOutlineColor);
    TrackColor = new GLColor(0.25f, 0.25f, 0.25f, 1.0f);
    ThumbColor = new GLColor(0.2f, 0.7f, 0.95f, 1.0f);
    ThumbHoverColor = new GLColor(0.35f, 0.8f, 1.0f, 1.0f);
    OutlineColor = new GLColor(0.5f, 0.5f, 0.5f, 1.0f);
    FocusOutlineColor = new GLColor(*YellowColor());
    ClampValues();
    return true;
}

void GLScrollBarV::Destroy() {
    GLChildWindow::Destroy();
    DeleteColours(TrackColor, ThumbColor, ThumbHoverColor, OutlineColor, FocusOutlineColor);
}

void GLScrollBarV::ClampValues() {
    Position = ClampedPosition(Position);
    // The negated test also catches NaN, which fails the comparison and so becomes 0 here and 0.02
    // for ThumbFraction.
    if (!(PageStep >= 0)) PageStep = 0;
    if (PageStep > 1) PageStep = 1;
    if (!(ThumbFraction >= 0.02)) ThumbFraction = 0.02;
    if (ThumbFraction > 1) ThumbFraction = 1;
}

void GLScrollBarV::GetTrackRect(double* left, double* top, double* right, double* bottom) const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    double l = x1 + 6.0 / W, r = x2 - 6.0 / W, t = y1 - 6.0 / H, b = y2 + 6.0 / H;
    // A bar too small for the six-pixel insets uses its full width: one 20 pixels wide gets an
    // 8-pixel track, one 10 pixels wide keeps all 10.
    if (r - l <= 0) {
        l = x1;
        r = x2;
    }
    if (t - b <= 0) {
        t = y1;
        b = y2;
    }
    if (x2 < x1) std::swap(l, r);
    if (y1 < y2) std::swap(t, b);
    *left = l;
    *top = t;
    *right = r;
    *bottom = b;
}

void GLScrollBarV::GetThumbRect(double* left, double* top, double* right, double* bottom) const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    double l = 0, t = 0, r = 0, b = 0;
    GetTrackRect(&l, &t, &r, &b);
    if (r - l <= 0) {
        l = x1;
        r = x2;
        if (x2 < x1) std::swap(l, r);
    }
    double h = t - b;
    if (h <= 0) {
        b = y2;
        h = y1 - y2;
    }
    // The thumb is at least 18 pixels high but no higher than the track. With H = 900, a track 0.2
    // high and ThumbFraction 0.05, the share of 0.01 is raised to 0.02, which leaves 0.18 of
    // travel; Position 0.5 then puts the thumb's bottom 0.09 above the track's.
    const double thumb = std::min(h, std::max(18.0 / H, ThumbFraction * h));
    const double travel = h - thumb;
    const double bottomEdge = b + travel * ClampedPosition(Position);
    *left = l;
    *right = r;
    *bottom = bottomEdge;
    *top = bottomEdge + thumb;
}

void GLScrollBarV::MouseProcessing() {
    if (!Active || !Visible) return;
    Mouse* mouse = CoreMouse();
    if (!mouse) return;
    ClampValues();
    if (Dragging) CaptureMouse();
    const double mx = mouse->normX, my = mouse->normY;
    const MouseButtons btn = ReadMouseButtons(*mouse);
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    double tl = 0, tt = 0, tr = 0, tb = 0;
    GetThumbRect(&tl, &tt, &tr, &tb);
    tl += dx, tr += dx, tt += dy, tb += dy;
    double kl = 0, kt = 0, kr = 0, kb = 0;
    GetTrackRect(&kl, &kt, &kr, &kb);
    kt += dy, kb += dy;
    const bool insideWidget = InRect(mx, my, x1 + dx, y1 + dy, x2 + dx, y2 + dy);
    ThumbHovered = InRect(mx, my, tl, tt, tr, tb);

    if (btn.wentDown[0] && insideWidget) {
        CaptureMouse();
        Focused = true;
        if (ThumbHovered) {
            Dragging = true;
            // Where on the thumb it was grabbed; the drag below subtracts this, so the thumb does
            // not jump to the pointer.
            GrabOffset = my - tb;
        } else {
            // A press off the thumb moves one page toward the pointer, once per press: from 0.5
            // with PageStep 0.1 to 0.6 above the thumb, or 0.4 below it.
            Position += my > (tt + tb) / 2 ? PageStep : -PageStep;
            ClampValues();
        }
    }
    if (btn.down[0] && Dragging) {
        const double thumb = tt - tb;
        const double travel = (kt - kb) - thumb;
        if (travel > 0) {
            // The inverse of GetThumbRect: a track from 0.2 to 0.6 with a 0.1 thumb has 0.3 of
            // travel, so a thumb bottom at 0.35 gives 0.5.
            Position = (std::min(kt - thumb, std::max(kb, my - GrabOffset)) - kb) / travel;
            ClampValues();
        } else {
            Position = 0;
        }
    }
    if (!btn.down[0]) Dragging = false;
    Held = btn.down[0] && (insideWidget || Dragging);
}

void GLScrollBarV::Draw(double dx1, double dy1, double dx2, double dy2, double ox, double oy) {
    x1 = dx1;
    y1 = dy1;
    x2 = dx2;
    y2 = dy2;
    ClampValues();
    if (!Visible || !(x1 < x2) || !(y1 > y2)) return;
    Rend* rend = CoreRend();
    if (!rend) return;
    const bool depth = glIsEnabled(GL_DEPTH_TEST);
    if (depth) {
        // Flushed before each switch of the depth test, so that queued drawing is not drawn under
        // the other setting.
        rend->Flush();
        glDisable(GL_DEPTH_TEST);
    }
    FillWindowRect(TrackColor, x1 + ox, y1 + oy, x2 + ox, y2 + oy);
    double tl = 0, tt = 0, tr = 0, tb = 0;
    GetThumbRect(&tl, &tt, &tr, &tb);
    FillWindowRect(ThumbHovered ? ThumbHoverColor : ThumbColor, tl + ox, tt + oy, tr + ox, tb + oy);
    DrawClosedOutline(Focused ? FocusOutlineColor : OutlineColor, x1 + ox, y1 + oy, x2 + ox, y2 + oy,
                      OutlineWidth);
    if (depth) {
        rend->Flush();
        glEnable(GL_DEPTH_TEST);
    }
}

void GLScrollBarV::DrawInParent(double ox, double oy) { DrawInClientRect(ox, oy); }

void GLScrollBarV::DrawAtCurrentRect(double ox, double oy) { Draw(x1, y1, x2, y2, ox, oy); }
