#include "render/WindowSnap.h"

#include <algorithm>
#include <cmath>

#include "app/util/GLColor.h"

namespace {
constexpr double kGapPx = 8;
}  // namespace

SnapRect SnapWorkArea(const SnapFrame& frame) {
    const double W = std::max(frame.width, 1), H = std::max(frame.height, 1);
    const double P = std::max(frame.topPanelPx, 0.0) + kGapPx;
    const double B = std::clamp(std::max(frame.statusBandPx, 44.0), 44.0, 256.0);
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
    default: return a;
    }
}

bool ComputeSnapRectIn(const SnapFrame& frame, const SnapRect& p, SnapRect* out, int* kind) {
    const double W = std::max(frame.width, 1), H = std::max(frame.height, 1);
    const double s = ScaleClamp(18, 8, 64);
    const double sx = 2 * s / W, sy = 2 * s / H;
    const SnapRect area = SnapWorkArea(frame);
    const bool cl = std::fabs(p.x1 - area.x1) <= sx;
    const bool ct = std::fabs(p.y1 - area.y1) <= sy;
    const bool cr = std::fabs(p.x2 - area.x2) <= sx;
    const bool cb = std::fabs(p.y2 - area.y2) <= sy;
    int k = kSnapNone;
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
        if (out) *out = {p.x1, p.y1 - p.y2 + area.y2, p.x2, area.y2};
        if (kind && *kind == kSnapNone) *kind = kSnapBottom;
        return true;
    }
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
