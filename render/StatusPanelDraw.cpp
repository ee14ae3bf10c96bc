// The status panel's drawing: strip, Start button, task buttons, FPS
// readout, memory gauge, CPU bars, clock and menu, in panel pixels.
#include <time.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "app/util/Timer.h"
#include "app/util/Utf8.h"
#include "app/util/VecMath.h"
#include "render/OverlayGlState.h"
#include "render/Rend.h"
#include "render/StatusPanel.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

namespace {

// The gauge and circle code works in radians, with angles growing counterclockwise because panel y
// points up.
constexpr double kPi = 3.14159265358979323846;

// Components run from 0 to 1. Hover and cap highlights are added while they are still doubles, and
// Colour narrows the result to float.
struct Rgba {
    double r, g, b, a;
};

GLColor Colour(const Rgba& c) {
    return GLColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                   static_cast<float>(c.a));
}

// Null until the core exists, so Polyline, Triangles and the menu separator test the result before
// drawing.
Rend* PanelRend() { return g_Core ? g_Core->rend : nullptr; }
TTF* PanelTtf() { return g_Core && g_Core->rend ? g_Core->rend->ttf : nullptr; }

void WindowSize(int* W, int* H) { WindowPixelSize(W, H); }

// Maps 0..W and 0..H to -1..1. In a window 800 wide, x 200 becomes 2 * 200 / 800 - 1 = -0.5. Panel
// y already points up, so no axis is flipped.
std::vector<Point2F> PixelPointsToNdc(const std::vector<Point2F>& points) {
    int W = 1, H = 1;
    WindowSize(&W, &H);
    std::vector<Point2F> out;
    out.reserve(points.size());
    for (const Point2F& p : points)
        out.push_back({static_cast<float>(2.0 * p.x / W - 1), static_cast<float>(2.0 * p.y / H - 1)});
    return out;
}

// Takes panel pixels and hands the window size to FillPixelRect, so callers must not convert to
// NDC first. Unlike Polyline and Triangles it opens no Begin/End pair of its own.
void FillPxRect(const PxRect& r, const Rgba& c) {
    int W = 1, H = 1;
    WindowSize(&W, &H);
    const GLColor colour = Colour(c);
    FillPixelRect(&colour, W, H, static_cast<float>(r.x1), static_cast<float>(r.y1), static_cast<float>(r.x2),
                  static_cast<float>(r.y2));
}

// Points are panel pixels, and the callers list each corner once without repeating the first. End
// is called only after Begin succeeded; when Begin fails nothing is drawn.
void Polyline(const std::vector<Point2F>& points, const Rgba& c) {
    Rend* rend = PanelRend();
    if (!rend || !rend->Begin()) return;
    const GLColor colour = Colour(c);
    rend->DrawPolyline(PixelPointsToNdc(points), &colour, true, 1.0f);
    rend->End();
}

// Expects three points per triangle, not a shared fan. The circle and arc helpers therefore repeat
// the centre for each slice.
void Triangles(const std::vector<Point2F>& points, const Rgba& c) {
    Rend* rend = PanelRend();
    if (!rend || !rend->Begin()) return;
    const GLColor colour = Colour(c);
    rend->DrawTriangles(PixelPointsToNdc(points), &colour);
    rend->End();
}

Point2F At(double x, double y) { return {static_cast<float>(x), static_cast<float>(y)}; }

// The half pixel inset puts a one pixel line through the middle of the outermost pixels inside the
// rectangle. A rectangle from 10 to 20 gets its lines at 10.5 and 19.5, so the outline does not
// straddle the edge.
void OutlinePxRect(const PxRect& r, const Rgba& c) {
    const double x1 = r.x1 + 0.5, y1 = r.y1 + 0.5, x2 = r.x2 - 0.5, y2 = r.y2 - 0.5;
    Polyline({At(x1, y1), At(x2, y1), At(x2, y2), At(x1, y2)}, c);
}

void FillCirclePx(double cx, double cy, double radius, const Rgba& c) {
    if (radius <= 0) return;
    // Large circles get more slices so that they stay round, small ones never fewer than 24.
    // Radius 50 gives ceil(42.5) = 43.
    const int n = std::max(24, static_cast<int>(std::ceil(0.85 * radius)));
    std::vector<Point2F> points;
    points.reserve(static_cast<std::size_t>(n) * 3);
    auto p = [&](int i) {
        const double a = 2 * kPi * i / n;
        return At(cx + radius * std::cos(a), cy + radius * std::sin(a));
    };
    // The last slice ends at p(n), one full turn after p(0), which closes the circle.
    for (int i = 0; i < n; ++i) points.insert(points.end(), {At(cx, cy), p(i), p(i + 1)});
    Triangles(points, c);
}

// A pie slice from start, running counterclockwise by sweep, both in radians. A sweep of zero or
// less draws nothing.
void FillArcPx(double cx, double cy, double radius, double start, double sweep, const Rgba& c) {
    if (radius <= 0 || sweep <= 0) return;
    // More than one turn would paint the same pixels twice, which shows with a translucent colour.
    sweep = std::min(sweep, 2 * kPi);
    // The slice count is the arc's share of a whole circle's count. Half a turn at radius 30 gives
    // 0.5 * max(45, 32) = 22.5, so 23 slices; short arcs still get 12.
    const int n = std::max(12, static_cast<int>(std::ceil(sweep / (2 * kPi) * std::max(1.5 * radius, 32.0))));
    std::vector<Point2F> points;
    points.reserve(static_cast<std::size_t>(n) * 3);
    auto p = [&](int i) {
        const double a = start + sweep * i / n;
        return At(cx + radius * std::cos(a), cy + radius * std::sin(a));
    };
    for (int i = 1; i <= n; ++i) points.insert(points.end(), {At(cx, cy), p(i - 1), p(i)});
    Triangles(points, c);
}

void OutlineCirclePx(double cx, double cy, double radius, const Rgba& c) {
    if (radius <= 0) return;
    const int n = std::max(28, static_cast<int>(std::ceil(radius)));
    std::vector<Point2F> points;
    points.reserve(static_cast<std::size_t>(n));
    // Stops at n - 1 because the point at n would repeat the first one.
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        points.push_back(At(cx + radius * std::cos(a), cy + radius * std::sin(a)));
    }
    Polyline(points, c);
}

// A floor of one pixel keeps the centring and fitting sums working with positive cells, whatever
// the font reports.
int CellWidth(TTF& ttf, int size) { return std::max(ttf.GetCellWidth(size), 1); }
int CellHeight(TTF& ttf, int size) { return std::max(ttf.GetCellHeight(size), 1); }

void DrawTextCenteredInRect(const std::string& text, const PxRect& r, int size, const Rgba& c, double dx,
                            double dy) {
    TTF* ttf = PanelTtf();
    if (!ttf || text.empty()) return;
    const double cw = CellWidth(*ttf, size), ch = CellHeight(*ttf, size);
    // Text wider than the rectangle starts at its left edge and runs out to the right, because the
    // centring offset is not allowed below 0. Nothing is clipped here, so callers choose a fitting
    // size first where it matters.
    const double x = r.x1 + std::max(0.0, ((r.x2 - r.x1) - cw * static_cast<double>(TextCells(text))) / 2) + dx;
    // DrawTextPx is given the top of the text, hence the sum of the two heights. In a rectangle 28
    // high with a cell of 20, the top is 24 above y1, plus one pixel of nudge. A positive dy moves
    // the text up.
    const double top = r.y1 + ((r.y2 - r.y1) + ch) / 2 + 1 + dy;
    const GLColor colour = Colour(c);
    ttf->DrawTextPx(text.c_str(), size, &colour, static_cast<float>(x), static_cast<float>(top));
}

// Same vertical placing as the centred version; dx is the margin from the left edge, and the text
// width is not checked.
void DrawTextLeftInRect(const std::string& text, const PxRect& r, int size, const Rgba& c, double dx) {
    TTF* ttf = PanelTtf();
    if (!ttf || text.empty()) return;
    const double top = r.y1 + ((r.y2 - r.y1) + CellHeight(*ttf, size)) / 2 + 1;
    const GLColor colour = Colour(c);
    ttf->DrawTextPx(text.c_str(), size, &colour, static_cast<float>(r.x1 + dx), static_cast<float>(top));
}

[[maybe_unused]] void DrawPanelLabel(const std::string& text, const PxRect& r, int size) {
    DrawTextCenteredInRect(text, r, size, {0.95, 0.97, 1, 1}, 0, 0);
}

// A rectangle narrower than twice the inset comes out with its corners crossed. The blocks that
// use this either floor the size at 1 or compare the corners before drawing.
PxRect Inset(const PxRect& r, double by) { return {r.x1 + by, r.y1 + by, r.x2 - by, r.y2 - by}; }

void DrawSevenSegmentDigit(char digit, const PxRect& box, double thickness, const Rgba& c) {
    for (const PxRect& segment : SevenSegmentRects(digit, box, thickness)) FillPxRect(segment, c);
}

void DrawClockColon(const PxRect& box, double dotSize, const Rgba& c) {
    const double h = std::max(box.y2 - box.y1, 1.0);
    // The dot is at least 2 pixels and otherwise at most a fifth of the box height. With a height
    // of 40 and dotSize 6 the limit is 8, so the side stays 6 and the dots centre 14 and 26 above
    // the bottom.
    const double side = dotSize < 2 ? 2 : std::min(dotSize, std::max(0.2 * h, 2.0));
    const double cx = (box.x1 + box.x2) / 2;
    for (double cy : {box.y1 + 0.65 * h, box.y1 + 0.35 * h})
        FillPxRect({cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2}, c);
}

void DrawSevenSegmentClock(const std::string& text, const PxRect& box) {
    std::string clock, suffix;
    SplitClockText(text, &clock, &suffix);
    if (clock.empty()) return;
    const double marginX = Clamp(10, 6, 22), marginY = Clamp(5, 3, 14);
    const double suffixWidth = suffix.empty() ? 0 : Clamp(48, 34, 76);
    double digits = 0, colons = 0;
    // Digits and colons are counted apart because a colon takes only 0.26 of a digit's width.
    for (char ch : clock) (ch == ':' ? colons : digits) += 1;
    const double N = static_cast<double>(clock.size());
    const double aw = std::max((box.x2 - box.x1) - 2 * marginX - suffixWidth, 1.0);
    const double gap = std::min(Clamp(8, 4, 14), std::max(2.0, 0.01 * aw));
    const double gaps = std::max(N - 1, 0.0) * gap;
    const double ah = std::max(((box.y2 - box.y1) - 2 * marginY) * 0.88, 1.0);
    // The digit width is the smaller of what the row and the height allow. For "1:05:09" with aw
    // 182 and ah 44, the gap is 2 and gaps is 12, so the row allows 170 / 5.52 = 30.8 but the
    // height 0.52 * 44 = 22.9, which wins.
    const double dw = std::min((aw - gaps) / std::max(digits + 0.26 * colons, 1.0), 0.52 * ah);
    const double cw = std::max(4.0, 0.26 * dw);
    const double dh = std::min(1.62 * dw, ah);
    const double t = std::min(12.0, std::max(3.0, 0.15 * dw));
    // The digits are centred within ah, which is only 88 percent of the inner height, so the rest
    // stays free above them.
    const double y0 = box.y1 + marginY + std::max(0.0, (ah - dh) / 2);
    // Centres the whole row. The floor of 0 keeps it starting at the left margin when the minimum
    // colon width makes it wider than aw.
    double x = box.x1 + marginX + std::max(0.0, (aw - (digits * dw + colons * cw + gaps)) / 2);
    const Rgba red{1, 0.17, 0.08, 1};
    for (char ch : clock) {
        // SplitClockText lets only digits and colons into clock, so the other branch always has a
        // digit.
        if (ch == ':') {
            DrawClockColon({x, y0, x + cw, y0 + dh}, 0.92 * t, red);
            x += cw + gap;
        } else {
            DrawSevenSegmentDigit(ch, {x, y0, x + dw, y0 + dh}, t, red);
            x += dw + gap;
        }
    }
    // The digits are plain rectangles and need no font, but the suffix does. Its box begins where
    // the width reserved in aw ends.
    if (!suffix.empty() && PanelTtf()) {
        const PxRect sbox{box.x2 - marginX - Clamp(48, 34, 76), box.y1 + marginY, box.x2 - marginX / 2,
                          box.y2 - marginY};
        const int size = FitTextSize(suffix, sbox, ScalePxUnzoomed(18, 13, 36), ScalePxUnzoomed(10, 8, 20), 1, 1);
        DrawTextCenteredInRect(suffix, sbox, size, {1, 0.56, 0.3, 1}, 0, 0);
    }
}

// The formats are the two fixed ones below.
std::string FormatClock(const char* format, const char* fallback, const std::tm& local) {
    char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
#pragma GCC diagnostic pop
    // strftime returns 0 when the text does not fit, and the buffer contents are then unspecified,
    // so buf must not be read.
    if (n == 0) return fallback;
    return buf;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills this local struct instead of the shared one that localtime returns.
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// ---- helpers ----

PanelRgb HsvToRgb(double h, double s, double v) {
    h = h - std::floor(h);  // the fractional part, wrapped into 0..1
    const double h6 = h * 6;
    const double c = v * s;
    // For h 0.25, s 0.8 and v 0.96, h6 is 1.5, c is 0.768, x is 0.384 and m is 0.192. Sector 1
    // then gives 0.576, 0.96, 0.192 once m is added.
    const double x = c * (1 - std::fabs(std::fmod(h6, 2.0) - 1));
    const double m = v - c;
    PanelRgb out;
    switch (static_cast<int>(std::floor(h6))) {
        case 0: out = {c, x, 0}; break;
        case 1: out = {x, c, 0}; break;
        case 2: out = {0, c, x}; break;
        case 3: out = {0, x, c}; break;
        case 4: out = {x, 0, c}; break;
        // Takes sector 5, and also 6, which rounding can produce from a tiny negative h. There x
        // is 0, so the result is still the red of hue 0.
        default: out = {c, 0, x}; break;
    }
    out.r += m;
    out.g += m;
    out.b += m;
    return out;
}

int FitTextSize(const std::string& text, const PxRect& rect, int maxSize, int minSize, double marginX,
                double marginY) {
    TTF* ttf = PanelTtf();
    const double width = std::max((rect.x2 - rect.x1) - 2 * marginX, 1.0);
    const double height = std::max((rect.y2 - rect.y1) - 2 * marginY, 1.0);
    // Tries sizes downwards and returns the first that fits both ways. minSize is returned
    // untested, so the text may still overflow at that size. With limits 27 and 11, sizes 27 to 12
    // are measured. A maxSize below minSize also gives minSize.
    for (int size = std::max(maxSize, minSize); size > minSize; --size) {
        // Without a font the size itself stands in for the cell height, matching the estimate
        // TextWidthPx makes.
        const double cellHeight = ttf ? CellHeight(*ttf, size) : size;
        if (TextWidthPx(text, size) <= width && cellHeight <= height) return size;
    }
    return minSize;
}

std::string PanelClockTextAt(const std::tm& local) {
    std::string text = FormatClock("%I:%M:%S %p", "00:00:00", local);
    // "09:05:00 AM" becomes "9:05:00 AM", while "12:05:00 AM" is left alone. The seven-segment
    // clock thus sees five or six digits and recomputes its widths from that count.
    if (!text.empty() && text[0] == '0') text.erase(0, 1);
    return text;
}

std::string PanelDateTextAt(const std::tm& local) { return FormatClock("%d/%m/%Y", "01/01/1970", local); }

std::string PanelClockText() { return PanelClockTextAt(LocalNow()); }

std::string PanelDateText() { return PanelDateTextAt(LocalNow()); }

int SevenSegmentMask(char digit) {
    static const int kMasks[10] = {63, 6, 91, 79, 102, 109, 125, 7, 127, 111};
    // The range test keeps the table index within 0..9.
    return digit >= '0' && digit <= '9' ? kMasks[digit - '0'] : 0;
}

std::vector<PxRect> SevenSegmentRects(char digit, const PxRect& box, double thickness) {
    const int mask = SevenSegmentMask(digit);
    const double h = std::max(box.y2 - box.y1, 1.0), w = std::max(box.x2 - box.x1, 1.0);
    // The thickness is held to 24 percent of the shorter side, so that opposite strokes leave an
    // opening between them.
    const double t = std::min(0.24 * std::min(h, w), std::max(thickness, 1.0));
    // v trims the stroke ends so that neighbouring segments look separate. A box 20 by 40 with
    // thickness 3 has t 3, v 1.26 and half 1.5, so the top stroke runs from 2.76 to 17.24.
    const double v = std::max(0.42 * t, 1.0), half = t / 2, mid = box.y1 + h / 2;
    const double x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    // The array order must match the bits of SevenSegmentMask, since the loop below pairs them by
    // index.
    const PxRect segments[7] = {
        {x1 + v + half, y2 - t, x2 - v - half, y2},          // top
        {x2 - t, mid + half, x2, y2 - v - half},             // upper right
        {x2 - t, y1 + v + half, x2, mid - half},             // lower right
        {x1 + v + half, y1, x2 - v - half, y1 + t},          // bottom
        {x1, y1 + v + half, x1 + t, mid - half},             // lower left
        {x1, mid + half, x1 + t, y2 - v - half},             // upper left
        {x1 + v + half, mid - half, x2 - v - half, mid + half},  // middle
    };
    std::vector<PxRect> out;
    // For '1' the mask is 6, so bits 1 and 2 select the two right strokes. A character that is not
    // a digit has mask 0 and yields an empty list.
    for (int bit = 0; bit < 7; ++bit)
        if (mask & (1 << bit)) out.push_back(segments[bit]);
    return out;
}

void SplitClockText(const std::string& text, std::string* clock, std::string* suffix) {
    // Both outputs must be valid and distinct from text, because they are emptied before text is
    // read.
    clock->clear();
    suffix->clear();
    bool inSuffix = false;
    for (char ch : text) {
        // ':' directly follows '9' in ASCII, so one range covers digits and colons. After the
        // first suffix character everything but spaces goes to the suffix: "9:05:00 AM" splits
        // into "9:05:00" and "AM".
        if (!inSuffix && ch >= '0' && ch <= ':') {
            clock->push_back(ch);
        } else if (ch != ' ') {
            inSuffix = true;
            suffix->push_back(ch);
        }
    }
}

// ---- the panel ----

void Velloc::DrawStatusPanel() {
    // Past this test the core, its renderer and its font can be used without further checks. The
    // mouse is not covered and is tested separately.
    if (!TopPanelOn || !g_Core || !g_Core->coreSDL || !g_Core->rend || !g_Core->rend->ttf) return;
    // Both samples come before the gauge and the bars read MemoryUsage and CoreUsage, so this
    // frame shows their latest state.
    SampleCpuUsage();
    SampleMemoryUsage();
    const PanelLayout L = BuildPanelLayout(PanelMenuOpen);
    const PanelMetrics M = BuildPanelMetrics(*this);
    double px = 0, py = 0;
    if (const Mouse* mouse = g_Core->mouse) {
        px = mouse->x;
        // Mouse y counts down from the top and panel y up from the bottom. With a height of 720, a
        // mouse y of 20 becomes 700. Without a mouse the pointer stays at 0, 0.
        py = std::max(M.H - mouse->y, 0.0);
    }
    auto hovered = [&](const PxRect& r) { return r.Contains(px, py); };
    // Lives until the method returns, so it spans all the drawing below. Later shapes paint over
    // earlier ones, which is why the menu comes last.
    SavedOverlayGlState saved(false);

    // The strip with its gold edge along the bottom.
    const Rgba gold{0.82, 0.78, 0.24, 1};
    FillPxRect(L.panel, {0.06, 0.08, 0.12, 0.96});
    FillPxRect({L.panel.x1, L.panel.y1, L.panel.x2, L.panel.y1 + 4}, gold);
    OutlinePxRect(L.panel, gold);

    // Block frames.
    auto frame = [&](const PxRect& r, const Rgba& fill, const Rgba& outline) {
        // Absent blocks are all zeros; without this test the half pixel inset would still give
        // them a tiny crossed outline.
        if (!r.HasArea()) return;
        FillPxRect(r, fill);
        OutlinePxRect(r, outline);
    };
    frame(L.memory, {0.08, 0.12, 0.14, 0.98}, {0.42, 0.7, 0.64, 1});
    frame(L.fps, {0.08, 0.12, 0.1, 0.98}, {0.44, 0.74, 0.48, 1});
    frame(L.cpu, {0.08, 0.1, 0.16, 0.98}, {0.54, 0.6, 0.76, 1});
    frame(L.clock, {0.015, 0.02, 0.028, 0.98}, gold);

    // Memory gauge.
    if (L.memory.HasArea()) {
        const PxRect in = Inset(L.memory, M.blockMargin);
        const double iw = std::max(in.x2 - in.x1, 1.0), ih = std::max(in.y2 - in.y1, 1.0);
        const int ps = ScalePxUnzoomed(std::max(M.T0 + 4, 15), 12, 48);
        // The gauge takes the width left beside the wider of the two labels, but no more than the
        // inner width or height. With iw 100, a label of 44 and a gap of 8, 48 remains, so an ih
        // of 60 gives a diameter of 48. The middle term has a floor so that a wide label cannot
        // squeeze the gauge away.
        const double d = std::min({iw, ih,
                                   std::max(Clamp(20, 16, 40), iw - std::max(TextWidthPx("100%", ps),
                                                                             TextWidthPx("MEM", M.T0)) -
                                                                   Clamp(8, 4, 16))});
        if (d > 0) {
            // Without a sample the disc stays empty and the text shows "--%", so that missing data
            // is not read as 0 percent.
            const double u = HasMemoryUsage() ? MemoryUsage() : 0;
            const double r = d / 2, cx = in.x1 + r, cy = in.y1 + ih / 2;
            const Rgba green{0.18, 0.82, 0.5, 0.98};
            FillCirclePx(cx, cy, r, {0.1, 0.13, 0.17, 0.96});
            // An almost full gauge is drawn as a plain disc. Otherwise the arc starts at the
            // bottom and grows counterclockwise, so 0.25 fills the lower right quarter.
            if (u >= 0.999)
                FillCirclePx(cx, cy, r, green);
            else if (u > 0)
                FillArcPx(cx, cy, r, -kPi / 2, u * 2 * kPi, green);
            OutlineCirclePx(cx, cy, r, {0.56, 0.86, 0.74, 1});
            const PxRect box{cx + r + Clamp(8, 4, 16), in.y1, in.x2, in.y2};
            if (box.HasArea()) {
                char value[32];
                if (HasMemoryUsage())
                    std::snprintf(value, sizeof value, "%.0f%%", u * 100);
                else
                    std::snprintf(value, sizeof value, "--%%");
                // Label over value needs two rows and enough height; otherwise both share one line
                // at the label's size.
                if (M.rows >= 2 && ih >= Clamp(42, 28, 72)) {
                    const double split = in.y1 + 0.56 * ih;
                    DrawTextCenteredInRect("MEM", {box.x1, split, box.x2, box.y2}, M.T0, {0.72, 0.92, 0.84, 1}, 0, 0);
                    DrawTextCenteredInRect(value, {box.x1, box.y1, box.x2, split}, ps, {0.94, 0.99, 0.96, 1}, 0, 0);
                } else {
                    DrawTextCenteredInRect(std::string("MEM ") + value, box, M.T0, {0.9, 0.97, 0.94, 1}, 0, 0);
                }
            }
        }
    }

    // FPS readout, refreshed at most every 200 ms.
    if (L.fps.HasArea()) {
        const PxRect in = Inset(L.fps, M.blockMargin);
        const double ih = std::max(in.y2 - in.y1, 1.0);
        const std::uint64_t now = static_cast<std::uint64_t>(SteadyMillis());
        char value[32];
        // The order test comes before the subtraction because the values are unsigned and a
        // smaller now would wrap round. A value stored at 1000 is reused at 1150 and replaced at
        // 1200.
        if (FpsCacheValid && now >= FpsCacheMs && now - FpsCacheMs < 200) {
            if (std::isfinite(CachedFps) && CachedFps >= 0)
                std::snprintf(value, sizeof value, "%.1f", CachedFps);
            else
                std::snprintf(value, sizeof value, "--.-");
        } else {
            const double t = g_Core->frameTotalTimer ? g_Core->frameTotalTimer->elapsed : 0.0;
            // The reciprocal of the elapsed time, so 0.016 gives 62.5. A missing timer or a time
            // near zero gives 0 instead of a division by zero.
            CachedFps = t > 1e-9 ? 1 / t : 0;
            FpsCacheMs = now;
            FpsCacheValid = true;
            std::snprintf(value, sizeof value, "%.1f", CachedFps);
        }
        const double split = in.y1 + (M.rows == 1 ? 0.54 : 0.48) * ih;
        DrawTextCenteredInRect("FPS", {in.x1, split, in.x2, in.y2}, M.T0, {0.74, 0.95, 0.78, 1}, 0, 0);
        DrawTextCenteredInRect(value, {in.x1, in.y1, in.x2, split}, ScalePxUnzoomed(std::max(M.T0 - 3, 9), 8, 40),
                               {0.95, 0.99, 0.96, 1}, 0, 0);
    }

    // One bar per core, coloured round the hue circle.
    const unsigned n = CpuCount();
    if (L.cpu.HasArea() && n > 0) {
        const PxRect in = Inset(L.cpu, M.blockMargin);
        if (in.x2 > in.x1 && in.y2 > in.y1) {
            const double iw = std::max(in.x2 - in.x1, 1.0), ih = std::max(in.y2 - in.y1, 1.0);
            double gap = 0, bar = iw;
            if (n > 1) {
                // The gap is a quarter of a core's share, at most 2 pixels. With iw 64 and 8
                // cores, the gap is 2 and the bar (64 - 14) / 8 = 6.25. With 64 cores the bar
                // would be 0.75, so the gaps are dropped and it becomes 1.
                gap = std::min(iw / (4.0 * n), 2.0);
                bar = (iw - gap * (n - 1)) / n;
                if (bar < 1) {
                    bar = iw / n;
                    gap = 0;
                }
            }
            const double cap = std::min(Clamp(2, 1, 4), ih);
            for (unsigned i = 0; i < n; ++i) {
                // Cutting at the inner edge stops rounding from pushing the last bar into the
                // frame.
                const double x1 = in.x1 + i * (bar + gap), x2 = std::min(x1 + bar, in.x2);
                if (x1 >= x2) continue;
                FillPxRect({x1, in.y1, x2, in.y2}, {0.05, 0.07, 0.11, 0.92});
                // Hue runs from 0 for the first core to 1 for the last. HsvToRgb wraps 1 to 0, so
                // both ends are red.
                const PanelRgb c = HsvToRgb(n > 1 ? static_cast<double>(i) / (n - 1) : 0.0, 0.8, 0.96);
                const double h = CoreUsage(i) * ih;
                if (h > 0) FillPxRect({x1, in.y1, x2, std::min(in.y1 + h, in.y2)}, {c.r, c.g, c.b, 0.98});
                // The cap marks the top of the track whatever the load, and is drawn after the bar
                // so that a full bar does not hide it.
                FillPxRect({x1, in.y2 - cap, x2, in.y2},
                           {std::min(c.r + 0.15, 1.0), std::min(c.g + 0.15, 1.0), std::min(c.b + 0.15, 1.0), 0.55});
            }
        }
    }

    // Start button.
    if (PanelMenuOpen) {
        // The open menu takes precedence over hovering, so the button looks the same wherever the
        // pointer is.
        FillPxRect(L.start, {0.12, 0.34, 0.2, 1});
        OutlinePxRect(L.start, {0.94, 1, 0.64, 1});
    } else if (hovered(L.start)) {
        FillPxRect(L.start, {0.13, 0.32, 0.19, 1});
        OutlinePxRect(L.start, {0.94, 1, 0.64, 1});
    } else {
        FillPxRect(L.start, {0.08, 0.26, 0.14, 1});
        OutlinePxRect(L.start, {0.7, 0.9, 0.5, 1});
    }
    DrawTextCenteredInRect("Start", L.start, M.T0, {0.95, 1, 0.92, 1}, 0, 0);

    // Task buttons: focused, normal or dim.
    for (const auto* list : {&L.firstRowTasks, &L.otherRowTasks}) {
        for (const PanelTaskButton& b : *list) {
            // The lookup can give null; such a button gets the normal colours instead of the dim
            // ones of a hidden or iconified window.
            const GLWindow* w = FindWindow(b.windowId);
            const bool shown = w && w->Visible && w->Active && !w->Iconified;
            Rgba fill{0.18, 0.14, 0.08, 1}, outline{0.84, 0.73, 0.26, 1};
            // shown is true only when w is set, so reading Focused here cannot go through a null
            // pointer.
            if (shown && w->Focused) {
                fill = {0.18, 0.22, 0.1, 1};
                outline = {1, 0.94, 0.32, 1};
            } else if (shown || !w) {
                fill = {0.14, 0.18, 0.26, 1};
                outline = {0.5, 0.58, 0.74, 1};
            }
            if (hovered(b.rect)) {
                fill.r += 0.08;
                fill.g += 0.08;
                fill.b += 0.08;
            }
            FillPxRect(b.rect, fill);
            OutlinePxRect(b.rect, outline);
            DrawTextCenteredInRect(b.label, b.rect, M.T0, {0.95, 0.97, 1, 1}, 0, 0);
        }
    }

    // Clock: the time alone with one row, the time over the date otherwise.
    {
        const std::string time = PanelClockText(), date = PanelDateText();
        const Rgba yellow{0.99, 0.92, 0.24, 1};
        // Shifts the text left and down. The date below uses only dx, so it keeps its vertical
        // centre.
        const double dx = -Clamp(7, 3, 16), dy = -Clamp(2, 1, 5);
        const PxRect& c = L.clock;
        if (M.rows == 1) {
            const int size = FitTextSize(time, c, M.T2, ScalePxUnzoomed(12, 10, 28), Clamp(10, 6, 20), Clamp(4, 2, 10));
            DrawTextCenteredInRect(time, c, size, yellow, dx, dy);
        } else {
            // The date gets the lower 43 percent with two rows and 34 percent with more, which
            // leaves the seven-segment digits extra height.
            const double split = c.y1 + (M.rows == 2 ? 0.43 : 0.34) * (c.y2 - c.y1);
            const double gap = Clamp(2, 0, 8);
            const PxRect timeBox{c.x1, split, c.x2, c.y2 - gap}, dateBox{c.x1, c.y1 + gap, c.x2, split};
            if (M.rows == 2) {
                const int size =
                    FitTextSize(time, timeBox, M.T2, ScalePxUnzoomed(11, 9, 24), Clamp(10, 6, 20), Clamp(3, 1, 8));
                DrawTextCenteredInRect(time, timeBox, size, yellow, dx, dy);
            } else {
                DrawSevenSegmentClock(time, timeBox);
            }
            const int size =
                FitTextSize(date, dateBox, M.T3, ScalePxUnzoomed(9, 8, 18), Clamp(10, 6, 20), Clamp(2, 1, 6));
            DrawTextCenteredInRect(date, dateBox, size, yellow, dx, 0);
        }
    }

    // The menu.
    if (PanelMenuOpen) {
        FillPxRect(L.menu, {0.07, 0.09, 0.13, 0.98});
        OutlinePxRect(L.menu, gold);
        int W = 1, H = 1;
        WindowSize(&W, &H);
        for (const PanelMenuItem& item : L.menuItems) {
            if (item.separator) {
                Rend* rend = PanelRend();
                // Skips only this separator; the remaining items are still drawn.
                if (!rend || !rend->Begin()) continue;
                const GLColor line(0.36f, 0.42f, 0.56f, 0.95f);
                // DrawLine is given NDC, unlike the pixel helpers, so the middle of the item is
                // converted here. In a window 600 high, an item from 290 to 310 gives 2 * 300 /
                // 600 - 1 = 0.
                const double y = 2 * ((item.rect.y1 + item.rect.y2) / 2) / H - 1;
                rend->DrawLine(&line, static_cast<float>(2 * item.rect.x1 / W - 1), static_cast<float>(y),
                               static_cast<float>(2 * item.rect.x2 / W - 1), static_cast<float>(y), 1);
                rend->End();
                continue;
            }
            if (hovered(item.rect)) {
                FillPxRect(item.rect, {0.18, 0.24, 0.34, 1});
                OutlinePxRect(item.rect, {0.92, 0.9, 0.28, 1});
            } else {
                FillPxRect(item.rect, {0.11, 0.14, 0.18, 1});
                OutlinePxRect(item.rect, {0.48, 0.56, 0.72, 1});
            }
            DrawTextLeftInRect(item.label, item.rect, M.T1, {0.96, 0.97, 1, 1}, Clamp(8, 6, 20));
        }
    }
}
