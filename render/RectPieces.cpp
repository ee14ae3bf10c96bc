/*
 * Subtracts rectangles from one another: SubtractRect splits one around another, and RectOutside
 * runs the remaining pieces through it once per cutter.
 */
#include "render/RectPieces.h"

#include <algorithm>

void SubtractRect(const NdcRect& p, const NdcRect& o, std::vector<NdcRect>& out) {
    if (!(std::min(p.x2, o.x2) > std::max(p.x1, o.x1) && std::min(p.y1, o.y1) > std::max(p.y2, o.y2))) {
        out.push_back(p);
        return;
    }
    const double L = std::max(p.x1, o.x1), R = std::min(p.x2, o.x2);
    const double T = std::min(p.y1, o.y1), B = std::max(p.y2, o.y2);
    // The strips above and below take p's full width, the side parts only the height between T and
    // B, so the pieces do not overlap.
    const NdcRect parts[4] = {{p.x1, p.y1, p.x2, T}, {p.x1, B, p.x2, p.y2}, {p.x1, T, L, B}, {R, T, p.x2, B}};
    for (const NdcRect& a : parts)
        if (a.x2 > a.x1 && a.y1 > a.y2) out.push_back(a);
}

void RectOutside(const NdcRect& p, const NdcRect* cutters, std::size_t count, std::vector<NdcRect>& out,
                 std::vector<NdcRect>& pieces) {
    out.assign(1, p);
    for (std::size_t i = 0; i < count && !out.empty(); ++i) {
        pieces.clear();
        for (const NdcRect& piece : out) SubtractRect(piece, cutters[i], pieces);
        out.swap(pieces);
    }
}
