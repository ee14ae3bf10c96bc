// Snapping of a dropped window to a half, a quarter, the whole work area or
// the bottom of the work area, and the marching dashes of the snap preview.
// The rules here are pure: they take the window and panel sizes as values.
#pragma once

#include <cstdint>
#include <vector>

#include "render/Velloc.h"

// A rectangle in normalised units: x1 left, y1 top, x2 right, y2 bottom.
struct SnapRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Snap kinds.
enum SnapKind : int {
    kSnapNone = 0,
    kSnapMaximize = 1,
    kSnapLeftHalf = 2,
    kSnapRightHalf = 3,
    kSnapTopLeft = 4,
    kSnapTopRight = 5,
    kSnapBottomLeft = 6,
    kSnapBottomRight = 7,
    kSnapBottom = 11,
};

// What snapping reads of its surroundings.
struct SnapFrame {
    int width = 1, height = 1;      // SDL window in pixels
    double topPanelPx = 0;          // status panel height, 0 while it is off
    double statusBandPx = 69;       // the raw status band height
};

// The work area that snapping places windows in: 8 pixels in from the left
// and right, below the status panel and 8 pixels, above the status band and
// 8 pixels.
SnapRect SnapWorkArea(const SnapFrame& frame);
// The rectangle of a snap kind in the work area (kinds 1 to 7).
SnapRect SnapKindRect(int kind, const SnapRect& area);

// The snap target of a proposed rectangle: true when one applies, with *out
// the target and *kind its kind (the bottom kind only when *kind was 0).
// Edges within the snap distance (18 pixels times the UI zoom, 8..64) of the
// work area's edges decide it; two edges that meet at a corner win over one.
bool ComputeSnapRectIn(const SnapFrame& frame, const SnapRect& proposed, SnapRect* out, int* kind);

// The dashes of the preview outline at a frame count: each a line from
// (x1, y1) to (x2, y2) in normalised units, top, bottom, left, right edge.
std::vector<SnapRect> SnapPreviewDashes(const SnapRect& rect, int width, int height, std::uint64_t frameCounter);

// ---- snapping of the window manager's windows ----

class GLWindow;

// The snap target of a proposed rectangle in the current SDL window, under
// the window manager's status panel and band (none and 69 px without one).
bool ComputeSnapRect(double x1, double y1, double x2, double y2, double* ox1, double* oy1, double* ox2,
                     double* oy2, int* kind);
// Replaces the proposed rectangle with its snap target, if any. The whole
// work area maximises the window, and its rectangle before the move becomes
// the one to restore.
void SnapWindowRect(GLWindow* w, double* x1, double* y1, double* x2, double* y2);
// Shows the snap target of a proposed rectangle in the preview (hidden when
// there is none).
void FindSnapTarget(GLWindow* w, Velloc::SnapPreviewState* preview, double x1, double y1, double x2, double y2);
