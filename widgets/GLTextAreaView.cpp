// The text area's layout in display rows (wrapped by characters), its
// scrolling by rows, the link to an attached scroll bar and a linked area,
// its mouse processing (wheel and drag selection) and its drawing.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "app/util/Utf8.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLTextArea.h"
#include "widgets/GLWindow.h"
#include "widgets/WidgetInput.h"

namespace {

// Null while there is no renderer. CellWidth and LineHeight then fall back to sizes estimated from
// px, so layout works without a font.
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
    // Window coordinates span 2 units over the window's height, so H * 0.5 turns them into pixels,
    // and a tenth of the area's height becomes the font size. A height of 0.5 in a 600 pixel
    // window is 150 pixels and gives size 15.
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
    // Converts pixels to window units, which run over 2 across the window: a cell of 8 pixels in a
    // window 800 wide is 0.02.
    return 2.0 * cell / W;
}

double GLTextArea::LineHeight(int px) const {
    if (px <= 0) px = 1;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    int cell = px;
    if (TTF* ttf = CoreTTF()) cell = ttf->GetCellHeight(px);
    if (cell <= 0) cell = 1;
    // Line spacing stretches the font's cell height, and the floor of 10 / H keeps a row at least
    // 5 pixels high. A 16 pixel cell at spacing 1.25 and H = 800 gives 0.05, or 20 pixels.
    return std::max(10.0 / H, 2.0 * cell / H * LineSpacing);
}

int GLTextArea::CharsPerRow(int px) const {
    // The top edge has the larger y. An area without size still reports one column, so the row
    // arithmetic never divides by zero.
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
    // Only whole rows count: room for 4.6 rows gives 4. The result is at least 1 even when the
    // insets use up the height.
    return std::max(1, static_cast<int>(std::trunc(room / std::max(LineHeight(px), 1e-9) + 1e-9)));
}

// ---- display rows ----

std::vector<std::pair<int, int>> GLTextArea::RowsOf(const LineChars& chars, int perRow) {
    // Row breaks follow from the columns alone. At 4 per row, three narrow characters, a wide one
    // and a narrow one have the columns 0, 1, 2, 3 and 5 of 6; the wide one would end at 5, so the
    // rows are (0, 3) and (3, 3).
    std::vector<std::pair<int, int>> rows;
    perRow = std::max(perRow, 1);
    int first = 0;
    const std::size_t n = chars.column.size();
    for (std::size_t k = 0; k < n; ++k) {
        const int end = k + 1 < n ? chars.column[k + 1] : chars.columns;
        // A character that would pass the row's end starts the next row
        // (unless it is the row's first: wider than a row, it fills one).
        if (end - first > perRow && chars.column[k] > first) {
            rows.push_back({first, chars.column[k] - first});
            first = chars.column[k];
        }
    }
    // The last row is added even when it is empty, so an empty line still has one row, (0, 0), and
    // callers may use the first and last entries unchecked.
    rows.push_back({first, chars.columns - first});
    return rows;
}

int GLTextArea::RowsOfLine(int line, int perRow) const {
    // The count has to agree with RowsOf, from which the rows themselves are taken. Ten
    // single-cell characters at 4 per row give (10 + 3) / 4 = 3, and an empty line is raised to 1.
    const LineChars chars = CharsOfLine(line);
    // Without wide characters the rows are plain shares of the columns.
    if (chars.columns == static_cast<int>(chars.index.size()))
        return std::max(1, (chars.columns + perRow - 1) / perRow);
    return static_cast<int>(RowsOf(chars, perRow).size());
}

int GLTextArea::DisplayRowCount(int px) const {
    const int c = CharsPerRow(px);
    long long rows = 0;
    for (int line = 0, count = LineCount(); line < count; ++line) rows += RowsOfLine(line, c);
    return static_cast<int>(std::max<long long>(1, rows));
}

GLTextArea::RowInfo GLTextArea::DisplayRowInfo(int row, int px) const {
    const int c = CharsPerRow(px);
    // Whole lines are subtracted until the row falls inside one. With lines of 1, 3 and 2 rows,
    // row 3 leaves 2 after the first line and is the third row of the second. A row past the end
    // resolves to the last row of the last line.
    int remaining = std::max(row, 0);
    const int lines = LineCount();
    for (int line = 0; line < lines; ++line) {
        const int rows = RowsOfLine(line, c);
        if (remaining < rows || line == lines - 1) {
            const auto spans = RowsOf(CharsOfLine(line), c);
            const auto& span = spans[static_cast<std::size_t>(std::min(remaining, static_cast<int>(spans.size()) - 1))];
            return RowInfo{line, span.first, span.second};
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
    // The first row that reaches the column: a caret at a wrap point shows
    // at the end of the upper row.
    const auto spans = RowsOf(CharsOfLine(line), c);
    // With the rows (0, 4) and (4, 3), column 4 satisfies the first row and gives column 4 there,
    // while column 5 gives column 1 of the second.
    for (std::size_t k = 0; k < spans.size(); ++k)
        if (column <= spans[k].first + spans[k].second)
            return {before + static_cast<int>(k), column - spans[k].first};
    return {before + static_cast<int>(spans.size()) - 1, spans.back().second};
}

int GLTextArea::IndexAtDisplayRowColumn(int row, int column, int px) const {
    const RowInfo r = DisplayRowInfo(row, px);
    // The column is limited to the row's own width, so a position aimed past a short row lands at
    // its end and not in the next row.
    return IndexOfColumn(r.line, r.first + std::min(r.count, std::max(column, 0)));
}

int GLTextArea::HitTestIndex(double x, double y) const {
    if (!(x1 < x2) || !(y1 > y2)) return 0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    const int px = FontSizePx();
    // The distance from the top of the first visible row down to the pointer, negative above it;
    // inView then stays 0. A pointer below the text is held to the last visible row, and that
    // limit is applied before the conversion to int.
    const double d = y1 + dy - TextInset / H - y;
    int inView = 0;
    if (d >= 0)
        inView = static_cast<int>(
            std::min<double>(std::floor(d / std::max(LineHeight(px), 1e-9)), VisibleRowCount(px) - 1));
    const double cells = (x - (x1 + dx + TextInset / W)) / std::max(CellWidth(px), 1e-9);
    const int row = std::min(DisplayRowCount(px) - 1, std::max(0, inView + ScrollRow));
    // The character boundary nearest to the pointer in that row: a click on
    // a character's right half (a wide one's second cell) puts the caret
    // after it.
    const RowInfo r = DisplayRowInfo(row, px);
    const LineChars chars = CharsOfLine(r.line);
    // A pointer left of the text counts as the row's start and one to the right as its end. The
    // fraction is kept, because the comparison with each character's middle needs it.
    const double target = r.first + std::clamp(cells, 0.0, static_cast<double>(r.count));
    for (std::size_t k = 0; k < chars.index.size(); ++k) {
        const int from = chars.column[k], to = k + 1 < chars.column.size() ? chars.column[k + 1] : chars.columns;
        if (from < r.first) continue;
        if (from >= r.first + r.count) break;
        // A wide character in columns 3 to 5 has its middle at 4: a target of 3.9 returns its own
        // index, while 4.2 goes on to the next character or the row's end.
        if (target < (from + to) / 2.0) return chars.index[k];
    }
    return IndexOfColumn(r.line, r.first + r.count);
}

// ---- scrolling and the scroll bar ----

int GLTextArea::MaxScrollRow(int px) const { return std::max(0, DisplayRowCount(px) - VisibleRowCount(px)); }

void GLTextArea::EnsureCaretVisible(int px) {
    // Scrolls by the least amount that shows the caret. With 5 visible rows from row 2 and the
    // caret in row 9, ScrollRow becomes 9 - 5 + 1 = 5 and the caret is in the bottom row.
    const int r = DisplayRowOfIndex(Caret, px).first;
    const int v = VisibleRowCount(px);
    if (r < ScrollRow)
        ScrollRow = r;
    else if (r >= ScrollRow + v)
        ScrollRow = r - v + 1;
    // The caret's row alone is not enough: after the text has shrunk, the old position can lie
    // past the last full page.
    ScrollRow = std::clamp(ScrollRow, 0, MaxScrollRow(px));
}

void GLTextArea::AttachScrollBar(GLScrollBarV* bar) {
    // Passing null detaches the bar, since UpdateScrollBar returns at once without one.
    ScrollBar = bar;
    UpdateScrollBar(FontSizePx());
}

void GLTextArea::FollowLinkedArea() {
    GLTextArea* other = LinkedArea;
    if (!other || other == this) return;
    const int px = other->FontSize > 0 ? other->FontSize : other->AutoFontSize(other->y1, other->y2);
    // Only the other area's row is set, limited to its own text, and its own link is not followed.
    // Two areas may therefore link to each other without endless recursion.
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
    // The thumb's share of the track is the visible part of the total: 10 of 40 gives 0.25 and a
    // page step of 0.225. It never falls below 0.03, so that it can still be grabbed in a long
    // text.
    const double f = std::clamp(static_cast<double>(v) / std::max(total, 1), 0.03, 1.0);
    bar->ThumbFraction = f;
    bar->PageStep = 0.9 * f;
    // While the user holds the bar, its position is the input that SyncFromScrollBar reads, and
    // writing it here would pull the thumb away from the pointer.
    if (!bar->Dragging && !bar->Held) {
        // Position 1 is the top and 0 the bottom, the reverse of the row order: row 3 of 12 gives
        // 0.75. The test on rows - v keeps m = 0 out of the division.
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
    // The inverse of the formula in UpdateScrollBar: position 0.75 with m = 12 gives row 3 again.
    // Rounding to the nearest row keeps small floating-point errors from shifting the text on each
    // round trip.
    ScrollRow = std::min(m, std::max(0, static_cast<int>(std::lround((1.0 - p) * m))));
    FollowLinkedArea();
}

// ---- mouse processing ----

void GLTextArea::MouseProcessing() {
    if (!Active || !Visible || !(x1 < x2) || !(y1 > y2)) return;
    Mouse* mouse = CoreMouse();
    if (!mouse) return;
    const int px = FontSizePx();
    // The bar is read before it is written. In the other order the old ScrollRow would overwrite a
    // position that the bar has just been given.
    if (ScrollBar) SyncFromScrollBar(px);
    if (!ScrollBar || !(ScrollBar->Dragging || ScrollBar->Held)) UpdateScrollBar(px);
    const double mx = mouse->normX, my = mouse->normY;
    const MouseButtons btn = ReadMouseButtons(*mouse);
    const bool inside = IsInside(mx, my);
    if (inside) Hovered = true;
    // Entries 3 and 4 are the wheel's up and down steps. A focused area scrolls even when the
    // pointer is elsewhere.
    if ((inside || Focused) && (btn.wentDown[3] || btn.wentDown[4])) {
        ScrollRow += btn.wentDown[3] ? -WheelStep : WheelStep;
        ScrollRow = std::clamp(ScrollRow, 0, MaxScrollRow(px));
        // The new row has to reach the bar now, or the next SyncFromScrollBar would put the old
        // one back.
        UpdateScrollBar(px);
        CaptureMouse();
    }
    // The drag goes on while the button is held, even outside the area, where HitTestIndex returns
    // the nearest position in the visible rows.
    if (MouseSelecting && btn.down[0]) {
        SetCaret(HitTestIndex(mx, my), true);
        PreferredColumn = -1;
        EnsureCaretVisible(px);
        UpdateScrollBar(px);
        CaptureMouse();
    }
    // Reading the button's state here ends the drag even when no release event reached the area.
    if (!btn.down[0]) MouseSelecting = false;
    if (btn.down[0] && inside) CaptureMouse();
}

// ---- drawing ----

void GLTextArea::Draw(double dx1, double dy1, double dx2, double dy2, double ox, double oy) {
    x1 = dx1;
    y1 = dy1;
    x2 = dx2;
    y2 = dy2;
    // The rectangle is stored first because the layout is measured from these fields, and
    // Normalize follows so that everything below sees a caret and line index that match the text.
    Normalize();
    if (!Visible || !(x2 > x1) || !(y1 > y2)) return;
    const int px = FontSizePx();
    if (ScrollBar) SyncFromScrollBar(px);
    if (!ScrollBar || !(ScrollBar->Dragging || ScrollBar->Held)) {
        // A read-only area without focus stays where it was scrolled. The drawn values are not
        // updated either, so once it gains focus a caret or text that differs from them brings the
        // caret into view.
        if (!(ReadOnly && !Focused)) {
            // Length and line count stand in for comparing the whole text at every drawing.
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
    // The offsets move only what is drawn; wrapping and row counts keep using the stored
    // rectangle.
    const double L = x1 + ox, R = x2 + ox, T = y1 + oy, B = y2 + oy;
    const bool depth = glIsEnabled(GL_DEPTH_TEST);
    if (depth) {
        // Flushing before the depth test is switched lets drawing queued earlier finish under the
        // state it was issued for. The flush at the end does the same for the area's own drawing.
        rend->Flush();
        glDisable(GL_DEPTH_TEST);
    }
    FillWindowRect(FillColor, L, T, R, B);
    if (rend->ttf) {
        int W = 1, H = 1;
        WindowPixelSize(&W, &H);
        const double ix = TextInset / W, iy = TextInset / H;
        const double h = LineHeight(px), w = CellWidth(px);
        const int v = VisibleRowCount(px);
        rend->SetClipRect(F(L), F(T), F(R), F(B));
        const bool texturing = glIsEnabled(GL_TEXTURE_2D);
        if (!texturing) glEnable(GL_TEXTURE_2D);
        if (!Text.empty())
            DrawRows(px, L, T, R, ix, iy, h, w, v);
        else if (!Placeholder.empty() && PlaceholderColor)
            rend->ttf->DrawText(Placeholder.c_str(), px, PlaceholderColor, F(L + ix), F(T - iy - h / 2));
        if (!texturing) glDisable(GL_TEXTURE_2D);
        if (Focused) DrawCaret(px, L, T, R, ix, iy, h, w, v);
        // The clip is lifted before the outline, so that the part of a thick border outside the
        // rectangle is not cut off.
        rend->ClearClip();
    }
    if (ShowBorder) DrawClosedOutline(Focused ? FocusBorderColor : BorderColor, L, T, R, B, BorderWidth);
    if (depth) {
        rend->Flush();
        glEnable(GL_DEPTH_TEST);
    }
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
    // Here k is the row within the current line. Walking on from it avoids a DisplayRowInfo call
    // per row, which would measure the text from its first line each time.
    int line = 0, k = std::max(ScrollRow, 0);
    int rows = RowsOfLine(0, c);
    while (k >= rows && line < lines - 1) {
        k -= rows;
        rows = RowsOfLine(++line, c);
    }
    // True only when the scroll position lies past the last row, where there is nothing to draw.
    if (k >= rows) return;
    LineChars chars = CharsOfLine(line);
    std::vector<std::pair<int, int>> spansOfRows = RowsOf(chars, c);
    std::vector<ColorSpan> spans;
    int spansLine = -1;
    // The byte index where a column of the line begins (its end past the
    // last character).
    const auto indexAt = [&](int column) {
        const auto it = std::lower_bound(chars.column.begin(), chars.column.end(), column);
        const std::size_t i = static_cast<std::size_t>(it - chars.column.begin());
        return i < chars.index.size() ? chars.index[i] : LineEnd(line);
    };
    for (int i = 0; i < v; ++i) {
        const auto [first, count] = spansOfRows[static_cast<std::size_t>(k)];
        const int ls = LineStart(line), le = LineEnd(line);
        const double top = T - iy - i * h, bottom = top - h;
        if (selection && SelectionColor && ls < e && s < le) {
            const int a = ColumnOfIndex(chars, std::max(ls, s)), b = ColumnOfIndex(chars, std::min(le, e));
            // Turns line columns into cells of this row. For the row (4, 3) and a selection of
            // columns 2 to 6, the values -2 and 2 become 0 and 2, so its first two cells are
            // marked. Rows outside the selection get u = z and no mark.
            const int u = std::clamp(a - first, 0, count), z = std::clamp(b - first, 0, count);
            if (u < z) {
                const double xs = std::min(R - ix, std::max(tl, tl + w * u));
                const double xe = std::min(R - ix, std::max(tl, tl + w * z));
                if (xe > xs) FillWindowRect(SelectionColor, xs, top, xe, bottom);
            }
        }
        const float centre = F((top + bottom) / 2);
        if (!Markup()) {
            if (count > 0) {
                const int from = indexAt(first), to = indexAt(first + count);
                const std::string piece = Text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
                ttf->DrawText(piece.c_str(), px, TextColor, F(tl), centre);
            }
        } else {
            // The spans are built from the whole line and not from the row, because a colour set
            // in an upper row carries on into the rows below it. They are kept until the line
            // changes.
            if (spansLine != line) {
                spans = BuildColorSpans(Text.substr(static_cast<std::size_t>(ls), static_cast<std::size_t>(le - ls)),
                                        *TextColor);
                spansLine = line;
            }
            // Each span's characters that fall into the row's columns, in
            // the span's colour.
            int offset = 0;
            for (const ColorSpan& span : spans) {
                std::string piece;
                int pieceColumn = -1;
                for (std::size_t p = 0; p < span.text.size();) {
                    const Utf8Character ch = DecodeUtf8(span.text, p);
                    // The offset counts columns across all spans of the line, so it must also
                    // advance over characters that belong to other rows.
                    if (offset >= first && offset < first + count) {
                        if (pieceColumn < 0) pieceColumn = offset;
                        piece.append(span.text, p, ch.length);
                    }
                    offset += CharacterCells(ch);
                    p += ch.length;
                }
                if (!piece.empty()) {
                    const GLColor colour(span.r, span.g, span.b, span.a);
                    // A piece starts at its own column: with first = 4 and a piece from column 6
                    // on, it is drawn two cells from the left edge.
                    ttf->DrawText(piece.c_str(), px, &colour, F(tl + w * (pieceColumn - first)), centre);
                }
            }
        }
        // After a line's last row the next line's characters and rows are loaded together. After
        // the text's last row the loop ends, even if visible rows remain.
        if (++k >= static_cast<int>(spansOfRows.size())) {
            if (line >= lines - 1) break;
            k = 0;
            chars = CharsOfLine(++line);
            spansOfRows = RowsOf(chars, c);
        }
    }
}

void GLTextArea::DrawCaret(int px, double L, double T, double R, double ix, double iy, double h, double w, int v) {
    const std::uint64_t now = TicksMs();
    // The blink advances only when the area is drawn, by one change per call however much time has
    // passed.
    if (now - CaretBlinkStart >= CaretBlinkMs) {
        CaretBlinkStart = now;
        CaretVisible = !CaretVisible;
    }
    if (!CaretVisible) return;
    const auto [r, k] = DisplayRowOfIndex(Caret, px);
    if (r < ScrollRow || r >= ScrollRow + v) return;
    const double tl = L + ix;
    // A caret at a wrap point stands after the row's last cell, so it is held at the right inset
    // to stay inside the text's margins.
    const double x = std::min(R - ix, std::max(tl, tl + k * w));
    const double y = T - iy - (r - ScrollRow) * h;
    DrawWindowLine(CaretColor, x, y, x, y - h, 2);
}

void GLTextArea::DrawInParent(double ox, double oy) { DrawInClientRect(ox, oy); }
