/*
 * Keeps a text, its split into lines and a caret, and draws the visible cells with OpenGL. Layout
 * derives Lines from Text, caret moves set the scroll and the visible row and column, and
 * UpdateCaretIndex turns those into the byte position that editing uses. Code that changes Text
 * must therefore run Layout before UpdateCaretIndex. Each draw sets its cell counts, refreshes
 * these values through PrepareDraw, steps the blink and hands DrawCells a function that places the
 * cell corners.
 */
#include "render/QuadrixText.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Core.h"
#include "app/Joystick.h"
#include "app/util/UtilLog.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/WindowEnv.h"

namespace {

int Trunc(double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); }

// Joystick axis i (0 first), 0 without a joystick or that axis.
double Axis(std::size_t i) {
    const Joystick* j = g_Core ? g_Core->joystick : nullptr;
    return j && i < j->axes.size() ? j->axes[i] : 0.0;
}

}  // namespace

QuadrixText::QuadrixText() {
    Grid.cellsX = 32;
    Grid.cellsY = 8;
    Grid.cellWidth = 16;
    Grid.cellHeight = 32;
}

QuadrixText::~QuadrixText() = default;

bool QuadrixText::Init() {
    Grid.CalcSize();
    // Code 10 is the line feed, so Layout makes two lines of these: codes 0 to 9 plus the blank,
    // 11 positions, and codes 11 to 127 plus the blank, 118.
    for (int c = 0; c < 128; ++c) Text.push_back(static_cast<char>(c));
    Layout();
    BlinkTimer.Start();
    return true;
}

// The added blank makes a line's size equal to its bytes in the text with the line break, which
// UpdateCaretIndex relies on. An empty text leaves no lines; a text ending in a line feed gets a
// last line of one blank.
void QuadrixText::Layout() {
    Lines.clear();
    if (Text.empty()) return;
    int index = 0;
    std::string current;
    for (char c : Text) {
        if (c == '\n') {
            Lines[index++] = current + ' ';
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    Lines[index] = current + ' ';
}

void QuadrixText::UpdateCaretIndex() {
    long long index = 0;
    for (int i = 0; i < CaretLine(); ++i) index += static_cast<long long>(Line(i).size());
    index += HorizontalScroll + CaretColumn;
    CaretIndex = static_cast<int>(std::clamp<long long>(index, -1000000000LL, 1000000000LL));
}

char QuadrixText::CharAtCaret() const {
    if (CaretIndex < 0) return 0;
    const std::size_t i = static_cast<std::size_t>(CaretIndex);
    if (i < Text.size()) return Text[i];
    return i == Text.size() ? ' ' : 0;
}

// column counts from HorizontalScroll, and L includes the line's blank. Past the end with 32
// columns, a line of 40 gives column 31 and scroll 8, position 39; a line of 10 gives column 9 and
// scroll 0.
void QuadrixText::FitColumn(double column, int L) {
    if (HorizontalScroll + column >= L) {
        // The line's last position, its blank.
        if (L < Grid.cellsX) {
            HorizontalScroll = 0;
            CaretColumn = std::max(L - 1, 0);
        } else {
            CaretColumn = Grid.cellsX - 1;
            HorizontalScroll = L - Grid.cellsX;
        }
    } else if (column < 0) {
        // Left of the visible columns: scroll there, never before the start.
        HorizontalScroll = std::max(HorizontalScroll + Trunc(column), 0);
        CaretColumn = 0;
    } else {
        CaretColumn = Trunc(column);
    }
}

// The row settles the scroll and the target line first, since FitColumn needs that line's length;
// the index depends on both and comes last.
void QuadrixText::MoveCaret(double column, double row) {
    Layout();
    const int n = LineCount();
    const int rows = Grid.cellsY;
    const double t = VerticalScroll + row;
    int target = 0;
    if (t > n) {
        // Below the last line: the caret goes to the last line.
        if (n >= rows) {
            // Row and scroll add up to n - 1: 20 lines and 8 rows give row 7 and scroll 12.
            CaretRow = rows - 1;
            VerticalScroll = n - rows;
        } else {
            CaretRow = std::max(n - 1, 0);
            VerticalScroll = 0;
        }
        target = std::max(n - 1, 0);
    } else if (t < 0) {
        CaretRow = 0;
        VerticalScroll = 0;
        target = 0;
    } else if (row >= rows) {
        CaretRow = rows - 1;
        VerticalScroll = Trunc(row - rows - 1);
        target = CaretLine();
    } else if (row < 0) {
        VerticalScroll += Trunc(row);
        CaretRow = 0;
        target = VerticalScroll;
    } else {
        CaretRow = Trunc(row);
        target = CaretLine();
    }
    FitColumn(column, static_cast<int>(Line(target).size()));
    UpdateCaretIndex();
}

void QuadrixText::MoveLeft() {
    Layout();
    RestartBlink();
    if (HorizontalScroll + CaretColumn > 0) {
        if (CaretColumn > 0)
            --CaretColumn;
        else
            --HorizontalScroll;
    } else if (CaretLine() > 0) {
        if (CaretRow == 0)
            --VerticalScroll;
        else
            --CaretRow;
        // A column equal to the size counts as past the end, so FitColumn lands on the upper
        // line's blank.
        FitColumn(static_cast<double>(Line(CaretLine()).size()), static_cast<int>(Line(CaretLine()).size()));
    }
    UpdateCaretIndex();
}

void QuadrixText::MoveRight() {
    Layout();
    RestartBlink();
    const int L = static_cast<int>(Line(CaretLine()).size());
    if (HorizontalScroll + CaretColumn < L - 1) {
        if (CaretColumn < Grid.cellsX - 1)
            ++CaretColumn;
        else
            ++HorizontalScroll;
    } else if (CaretLine() < LineCount() - 1) {
        CaretColumn = 0;
        HorizontalScroll = 0;
        if (CaretRow >= Grid.cellsY - 1)
            ++VerticalScroll;
        else
            ++CaretRow;
    }
    UpdateCaretIndex();
}

void QuadrixText::MoveDown() {
    Layout();
    RestartBlink();
    if (CaretLine() >= LineCount() - 1) return;
    if (CaretRow < Grid.cellsY - 1)
        ++CaretRow;
    else
        ++VerticalScroll;
    FitColumn(CaretColumn, static_cast<int>(Line(CaretLine()).size()));
    UpdateCaretIndex();
}

void QuadrixText::MoveUp() {
    Layout();
    RestartBlink();
    if (CaretLine() <= 0) return;
    if (CaretRow > 0)
        --CaretRow;
    else
        --VerticalScroll;
    FitColumn(CaretColumn, static_cast<int>(Line(CaretLine()).size()));
    UpdateCaretIndex();
}

void QuadrixText::Home() {
    Layout();
    // Takes two calls when scrolled: the first goes to the first visible column, the next scrolls
    // to the line's start.
    if (CaretColumn != 0)
        MoveCaret(0, CaretRow);
    else
        HorizontalScroll = 0;
    UpdateCaretIndex();
}

void QuadrixText::End() {
    Layout();
    MoveCaret(static_cast<double>(Line(CaretLine()).size()) - 1, CaretRow);
}

void QuadrixText::PageUp() {
    Layout();
    // First to the top visible row, then by pages: with 8 rows, scroll 10 becomes 2, and scroll 5
    // stops at 0.
    if (CaretRow != 0)
        MoveCaret(CaretColumn, 0);
    else
        MoveCaret(CaretColumn, -Grid.cellsY);
}

void QuadrixText::PageDown() {
    Layout();
    if (CaretRow >= Grid.cellsY - 1)
        MoveCaret(CaretColumn, VerticalScroll + 2 * Grid.cellsY + 1);  // one page down
    else
        MoveCaret(CaretColumn, Grid.cellsY - 1);  // the bottom visible row
}

// CaretIndex must be current. MoveRight lays out the changed text before it steps past the new
// byte; for a line feed that step leads to the start of the next line.
void QuadrixText::InsertChar(const std::string& character) {
    if (character.empty() || CaretIndex < 0) return;
    const std::size_t i = static_cast<std::size_t>(CaretIndex);
    if (i > Text.size()) return;
    Text.insert(Text.begin() + static_cast<std::ptrdiff_t>(i), character[0]);
    MoveRight();
}

void QuadrixText::InsertNewline() {
    if (CaretIndex < 0 || static_cast<std::size_t>(CaretIndex) > Text.size()) return;
    Text.insert(Text.begin() + CaretIndex, '\n');
    Layout();
    if (CaretRow < Grid.cellsY - 1)
        ++CaretRow;
    else
        ++VerticalScroll;
    CaretColumn = 0;
    HorizontalScroll = 0;
    UpdateCaretIndex();
}

void QuadrixText::Backspace() {
    if (Text.empty() || CaretIndex <= 0 || static_cast<std::size_t>(CaretIndex) > Text.size()) return;
    Layout();
    // Measured before the erase, which may join the two lines. In "ab\ncd" with the caret before
    // 'c', above is 3, so the caret lands on column 2 of "abcd".
    const int above = CaretLine() > 0 ? static_cast<int>(Line(CaretLine() - 1).size()) : 0;
    Text.erase(static_cast<std::size_t>(CaretIndex) - 1, 1);
    if (HorizontalScroll + CaretColumn > 0)
        MoveLeft();
    else
        MoveCaret(above - 1, CaretRow - 1);  // where the two lines were joined
}

void QuadrixText::DeleteAtCaret() {
    if (Text.empty()) return;
    if (CaretIndex >= 0 && static_cast<std::size_t>(CaretIndex) < Text.size())
        Text.erase(static_cast<std::size_t>(CaretIndex), 1);
    Layout();
}

bool QuadrixText::Save() {
    std::FILE* f = std::fopen("quadrix.txt", "wb");
    if (!f) {
        UtilLog("<Error> QuadrixText::Save() - cannot write quadrix.txt: %s\n", std::strerror(errno));
        return false;
    }
    const std::size_t length = std::strlen(Text.c_str());  // up to the first byte 0
    const bool written = std::fwrite(Text.data(), 1, length, f) == length;
    // Closing writes what is still buffered, so it can fail after a full fwrite; it runs before
    // the test so that the file is closed either way.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        UtilLog("<Error> QuadrixText::Save() - cannot write quadrix.txt\n");
        return false;
    }
    UtilLog("quadrix.txt saved\n");
    return true;
}

bool QuadrixText::BlinkStep() {
    BlinkTimer.Stop();
    if (BlinkTimer.elapsed > BlinkPeriod) BlinkTimer.Start();
    // With the default times an elapsed of 0.3 shows the caret and 0.7 hides it; ShowCaret off
    // hides it while the cycle runs on.
    return ShowCaret && BlinkTimer.elapsed < BlinkOnTime;
}

void QuadrixText::ComputeNormal() {
    Normal = Vec3d::Cross(Vec3d::Sub(Corner4, Corner3), Vec3d::Sub(Corner1, Corner3));
    Normal.Normalize();
}

void QuadrixText::CellsFromJoystick() {
    // An axis at 0 gives 16 cells, at 1 gives 66; at -0.5 the result of -9 is raised to 1.
    Grid.cellsX = std::max(Trunc(16 + 50 * Axis(2)), 1);
    Grid.cellsY = std::max(Trunc(16 + 50 * Axis(3)), 1);
}

// Text is a public field, so a draw derives the lines and the index again; the cell counts must be
// set before this call.
void QuadrixText::PrepareDraw() {
    Grid.CalcSize();
    Layout();
    UpdateCaretIndex();
}

namespace {

// The atlas texture for the cell height, 0 when there is none.
unsigned AtlasFor(int size) {
    TTF* ttf = g_Core && g_Core->rend ? g_Core->rend->ttf : nullptr;
    return ttf ? ttf->GetAtlasTexture(size) : 0;
}

}  // namespace

char QuadrixText::CellChar(int row, int column) const {
    // find adds no entry, unlike Line, so drawing past the last line leaves LineCount unchanged.
    const auto line = Lines.find(VerticalScroll + row);
    const long long at = static_cast<long long>(HorizontalScroll) + column;
    if (line == Lines.end() || at < 0 || at >= static_cast<long long>(line->second.size())) return ' ';
    return line->second[static_cast<std::size_t>(at)];
}

template <class Point>
void QuadrixText::DrawCells(unsigned texture, Point point) {
    TTF& ttf = *g_Core->rend->ttf;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    for (int j = 0; j < Grid.cellsY; ++j) {
        for (int k = 0; k < Grid.cellsX; ++k) {
            // The glyph's top lies on the cell's upper edge.
            float l = 0, t = 0, r = 0, b = 0;
            ttf.GetGlyphUV(static_cast<unsigned char>(CellChar(j, k)), Grid.cellHeight, &l, &t, &r, &b);
            const Vec3d corners[4] = {point(j, k), point(j + 1, k), point(j + 1, k + 1), point(j, k + 1)};
            const float u[4] = {l, l, r, r}, v[4] = {t, b, b, t};
            for (int i = 0; i < 4; ++i) {
                glTexCoord2f(u[i], v[i]);
                glVertex3d(corners[i].x, corners[i].y, corners[i].z);
            }
        }
    }
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void QuadrixText::Draw2D() {
    CellsFromJoystick();
    PrepareDraw();
    const bool caret = BlinkStep();
    const unsigned texture = AtlasFor(Grid.cellHeight);
    // A texture also means that g_Core, its renderer and the font exist, which the code below uses
    // unchecked.
    if (!texture) return;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double cw = Grid.cellWidth, ch = Grid.cellHeight;
    g_Core->rend->Flush();  // the grid draws with OpenGL's own pipeline
    glPushMatrix();
    // With the axes at 0 the grid's top left is at (0, H), and the rows run down from there
    // through negative y.
    Position2D = {W * Axis(0), H - Axis(1) * H};
    glTranslated(Position2D.x, Position2D.y, 0);
    if (caret) {
        glLineWidth(1);
        glBegin(GL_LINES);
        glVertex2d(CaretColumn * cw + 1, -CaretRow * ch);
        glVertex2d(CaretColumn * cw + 1, -(CaretRow + 1) * ch);
        glEnd();
    }
    DrawCells(texture, [&](int j, int k) { return Vec3d{k * cw, -j * ch, 0}; });
    glPopMatrix();
    glFinish();
}

void QuadrixText::Draw3D() {
    Grid.cellsX = 16;
    Grid.cellsY = 8;
    PrepareDraw();
    const bool caret = BlinkStep();
    ComputeNormal();
    const int rows = Grid.cellsY, columns = Grid.cellsX;
    // Points of the quad: each row of points divides the segment between
    // the left edge (corner 1 to 3) and the right edge (corner 2 to 4).
    std::vector<Vec3d> points(static_cast<std::size_t>((rows + 1) * (columns + 1)));
    auto step = [](const Vec3d& from, const Vec3d& to, int i, int n) {
        const Vec3d d = Vec3d::Sub(to, from);
        return Vec3d::Add(from, {static_cast<float>(d.x / n * i), static_cast<float>(d.y / n * i),
                                 static_cast<float>(d.z / n * i)});
    };
    // With the default corners, row 4 of 8 runs from (-1, 0, 0) to (1, 0, 0), and its point 4 of
    // 16 is (-0.5, 0, 0), stored at 4 * 17 + 4 = 72.
    for (int j = 0; j <= rows; ++j) {
        const Vec3d left = step(Corner1, Corner3, j, rows), right = step(Corner2, Corner4, j, rows);
        for (int k = 0; k <= columns; ++k)
            points[static_cast<std::size_t>(j * (columns + 1) + k)] = step(left, right, k, columns);
    }
    auto at = [&](int j, int k) { return points[static_cast<std::size_t>(j * (columns + 1) + k)]; };
    const unsigned texture = AtlasFor(Grid.cellHeight);
    if (!texture) return;
    g_Core->rend->Flush();
    glPushMatrix();
    // OpenGL applies these to the vertices in reverse: the shift, then the turn about x, then
    // about y, so the shift is turned along.
    glRotated(100 * Axis(2), 0, 1, 0);
    glRotated(-100 * Axis(3), 1, 0, 0);
    Position3D = {2 * Axis(0), -2 * Axis(1), 0};
    glTranslated(Position3D.x, Position3D.y, Position3D.z);
    // The caret may have been placed on a larger grid; outside this one it is skipped, as at()
    // would read past the points.
    if (caret && CaretRow >= 0 && CaretRow < rows && CaretColumn >= 0 && CaretColumn <= columns) {
        const Vec3d lift{Normal.x / 50, Normal.y / 50, Normal.z / 50};
        const Vec3d a = Vec3d::Add(at(CaretRow, CaretColumn), lift);
        const Vec3d b = Vec3d::Add(at(CaretRow + 1, CaretColumn), lift);
        glLineWidth(2);
        glBegin(GL_LINES);
        glVertex3d(a.x, a.y, a.z);
        glVertex3d(b.x, b.y, b.z);
        glEnd();
    }
    DrawCells(texture, at);
    glPopMatrix();
    glFinish();
}
