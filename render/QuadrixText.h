// The renderer's glyph-grid text widget: a text laid out on a fixed grid of
// character cells and drawn with the glyph atlas, flat on the screen or on a
// quad in space that the joystick turns, with a blinking caret, caret moves
// with scrolling, editing and saving to "quadrix.txt". The two draws use the
// fixed-function pipeline in whatever projection the caller has set up.
#pragma once

#include <map>
#include <string>

#include "app/util/Grid2I.h"
#include "app/util/Timer.h"
#include "app/util/VecMath.h"

class QuadrixText {
public:
    QuadrixText();
    ~QuadrixText();
    QuadrixText(const QuadrixText&) = delete;
    QuadrixText& operator=(const QuadrixText&) = delete;

    // Grid size from its cells, the 128 codes 0..127 as the text, blink on.
    bool Init();

    // Rebuilds the lines from the text.
    void Layout();
    void UpdateCaretIndex();
    // The byte at the caret; a blank just past the end, 0 beyond it.
    char CharAtCaret() const;
    // column and row relative to the visible cells; scrolls as needed.
    void MoveCaret(double column, double row);
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();
    void Home();
    void End();
    void PageUp();
    void PageDown();

    // Editing at the caret; InsertChar takes the first byte of its text.
    void InsertChar(const std::string& character);
    void InsertNewline();
    void Backspace();
    void DeleteAtCaret();
    // Writes the text up to its first byte 0 to "quadrix.txt" in the
    // current folder; false when the file cannot be written.
    bool Save();

    void ComputeNormal();
    void Draw2D();
    void Draw3D();

    // Whether the caret shows in this frame; restarts the blink cycle after
    // its period.
    bool BlinkStep();

    // Fields, in the order of the data model.
    Vec2d Position2D;
    Vec3d Position3D;
    Grid2I Grid;
    std::string Text;  // may hold any byte, 0 included
    // Line index to line text; each line ends with one blank that stands
    // for its line break.
    std::map<int, std::string> Lines;
    bool ShowCaret = true;
    int CaretColumn = 0, CaretRow = 0;  // relative to the visible cells
    Timer BlinkTimer;
    float BlinkOnTime = 0.5f;
    float BlinkPeriod = 1.0f;
    int HorizontalScroll = 0;  // first visible column
    int VerticalScroll = 0;    // first visible line
    int CaretIndex = 0;        // the caret's byte position in the text
    Vec3d Corner1{-1, 1, 0}, Corner2{1, 1, 0}, Corner3{-1, -1, 0}, Corner4{1, -1, 0};
    Vec3d Normal;

private:
    // The line under index, added empty when missing.
    std::string& Line(int index) { return Lines[index]; }
    int LineCount() const { return static_cast<int>(Lines.size()); }
    int CaretLine() const { return VerticalScroll + CaretRow; }
    // Places the caret's column on a line of length L (the last position
    // when the column lies at or past it).
    void FitColumn(double column, int L);
    void RestartBlink() { BlinkTimer.Start(); }
    // Visible cells from the joystick's third and fourth axes (at least 1).
    void CellsFromJoystick();
    void PrepareDraw();
    // The character shown in a visible cell: a blank past a line's end or
    // past the last line.
    char CellChar(int row, int column) const;
    // One textured quad per visible cell between the points (row, column)
    // of the cell grid.
    template <class Point>
    void DrawCells(unsigned texture, Point point);
};
