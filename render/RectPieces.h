// Rectangles cut into the pieces that lie outside others: what windows
// above leave of a window, and what panels leave of the frame around them.
#pragma once

#include <cstddef>
#include <vector>

// A rectangle in NDC: (x1, y1) top-left, (x2, y2) bottom-right, y upward.
struct NdcRect {
    double x1, y1, x2, y2;
};

// Appends the parts of p outside o to out: p itself when they do not
// overlap (touching edges do not), else up to four pieces, none empty: the
// strip above o, the strip below it, and the parts left and right of it.
void SubtractRect(const NdcRect& p, const NdcRect& o, std::vector<NdcRect>& out);

// The pieces of p outside every one of the count rectangles at cutters,
// into out (emptied first); pieces is scratch. Empty when they cover p.
void RectOutside(const NdcRect& p, const NdcRect* cutters, std::size_t count, std::vector<NdcRect>& out,
                 std::vector<NdcRect>& pieces);
