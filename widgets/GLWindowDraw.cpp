// Drawing of an inner window: background, title band with caption and
// buttons, footer strip, border, widgets and the debug outline.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "app/util/VecMath.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"
#include "app/util/Utf8.h"
#include "widgets/WidgetInput.h"

namespace {

float F(double v) { return static_cast<float>(v); }

}  // namespace

// A missing renderer or colour, or zero alpha, makes this a no-op, so callers pass their colours
// unchecked. End is called only after a successful Begin.
void DrawWindowLine(const GLColor* colour, double x1, double y1, double x2, double y2, double width) {
    Rend* rend = CoreRend();
    if (!rend || !colour || colour->a <= 0) return;
    if (!rend->Begin()) return;
    rend->DrawLine(colour, F(x1), F(y1), F(x2), F(y2), F(width));
    rend->End();
}

// Skips rectangles without area, but accepts corners in either order, as the title fills rely on.
void FillWindowRect(const GLColor* colour, double x1, double y1, double x2, double y2) {
    Rend* rend = CoreRend();
    if (!rend || !colour || colour->a <= 0 || x1 == x2 || y1 == y2) return;
    if (!rend->Begin()) return;
    rend->DrawQuad(colour, F(x1), F(y1), F(x2), F(y2));
    rend->End();
}

// Draws the four sides as separate lines, then adds a small triangle at each corner to cover the
// joints.
void DrawWindowOutline(const GLColor* colour, double x1, double y1, double x2, double y2, double width) {
    DrawWindowLine(colour, x1, y1, x2, y1, width);
    DrawWindowLine(colour, x2, y1, x2, y2, width);
    DrawWindowLine(colour, x2, y2, x1, y2, width);
    DrawWindowLine(colour, x1, y2, x1, y1, width);
    Rend* rend = CoreRend();
    if (!rend || !colour || colour->a <= 0 || !g_Core->coreSDL) return;
    if (!rend->Begin()) return;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    // The triangle's half size in pixels is 15% of the line width, held between 0.5 and 1.25:
    // width 5 gives 0.75, while width 20 would give 3 and is cut to 1.25.
    const double e = std::min(std::max(0.15 * width, 0.5), 1.25);
    const double hx = 2 * e / W, hy = 2 * e / H;
    // Each row is one triangle whose right angle lies on the outer side of its corner.
    const std::vector<Point2F> points = {
        {F(x1 - hx), F(y1 + hy)}, {F(x1 + hx), F(y1 + hy)}, {F(x1 - hx), F(y1 - hy)},
        {F(x2 - hx), F(y1 + hy)}, {F(x2 + hx), F(y1 + hy)}, {F(x2 + hx), F(y1 - hy)},
        {F(x2 + hx), F(y2 + hy)}, {F(x2 + hx), F(y2 - hy)}, {F(x2 - hx), F(y2 - hy)},
        {F(x1 - hx), F(y2 + hy)}, {F(x1 - hx), F(y2 - hy)}, {F(x1 + hx), F(y2 - hy)},
    };
    rend->DrawTriangles(points, colour);
    rend->End();
}

// Unlike DrawWindowOutline it makes no Begin or End call of its own and does not test alpha.
void DrawClosedOutline(const GLColor* colour, double x1, double y1, double x2, double y2, double width) {
    Rend* rend = CoreRend();
    if (!rend || !colour) return;
    const std::vector<Point2F> corners = {{F(x1), F(y1)}, {F(x2), F(y1)}, {F(x2), F(y2)}, {F(x1), F(y2)}};
    rend->DrawPolyline(corners, colour, true, F(width));
}

// Paints from back to front: background, title band, footer, border, widgets, debug outline. The
// geometry methods return positions without the pan, so X and Y must be added to their results;
// widgets receive X and Y with the pan already included.
void GLWindow::Draw(double ox, double oy) {
    if (!Visible) return;
    UpdateHighlight();
    Rend* rend = CoreRend();
    Velloc* velloc = g_Core ? g_Core->velloc : nullptr;
    const double X = ox + (velloc ? velloc->Pan.x : 0.0);
    const double Y = oy + (velloc ? velloc->Pan.y : 0.0);
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double t = FrameThicknessPx(), ix = FrameInsetX(), iy = FrameInsetY(), tb = TitleBarHeight();
    const double wx1 = x1 + X, wy1 = y1 + Y, wx2 = x2 + X, wy2 = y2 + Y;

    if (rend) {
        // The clip reaches one inset beyond the window. When iconified it ends just below the
        // title band instead of at y2.
        rend->SetClipRect(F(wx1 - ix), F(wy1 + iy), F(wx2 + ix), F(Iconified ? wy1 - tb - 2 * t / H : wy2 - iy));
    }
    if (Iconified)
        FillWindowRect(BackgroundColor, wx1, wy1, wx2, wy1 - tb);
    else if (BackgroundColor && BackgroundColor->a > 0)
        FillWindowRect(BackgroundColor, wx1, wy1, wx2, wy2);

    if (HasTitleBar) {
        FillWindowRect(TitleBarColor, wx1 + ix, wy1 - iy, wx2 - ix, wy1 - iy - tb);
        TTF* ttf = rend ? rend->ttf : nullptr;
        if (ttf && CaptionColor) {
            const bool texturing = glIsEnabled(GL_TEXTURE_2D);
            if (!texturing) glEnable(GL_TEXTURE_2D);
            // Title bar height in pixels: tb = 0.0675 at H = 800 gives 27.
            const double p = H * tb * 0.5;
            const double L = x1 + ix;
            double b3x1 = 0;
            // The caption is centred between the left edge and the leftmost button, or up to the
            // right edge when that button has no rectangle.
            const double R = GetTitleButtonRect(3, &b3x1, nullptr, nullptr, nullptr) ? b3x1 : x2 - ix;
            // Starting font size, 54% of the bar: p = 27 gives 15. Below 9 the caption simply uses
            // 8, without measuring.
            const long F0 = std::lround(0.54 * p);
            int n = 8;
            if (F0 >= 9) {
                // Room for the text in pixels, less padding on both sides. With p = 27 the padding
                // is 6 each, so a 500 px span leaves 488; the result never drops below 24.
                const double A = std::max(std::max((R - L) * W / 2, 24.0) - 2 * std::max(0.18 * p, 6.0), 24.0);
                n = static_cast<int>(std::min<long>(F0, 256));
                const double len = static_cast<double>(TextCells(Caption));
                // Shrinks until a cell fits in 82% of the bar and the whole caption fits in A. It
                // stops at 8, so a very long caption can still be wider than A.
                while (n > 8 && (std::max(ttf->GetCellHeight(n), 1) > 0.82 * p ||
                                 std::max(ttf->GetCellWidth(n), 1) * len > A))
                    --n;
            }
            ttf->DrawTextCentered(Caption.c_str(), n, CaptionColor, F((L + R) / 2 + X), F(y1 - 0.5 * tb - iy + Y));
            if (!texturing) glDisable(GL_TEXTURE_2D);
        }
        if (rend) glLineWidth(5);
        const std::uint64_t current = velloc ? velloc->CurrentWindowId : 0;
        // The hover flags sit on the shared Velloc, not on the window, so the id check keeps other
        // windows' buttons from lighting up too.
        auto stroke = [&](bool hover) -> const GLColor* {
            return hover && velloc && current == WindowID ? FocusBorderColor : BorderColor;
        };
        double b0[4], b2[4], b3[4];
        const bool has0 = GetTitleButtonRect(0, &b0[0], &b0[1], &b0[2], &b0[3]);
        const bool has2 = GetTitleButtonRect(2, &b2[0], &b2[1], &b2[2], &b2[3]);
        const bool has3 = GetTitleButtonRect(3, &b3[0], &b3[1], &b3[2], &b3[3]);
        for (double* b : {b0, b2, b3}) {
            b[0] += X;
            b[2] += X;
            b[1] += Y;
            b[3] += Y;
        }
        if (has0) {
            // Repaints the band behind the buttons to hide caption text that ran into them, so it
            // must come before the button symbols.
            if (has3) FillWindowRect(TitleBarColor, b3[0], wy1 - iy, b0[2], wy1 - tb - iy);
            const double mx = 0.16 * (b0[2] - b0[0]), my = 0.16 * (b0[1] - b0[3]);
            const GLColor* c = stroke(velloc && velloc->HoverClose);
            DrawWindowLine(c, b0[0] + mx, b0[1] - my, b0[2] - mx, b0[3] + my, 5);
            DrawWindowLine(c, b0[2] - mx, b0[1] - my, b0[0] + mx, b0[3] + my, 5);
        }
        if (has2) {
            const double mx = 0.16 * (b2[2] - b2[0]), my = 0.16 * (b2[1] - b2[3]);
            DrawWindowOutline(stroke(velloc && velloc->HoverWindowed), b2[0] + mx, b2[1] - my, b2[2] - mx,
                              b2[3] + my, 5);
        }
        if (has3) {
            const double mx = 0.16 * (b3[2] - b3[0]), my = 0.16 * (b3[1] - b3[3]);
            const double cx = (b3[0] + b3[2]) / 2, cy = (b3[1] + b3[3]) / 2;
            // The middle point lies v above the centre and the ends v below, so the chevron points
            // up and takes 48% of the inner height.
            const double v = 0.24 * ((b3[1] - my) - (b3[3] + my));
            const GLColor* c = stroke(velloc && velloc->HoverMaximize);
            DrawWindowLine(c, b3[0] + mx, cy - v, cx, cy + v, 5);
            DrawWindowLine(c, cx, cy + v, b3[2] - mx, cy - v, 5);
        }
    }
    if (!Iconified) DrawFooterStrip(X, Y);
    // The clip must go before the border is drawn, or the outer part of a thick border would be
    // cut off.
    if (rend) rend->ClearClip();
    if (BorderShown)
        DrawWindowOutline(Focused ? FocusBorderColor : BorderColor, wx1, wy1, wx2, Iconified ? wy1 - tb - t / H : wy2,
                          t);
    // Widgets come after the border and so cover it where they overlap.
    if (!Iconified) DrawChildren(X, Y);

    if (DebugOverlay && rend) {
        const bool texturing = glIsEnabled(GL_TEXTURE_2D);
        const bool depth = glIsEnabled(GL_DEPTH_TEST);
        // Flushing here lets pending drawing finish under the old GL state; the flush at the end
        // does the same for the debug shapes before depth test and texturing are restored.
        rend->Flush();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        // Yellow means focused and hovered, green focused, cyan hovered, magenta neither.
        GLColor colour = Focused && Hovered ? GLColor(1, 0.9f, 0.2f, 1)
                         : Focused          ? GLColor(0.2f, 1, 0.35f, 1)
                         : Hovered          ? GLColor(0.2f, 1, 1, 1)
                                            : GLColor(1, 0.1f, 1, 1);
        // 5.0 / W is 2.5 pixels, which keeps the outline just inside the window. The white inner
        // line sits another 1.5 pixels in and is dropped when no room is left.
        const double left = wx1 + 5.0 / W, right = wx2 - 5.0 / W, top = wy1 - 5.0 / H;
        const double bottom = (Iconified ? wy1 - tb - t / H : wy2) + 5.0 / H;
        if (right > left && top > bottom) {
            DrawWindowOutline(&colour, left, top, right, bottom, 4);
            const double il = left + 3.0 / W, ir = right - 3.0 / W, it = top - 3.0 / H, ib = bottom + 3.0 / H;
            if (ir > il && it > ib) {
                const GLColor white(1, 1, 1, 0.95f);
                DrawWindowOutline(&white, il, it, ir, ib, 1.6);
            }
            if (rend->ttf) {
                glEnable(GL_TEXTURE_2D);
                const GLColor white(1, 1, 1, 1);
                const std::string label = "DBG W" + std::to_string(WindowID);
                rend->ttf->DrawText(label.c_str(), rend->textSizes[0], &white, F(left + 5.0 / W), F(top - 12.5 / H));
                glDisable(GL_TEXTURE_2D);
            }
        }
        rend->Flush();
        if (depth) glEnable(GL_DEPTH_TEST);
        if (texturing) glEnable(GL_TEXTURE_2D);
    }
}

// Draws widgets in ascending id order, so higher ids land on top. Children must not be added,
// replaced or removed from within a widget's drawing, since the loop and the recorded pointers
// depend on them.
void GLWindow::DrawChildren(double X, double Y) {
    Rend* rend = CoreRend();
    struct Placed {
        GLChildWindow* child;
        double r[4];
    };
    // The list keeps its storage from frame to frame (a nested call makes
    // its own).
    static thread_local std::vector<Placed> kept;
    std::vector<Placed> placed;
    // Swapping takes the buffer out of the shared slot, so a nested call cannot clear the list
    // this call is still filling. Clearing then drops last frame's pointers but keeps the
    // capacity.
    placed.swap(kept);
    placed.clear();
    for (auto& [id, child] : Children) {
        if (!child || !child->Visible) continue;
        if (rend) {
            // Clips to the whole window, not to the widget's own rectangle. It is set again for
            // each widget because the clip is cleared after each one.
            rend->SetClipRect(F(x1 + X), F(y1 + Y), F(x2 + X), F(y2 + Y));
        }
        Placed p{child, {0, 0, 0, 0}};
        GetChildRect(child, &p.r[0], &p.r[1], &p.r[2], &p.r[3]);
        // A widget with an empty or inverted rectangle is not recorded either, so it gets no
        // overlay.
        if (p.r[0] < p.r[2] && p.r[1] > p.r[3]) {
            child->Draw(p.r[0], p.r[1], p.r[2], p.r[3], X, Y);
            // The window's debug flag is lent to the widget for one call and then taken back; a
            // widget that had its own flag set keeps it.
            const bool forced = DebugOverlay && !child->DebugOverlay;
            if (forced) child->DebugOverlay = true;
            child->DrawDebugOverlay(p.r[0], p.r[1], p.r[2], p.r[3], X, Y);
            if (forced) child->DebugOverlay = false;
            placed.push_back(p);
        }
        if (rend) rend->ClearClip();
    }
    // Overlays wait until every widget is drawn and run with the clip cleared, so they lie above
    // siblings and may extend past the window.
    for (const Placed& p : placed) p.child->DrawOverlay(p.r[0], p.r[1], p.r[2], p.r[3], X, Y);
    placed.swap(kept);
}
