/*
 * Matches a proposed window rectangle against the edges of the work area and draws a dashed
 * preview of the target. ComputeSnapRect fills a SnapFrame from the current window and g_Core, and
 * ComputeSnapRectIn applies the rules to it. SnapWindowRect and FindSnapTarget both go through
 * ComputeSnapRect, so a placed window and its preview follow the same rules. DrawSnapPreview draws
 * the stored rectangle while its shown flag is set. Coordinates run from -1 to 1 with y upwards,
 * so a pixel length becomes twice itself divided by the window size.
 */
#include "render/WindowSnap.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL_opengl.h>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "render/Rend.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

namespace {
constexpr double kGapPx = 8;
}  // namespace

SnapRect SnapWorkArea(const SnapFrame& frame) {
    // At least 1, so that a zero-sized window never causes a division by zero.
    const double W = std::max(frame.width, 1), H = std::max(frame.height, 1);
    const double P = std::max(frame.topPanelPx, 0.0) + kGapPx;
    const double B = std::clamp(std::max(frame.statusBandPx, 44.0), 44.0, 256.0);
    // At 1600x900 with no panel and a 69 px band this gives x from -0.99 to 0.99 and y from 0.982
    // down to -0.829.
    return {2 * kGapPx / W - 1, 1 - 2 * P / H, 1 - 2 * kGapPx / W, 2 * (B + kGapPx) / H - 1};
}

SnapRect SnapKindRect(int kind, const SnapRect& a) {
    const double mx = (a.x1 + a.x2) / 2, my = (a.y1 + a.y2) / 2;
    switch (kind) {
    case kSnapLeftHalf: return {a.x1, a.y1, mx, a.y2};
    case kSnapRightHalf: return {mx, a.y1, a.x2, a.y2};
    case kSnapTopLeft: return {a.x1, a.y1, mx, my};
    case kSnapTopRight: return {mx, a.y1, a.x2, my};
    case kSnapBottomLeft: return {a.x1, my, mx, a.y2};
    case kSnapBottomRight: return {mx, my, a.x2, a.y2};
    // The whole area, for kSnapMaximize but also for kSnapBottom, whose rectangle depends on the
    // proposal and is built in ComputeSnapRectIn.
    default: return a;
    }
}

bool ComputeSnapRectIn(const SnapFrame& frame, const SnapRect& p, SnapRect* out, int* kind) {
    const double W = std::max(frame.width, 1), H = std::max(frame.height, 1);
    const double s = ScaleClamp(18, 8, 64);
    const double sx = 2 * s / W, sy = 2 * s / H;
    const SnapRect area = SnapWorkArea(frame);
    // Distance counts on both sides of an edge, so a rectangle slightly outside the work area
    // snaps too.
    const bool cl = std::fabs(p.x1 - area.x1) <= sx;
    const bool ct = std::fabs(p.y1 - area.y1) <= sy;
    const bool cr = std::fabs(p.x2 - area.x2) <= sx;
    const bool cb = std::fabs(p.y2 - area.y2) <= sy;
    int k = kSnapNone;
    // Corners are tested first because a corner also satisfies the tests for its single edges.
    if (cl && ct) k = kSnapTopLeft;
    else if (ct && cr) k = kSnapTopRight;
    else if (cl && cb) k = kSnapBottomLeft;
    else if (cr && cb) k = kSnapBottomRight;
    else if (ct) k = kSnapMaximize;
    else if (cl) k = kSnapLeftHalf;
    else if (cr) k = kSnapRightHalf;
    if (k != kSnapNone) {
        if (out) *out = SnapKindRect(k, area);
        if (kind) *kind = k;
        return true;
    }
    if (cb) {
        // Moves the rectangle without resizing it: with the area's bottom at -0.829, one from 0.10
        // down to -0.82 becomes 0.091 down to -0.829.
        if (out) *out = {p.x1, p.y1 - p.y2 + area.y2, p.x2, area.y2};
        if (kind && *kind == kSnapNone) *kind = kSnapBottom;
        return true;
    }
    // No edge is near: a kind the caller passed in still counts as a snap, but *out is left
    // unwritten. Callers wanting a plain answer start with kSnapNone.
    return kind && *kind != kSnapNone;
}

std::vector<SnapRect> SnapPreviewDashes(const SnapRect& r, int width, int height, std::uint64_t frameCounter) {
    std::vector<SnapRect> dashes;
    const double W = std::max(width, 1), H = std::max(height, 1);
    const double dash = ScaleClamp(14, 8, 26), gap = ScaleClamp(9, 5, 18);
    const double period = dash + gap;
    const double phase = std::fmod(static_cast<double>(frameCounter) * 3.5, period);
    // Walks one edge of the given pixel length; emit(a, b) gets the dash's
    // start and end in pixels from the edge's start.
    auto walk = [&](double length, auto emit) {
        // Starting at minus the phase moves the dashes towards the edge's start as frames pass.
        // With a 14 px dash and 9 px gap, frame 10 has phase 35 mod 23 = 12, so the first dash is
        // cut to 0..2 and the next starts at 11.
        for (double s = -phase; s < length; s += period) {
            const double a = std::max(s, 0.0), b = std::min(s + dash, length);
            if (b - a > 1e-6) emit(a, b);  // no slivers from rounding
        }
    };
    const double wpx = (r.x2 - r.x1) * W / 2, hpx = (r.y1 - r.y2) * H / 2;
    for (double y : {r.y1, r.y2})
        walk(wpx, [&](double a, double b) { dashes.push_back({r.x1 + a * 2 / W, y, r.x1 + b * 2 / W, y}); });
    for (double x : {r.x1, r.x2})
        walk(hpx, [&](double a, double b) { dashes.push_back({x, r.y2 + a * 2 / H, x, r.y2 + b * 2 / H}); });
    return dashes;
}

// ---- snapping of the window manager's windows ----

namespace {

SnapFrame CurrentSnapFrame() {
    SnapFrame frame;
    WindowPixelSize(&frame.width, &frame.height);
    if (const Velloc* wm = g_Core ? g_Core->velloc : nullptr) {
        frame.topPanelPx = wm->TopPanelHeightPx();
        frame.statusBandPx = wm->StatusBandHeightPx;
    }
    return frame;
}

}  // namespace

bool ComputeSnapRect(double x1, double y1, double x2, double y2, double* ox1, double* oy1, double* ox2,
                     double* oy2, int* kind) {
    // Starts as the proposal, so a true result that wrote no target returns the rectangle
    // unchanged.
    SnapRect out{x1, y1, x2, y2};
    const bool snaps = ComputeSnapRectIn(CurrentSnapFrame(), {x1, y1, x2, y2}, &out, kind);
    if (snaps) {
        if (ox1) *ox1 = out.x1;
        if (oy1) *oy1 = out.y1;
        if (ox2) *ox2 = out.x2;
        if (oy2) *oy2 = out.y2;
    }
    return snaps;
}

void SnapWindowRect(GLWindow* w, double* x1, double* y1, double* x2, double* y2) {
    if (!w) return;
    double t[4];
    int kind = kSnapNone;
    if (!ComputeSnapRect(*x1, *y1, *x2, *y2, &t[0], &t[1], &t[2], &t[3], &kind)) return;
    if (kind == kSnapMaximize) {
        // Must come before the outputs are overwritten below, as they still hold the incoming
        // rectangle. The final one is read back from the window, not taken from t.
        w->SetRestoreRect(*x1, *y1, *x2, *y2);
        w->Maximize(true);
        *x1 = w->x1;
        *y1 = w->y1;
        *x2 = w->x2;
        *y2 = w->y2;
        return;
    }
    *x1 = t[0];
    *y1 = t[1];
    *x2 = t[2];
    *y2 = t[3];
}

void FindSnapTarget(GLWindow* w, Velloc::SnapPreviewState* preview, double x1, double y1, double x2, double y2) {
    if (!preview) return;
    int kind = kSnapNone;
    // Without a target the old coordinates may remain, so readers must check shown first.
    preview->shown = w && ComputeSnapRect(x1, y1, x2, y2, &preview->x1, &preview->y1, &preview->x2, &preview->y2,
                                          &kind);
}

void Velloc::DrawSnapPreview() {
    if (!SnapPreview.shown) return;
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D), depth = glIsEnabled(GL_DEPTH_TEST),
                    blend = glIsEnabled(GL_BLEND);
    GLint src = GL_ONE, dst = GL_ZERO;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    // The renderer's queue draws with the state set here; only a change
    // needs it drawn first.
    const bool usual = !depth && blend && src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA;
    if (!usual) FlushQueuedDrawing();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    // End is called only after a successful Begin; the GL state is restored either way.
    if (rend && rend->Begin()) {
        const SnapRect r{SnapPreview.x1, SnapPreview.y1, SnapPreview.x2, SnapPreview.y2};
        const GLColor fill(0.12f, 0.26f, 0.62f, 0.12f);
        rend->DrawQuad(&fill, static_cast<float>(r.x1), static_cast<float>(r.y1), static_cast<float>(r.x2),
                       static_cast<float>(r.y2));
        int W = 1, H = 1;
        WindowPixelSize(&W, &H);
        const GLColor dash(0.99f, 0.92f, 0.24f, 0.98f);
        const float width = static_cast<float>(ScaleClamp(5, 1, 16));
        for (const SnapRect& d : SnapPreviewDashes(r, W, H, rend->frameCounter))
            rend->DrawLine(&dash, static_cast<float>(d.x1), static_cast<float>(d.y1), static_cast<float>(d.x2),
                           static_cast<float>(d.y2), width);
        rend->End();
    }
    // Draws the preview while its own state is still set, before the caller's state returns.
    if (!usual) FlushQueuedDrawing();
    texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
}
