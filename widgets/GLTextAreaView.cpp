// The text area's layout in display rows (wrapped by characters), its
// scrolling by rows, the link to an attached scroll bar and a linked area,
// its mouse processing (wheel and drag selection) and its drawing.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLTextArea.h"
#include "widgets/GLWindow.h"
#include "widgets/WidgetInput.h"

namespace {

TTF* CoreTTF() {
    Rend* rend = CoreRend();
    return rend ? rend->ttf : nullptr;
}

float F(double v) { return static_cast<float>(v); }

}  // namespace

// ---- metrics ----

int GLTextArea::AutoFontSize(double top, double bottom) const {
    if (!g_Core || !g_Core->coreSDL) return 14;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double size = std::floor(std::fabs(top - bottom) * H * 0.5 * 0.1);
    return static_cast<int>(std::clamp(size, 9.0, 42.0));
}

int GLTextArea::FontSizePx() const { return FontSize > 0 ? FontSize : AutoFontSize(y1, y2); }

double GLTextArea::CellWidth(int px) const {
    if (px <= 0) px = 1;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    int cell = 0;
    if (TTF* ttf = CoreTTF())
        cell = ttf->GetCellWidth(px);
    else
        cell = std::max(1, static_cast<int>(std::lround(px * 0.5)));
    if (cell <= 0) cell = 1;
    return 2.0 * cell / W;
}

double GLTextArea::LineHeight(int px) const {
    if (px <= 0) px = 1;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    int cell = px;
    if (TTF* ttf = CoreTTF()) cell = ttf->GetCellHeight(px);
    if (cell <= 0) cell = 1;
    return std::max(10.0 / H, 2.0 * cell / H * LineSpacing);
}

int GLTextArea::CharsPerRow(int px) const {
    if (!(x1 < x2) || !(y1 > y2)) return 1;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double room = std::max((x2 - x1) - 2.0 * TextInset / W, 1e-9);
    // The small allowance keeps a row that fits exactly from losing its last
    // column to rounding.
    return std::max(1, static_cast<int>(std::trunc(room / std::max(CellWidth(px), 1e-9) + 1e-9)));
}

int GLTextArea::VisibleRowCount(int px) const {
    if (!(x1 < x2) || !(y1 > y2)) return 1;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double room = std::max((y1 - y2) - 2.0 * TextInset / H, 1e-9);
    return std::max(1, static_cast<int>(std::trunc(room / std::max(LineHeight(px), 1e-9) + 1e-9)));
}

// ---- display rows ----

int GLTextArea::ColumnsOfLine(int line) const {
    const std::size_t next = static_cast<std::size_t>(line) + 1;
    if (Markup() || line < 0 || next >= LineStarts.size()) return LineColumnCount(line);
    return std::max(0, LineStarts[next] - 1 - LineStarts[next - 1]);
}

int GLTextArea::RowsOfLine(int line, int perRow) const {
    const int n = ColumnsOfLine(line);
    return std::max(1, (n + perRow - 1) / perRow);
}

int GLTextArea::DisplayRowCount(int px) const {
    const int c = CharsPerRow(px);
    long long rows = 0;
    for (int line = 0, count = LineCount(); line < count; ++line) rows += RowsOfLine(line, c);
    return static_cast<int>(std::max<long long>(1, rows));
}

GLTextArea::RowInfo GLTextArea::DisplayRowInfo(int row, int px) const {
    const int c = CharsPerRow(px);
    int remaining = std::max(row, 0);
    const int lines = LineCount();
    for (int line = 0; line < lines; ++line) {
        const int n = ColumnsOfLine(line);
        const int rows = std::max(1, (n + c - 1) / c);
        if (remaining < rows || line == lines - 1) {
            const int k = std::min(remaining, rows - 1);
            return RowInfo{line, c * k, std::min(c, std::max(0, n - c * k))};
        }
        remaining -= rows;
    }
    return RowInfo{};
}

std::pair<int, int> GLTextArea::DisplayRowOfIndex(int index, int px) const {
    const int c = CharsPerRow(px);
    const auto [line, column] = LineColumnOfIndex(index);
    int before = 0;
    for (int l = 0; l < line; ++l) before += RowsOfLine(l, c);
    if (column >= 1 && column % c == 0) return {before + column / c - 1, c};
    return {before + column / c, column % c};
}

int GLTextArea::IndexAtDisplayRowColumn(int row, int column, int px) const {
    const RowInfo r = DisplayRowInfo(row, px);
    return IndexOfColumn(r.line, r.first + std::min(r.count, std::max(column, 0)));
}

int GLTextArea::HitTestIndex(double x, double y) const {
    if (!(x1 < x2) || !(y1 > y2)) return 0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    const int px = FontSizePx();
    const double d = y1 + dy - TextInset / H - y;
    int inView = 0;
    if (d >= 0)
        inView = static_cast<int>(
            std::min<double>(std::floor(d / std::max(LineHeight(px), 1e-9)), VisibleRowCount(px) - 1));
    const double cells = (x - (x1 + dx + TextInset / W)) / std::max(CellWidth(px), 1e-9);
    const int column = static_cast<int>(std::clamp<double>(std::round(cells), -1e9, 1e9));
    const int row = std::min(DisplayRowCount(px) - 1, std::max(0, inView + ScrollRow));
    return IndexAtDisplayRowColumn(row, column, px);
}

// ---- scrolling and the scroll bar ----

int GLTextArea::MaxScrollRow(int px) const { return std::max(0, DisplayRowCount(px) - VisibleRowCount(px)); }

void GLTextArea::EnsureCaretVisible(int px) {
    const int r = DisplayRowOfIndex(Caret, px).first;
    const int v = VisibleRowCount(px);
    if (r < ScrollRow)
        ScrollRow = r;
    else if (r >= ScrollRow + v)
        ScrollRow = r - v + 1;
    ScrollRow = std::clamp(ScrollRow, 0, MaxScrollRow(px));
}

void GLTextArea::AttachScrollBar(GLScrollBarV* bar) {
    ScrollBar = bar;
    UpdateScrollBar(FontSizePx());
}

void GLTextArea::FollowLinkedArea() {
    GLTextArea* other = LinkedArea;
    if (!other || other == this) return;
    const int px = other->FontSize > 0 ? other->FontSize : other->AutoFontSize(other->y1, other->y2);
    other->ScrollRow = std::min(other->MaxScrollRow(px), std::max(0, ScrollRow));
}

void GLTextArea::UpdateScrollBar(int px) {
    GLScrollBarV* bar = ScrollBar;
    if (!bar) return;
    const int rows = DisplayRowCount(px);
    const int total = Markup() ? rows : LineCount();
    const int v = VisibleRowCount(px);
    const int m = std::max(0, rows - v);
    ScrollRow = std::clamp(ScrollRow, 0, m);
    bar->Visible = total > v || AlwaysShowScrollBar;
    const double f = std::clamp(static_cast<double>(v) / std::max(total, 1), 0.03, 1.0);
    bar->ThumbFraction = f;
    bar->PageStep = 0.9 * f;
    if (!bar->Dragging && !bar->Held) {
        bar->Position = rows - v > 0 ? 1.0 - static_cast<double>(ScrollRow) / m : 1.0;
        bar->ClampValues();
    }
    FollowLinkedArea();
}

void GLTextArea::SyncFromScrollBar(int px) {
    GLScrollBarV* bar = ScrollBar;
    if (!bar) return;
    const int m = DisplayRowCount(px) - VisibleRowCount(px);
    if (m <= 0) {
        ScrollRow = 0;
        return;
    }
    const double p = std::isfinite(bar->Position) ? std::clamp(bar->Position, 0.0, 1.0) : 0.0;
    ScrollRow = std::min(m, std::max(0, static_cast<int>(std::lround((1.0 - p) * m))));
    FollowLinkedArea();
}

// ---- mouse processing ----

void GLTextArea::MouseProcessing() {
    if (!Active || !Visible || !(x1 < x2) || !(y1 > y2)) return;
    Mouse* mouse = CoreMouse();
    if (!mouse) return;
    const int px = FontSizePx();
    if (ScrollBar) SyncFromScrollBar(px);
    if (!ScrollBar || !(ScrollBar->Dragging || ScrollBar->Held)) UpdateScrollBar(px);
    const double mx = mouse->normX, my = mouse->normY;
    const MouseButtons btn = ReadMouseButtons(*mouse);
    const bool inside = IsInside(mx, my);
    if (inside) Hovered = true;
    if ((inside || Focused) && (btn.wentDown[3] || btn.wentDown[4])) {
        ScrollRow += btn.wentDown[3] ? -WheelStep : WheelStep;
        ScrollRow = std::clamp(ScrollRow, 0, MaxScrollRow(px));
        UpdateScrollBar(px);
        CaptureMouse();
    }
    if (MouseSelecting && btn.down[0]) {
        SetCaret(HitTestIndex(mx, my), true);
        PreferredColumn = -1;
        EnsureCaretVisible(px);
        UpdateScrollBar(px);
        CaptureMouse();
    }
    if (!btn.down[0]) MouseSelecting = false;
    if (btn.down[0] && inside) CaptureMouse();
}

// ---- drawing ----

void GLTextArea::Draw(double dx1, double dy1, double dx2, double dy2, double ox, double oy) {
    x1 = dx1;
    y1 = dy1;
    x2 = dx2;
    y2 = dy2;
    Normalize();
    if (!Visible || !(x2 > x1) || !(y1 > y2)) return;
    const int px = FontSizePx();
    if (ScrollBar) SyncFromScrollBar(px);
    if (!ScrollBar || !(ScrollBar->Dragging || ScrollBar->Held)) {
        if (!(ReadOnly && !Focused)) {
            const bool changed = Caret != drawnCaret_ || Text.size() != drawnLength_ || LineCount() != drawnLineCount_;
            if (changed) EnsureCaretVisible(px);
            drawnCaret_ = Caret;
            drawnLength_ = Text.size();
            drawnLineCount_ = LineCount();
        }
        UpdateScrollBar(px);
    }

    Rend* rend = CoreRend();
    if (!rend) return;
    const double L = x1 + ox, R = x2 + ox, T = y1 + oy, B = y2 + oy;
    const bool depth = glIsEnabled(GL_DEPTH_TEST);
    if (depth) glDisable(GL_DEPTH_TEST);
    FillWindowRect(FillColor, L, T, R, B);
    if (rend->ttf) {
        int W = 1, H = 1;
        WindowPixelSize(&W, &H);
        const double ix = TextInset / W, iy = TextInset / H;
        const double h = LineHeight(px), w = CellWidth(px);
        const int v = VisibleRowCount(px);
        glEnable(GL_STENCIL_TEST);
        rend->SetClipRect(F(L), F(T), F(R), F(B));
        const bool texturing = glIsEnabled(GL_TEXTURE_2D);
        if (!texturing) glEnable(GL_TEXTURE_2D);
        if (!Text.empty())
            DrawRows(px, L, T, R, ix, iy, h, w, v);
        else if (!Placeholder.empty() && PlaceholderColor)
            rend->ttf->DrawText(Placeholder.c_str(), px, PlaceholderColor, F(L + ix), F(T - iy - h / 2));
        if (!texturing) glDisable(GL_TEXTURE_2D);
        if (Focused) DrawCaret(px, L, T, R, ix, iy, h, w, v);
        glDisable(GL_STENCIL_TEST);
    }
    if (ShowBorder) DrawClosedOutline(Focused ? FocusBorderColor : BorderColor, L, T, R, B, BorderWidth);
    if (depth) glEnable(GL_DEPTH_TEST);
}

void GLTextArea::DrawRows(int px, double L, double T, double R, double ix, double iy, double h, double w, int v) {
    TTF* ttf = CoreTTF();
    if (!ttf || !TextColor) return;
    const int c = CharsPerRow(px);
    const bool selection = HasSelection();
    const auto [s, e] = SelectionRange();
    const double tl = L + ix;
    // The line of the first row shown, found once; the rows below follow it.
    const int lines = LineCount();
    int line = 0, k = std::max(ScrollRow, 0);
    int n = ColumnsOfLine(0);
    int rows = std::max(1, (n + c - 1) / c);
    while (k >= rows && line < lines - 1) {
        k -= rows;
        n = ColumnsOfLine(++line);
        rows = std::max(1, (n + c - 1) / c);
    }
    if (k >= rows) return;
    std::vector<ColorSpan> spans;
    int spansLine = -1;
    for (int i = 0; i < v; ++i) {
        const int first = c * k, count = std::min(c, std::max(0, n - c * k));
        const int ls = LineStart(line), le = LineEnd(line);
        const double top = T - iy - i * h, bottom = top - h;
        if (selection && SelectionColor) {
            int a = -1, b = -1;
            if (!Markup() && std::max(ls, s) < std::min(le, e)) {
                a = std::max(ls, s) - ls;
                b = std::min(le, e) - ls;
            } else if (Markup() && ls < e && s < le) {
                a = ls < s ? MarkupColumnOfIndex(line, s) : 0;
                b = e < le ? MarkupColumnOfIndex(line, std::max(ls, e)) : n;
            }
            const int u = std::clamp(a - first, 0, count), z = std::clamp(b - first, 0, count);
            if (a >= 0 && u < z) {
                const double xs = std::min(R - ix, std::max(tl, tl + w * u));
                const double xe = std::min(R - ix, std::max(tl, tl + w * z));
                if (xe > xs) FillWindowRect(SelectionColor, xs, top, xe, bottom);
            }
        }
        const float centre = F((top + bottom) / 2);
        if (!Markup()) {
            if (count > 0) {
                const std::string piece = Text.substr(static_cast<std::size_t>(ls + first), static_cast<std::size_t>(count));
                ttf->DrawText(piece.c_str(), px, TextColor, F(tl), centre);
            }
        } else {
            if (spansLine != line) {
                spans = BuildColorSpans(Text.substr(static_cast<std::size_t>(ls), static_cast<std::size_t>(le - ls)),
                                        *TextColor);
                spansLine = line;
            }
            int offset = 0;
            for (const ColorSpan& span : spans) {
                const int len = static_cast<int>(span.text.size());
                const int from = std::max(offset, first), to = std::min(offset + len, first + count);
                if (from < to) {
                    const GLColor colour(span.r, span.g, span.b, span.a);
                    const std::string piece = span.text.substr(static_cast<std::size_t>(from - offset),
                                                               static_cast<std::size_t>(to - from));
                    ttf->DrawText(piece.c_str(), px, &colour, F(tl + w * (from - first)), centre);
                }
                offset += len;
            }
        }
        if (++k >= rows) {
            if (line >= lines - 1) break;
            k = 0;
            n = ColumnsOfLine(++line);
            rows = std::max(1, (n + c - 1) / c);
        }
    }
}

void GLTextArea::DrawCaret(int px, double L, double T, double R, double ix, double iy, double h, double w, int v) {
    const std::uint64_t now = TicksMs();
    if (now - CaretBlinkStart >= CaretBlinkMs) {
        CaretBlinkStart = now;
        CaretVisible = !CaretVisible;
    }
    if (!CaretVisible) return;
    const auto [r, k] = DisplayRowOfIndex(Caret, px);
    if (r < ScrollRow || r >= ScrollRow + v) return;
    const double tl = L + ix;
    const double x = std::min(R - ix, std::max(tl, tl + k * w));
    const double y = T - iy - (r - ScrollRow) * h;
    DrawWindowLine(CaretColor, x, y, x, y - h, 2);
}

void GLTextArea::DrawInParent(double ox, double oy) { DrawInClientRect(ox, oy); }
