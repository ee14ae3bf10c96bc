// The multi-line text widget: an editable or read-only byte string shown in
// rows wrapped by characters, with a caret, a selection, keyboard editing,
// the system clipboard, optional colour markup, wheel scrolling and an
// optional attached vertical scroll bar.
//
// Positions are byte indices (0..length) that always lie between whole UTF-8
// characters: the caret moves, and Backspace and Delete remove, one character
// at a time, and typed bytes are gathered into whole characters. Columns are
// cells of the text grid: a character takes one, an East Asian wide
// character two, and in markup mode colour tags in braces ({red}, {#RRGGBB},
// {-}) take none.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "widgets/GLChildWindow.h"

struct GLColor;
class GLScrollBarV;

// One run of visible text in one colour.
struct ColorSpan {
    std::string text;
    float r = 1, g = 1, b = 1, a = 1;
};

// Colour markup: whether text[start..end) is a recognised tag; the colour
// of a tag's inner text (false when it is not one; "-" gives the fallback).
bool IsColorTag(const std::string& text, int start, int end);
bool ColorTagColor(const std::string& inner, const GLColor& fallback, GLColor* out);
// Walks text[start..end) and skips the tags; every other character is
// visible: its bytes go to the visible text and the index of its first byte
// to the offsets. Either output may be null.
void VisibleScan(const std::string& text, int start, int end, std::string* visible, std::vector<int>* offsets);
std::string StripColorTags(const std::string& text, int start, int end);
// The spans of one line's raw bytes, starting in the given colour.
std::vector<ColorSpan> BuildColorSpans(const std::string& line, const GLColor& textColor);

class GLTextArea : public GLChildWindow {
public:
    GLTextArea() = default;
    explicit GLTextArea(int id) : GLChildWindow(static_cast<std::uint64_t>(id)) {}
    explicit GLTextArea(std::uint64_t id) : GLChildWindow(id) {}
    // Deletes the colours that Destroy did not release.
    ~GLTextArea() override;

    using TextListener = std::function<void(std::string)>;

    bool Init() override;
    void Destroy() override;
    void Draw(double x1, double y1, double x2, double y2, double offsetX, double offsetY) override;
    void DrawInParent(double offsetX, double offsetY) override;
    void EventMouseOut() override { Hovered = false; }
    void EventMouseClick(int button, double x, double y) override;
    void EventMouseRelease(int button, double x, double y) override;
    bool EventKey(unsigned key, bool shift, bool ctrl, bool alt) override;
    bool EventTextInput(char c) override;
    void MouseProcessing() override;

    // ---- the text model ----
    // Repairs the limits, clamps the caret and the selection and rebuilds
    // the line index.
    void Normalize();
    void SetText(const std::string& text, bool notify);
    void InsertText(const std::string& text, bool notify);
    void DeleteSelection(bool notify);
    void EraseAt(int index, bool notify);
    // Markup mode: erases start..end-1 but keeps the colour tags in it.
    void EraseRangeKeepTags(int start, int end, bool notify);
    void SetCaret(int index, bool extend);
    bool HasSelection() const;
    // The selection as (start, end), each clamped to 0..length.
    std::pair<int, int> SelectionRange() const;

    void RebuildLineIndex();
    int LineCount() const;
    int LineStart(int line) const;
    int LineEnd(int line) const;
    int LineColumnCount(int line) const;
    int LineLength(int line) const;
    // (line, column) of a byte index.
    std::pair<int, int> LineColumnOfIndex(int index) const;
    int IndexOfColumn(int line, int column) const;
    int IndexAtLineColumn(int line, int column) const;
    // The byte index of the character before or at a position; -1 at the
    // start or the end of the text.
    int CharIndexBefore(int index) const;
    int CharIndexAt(int index) const;

    // ---- layout, in display rows, at the font pixel size px ----
    int FontSizePx() const;
    int AutoFontSize(double top, double bottom) const;
    double CellWidth(int px) const;
    double LineHeight(int px) const;
    int CharsPerRow(int px) const;
    int VisibleRowCount(int px) const;
    int DisplayRowCount(int px) const;
    struct RowInfo {
        int line = 0, first = 0, count = 0;
    };
    RowInfo DisplayRowInfo(int row, int px) const;
    // (row, column in row); a caret at a wrap point shows at the end of the
    // upper row.
    std::pair<int, int> DisplayRowOfIndex(int index, int px) const;
    int IndexAtDisplayRowColumn(int row, int column, int px) const;
    int HitTestIndex(double x, double y) const;

    // ---- scrolling and the scroll bar ----
    int MaxScrollRow(int px) const;
    void EnsureCaretVisible(int px);
    void AttachScrollBar(GLScrollBarV* bar);
    void UpdateScrollBar(int px);
    void SyncFromScrollBar(int px);

    std::string Text;
    std::string Placeholder = "Type multi-line text...";
    int MaxLength = 65536;
    int Caret = 0;
    int ScrollRow = 0;
    int WheelStep = 3;
    bool ReadOnly = false;
    int MarkupMode = 0;
    bool AlwaysShowScrollBar = false;
    GLColor* FillColor = nullptr;
    GLColor* BorderColor = nullptr;
    GLColor* FocusBorderColor = nullptr;
    GLColor* TextColor = nullptr;
    GLColor* PlaceholderColor = nullptr;
    GLColor* CaretColor = nullptr;
    GLColor* SelectionColor = nullptr;
    bool ShowBorder = true;
    double BorderWidth = 5.0;
    double TextInset = 6.0;
    int FontSize = 0;
    double LineSpacing = 1.25;
    std::uint64_t CaretBlinkMs = 530;
    GLScrollBarV* ScrollBar = nullptr;
    GLTextArea* LinkedArea = nullptr;
    std::vector<TextListener> TextChangedListeners;
    std::vector<TextListener> SubmitListeners;
    std::vector<TextListener> ClipboardListeners;
    bool CaretVisible = true;
    std::uint64_t CaretBlinkStart = 0;
    bool MouseSelecting = false;
    int SelectionAnchor = -1;
    int SelectionEnd = -1;
    // Set by the first of a run of vertical moves; every other caret move
    // (keys, typing, clicks, drag selection) ends the run.
    int PreferredColumn = -1;
    std::vector<int> LineStarts;

private:
    bool Markup() const { return MarkupMode == 1; }
    int Length() const { return static_cast<int>(Text.size()); }
    int ClampIndex(int index) const;
    int ClampLine(int line) const;
    void NotifyTextChanged();
    void NotifyClipboard(const std::string& text);
    void ShowCaret();
    // The characters of a line that take columns (in markup mode those
    // outside the tags): the byte index and the first column of each, and
    // the line's columns.
    struct LineChars {
        std::vector<int> index, column;
        int columns = 0;
    };
    LineChars CharsOfLine(int line) const;
    // The column of a byte index of a line: the columns of its characters
    // that begin before the index.
    static int ColumnOfIndex(const LineChars& chars, int index);
    // The rows a line wraps into at perRow columns, as (first column,
    // columns) each; a wide character that does not fit a row's end starts
    // the next row.
    static std::vector<std::pair<int, int>> RowsOf(const LineChars& chars, int perRow);
    int RowsOfLine(int line, int perRow) const;
    void CopySelection();
    // False when the clipboard gave nothing.
    bool Paste();
    void VerticalMove(int rows, bool shift);
    void FollowLinkedArea();
    // Rows, selection, text and caret inside the area's rectangle (left,
    // top, right), with the insets, the row height and the cell width.
    void DrawRows(int px, double left, double top, double right, double insetX, double insetY, double rowHeight,
                  double cell, int visibleRows);
    void DrawCaret(int px, double left, double top, double right, double insetX, double insetY, double rowHeight,
                   double cell, int visibleRows);

    // What the last drawing scrolled to the caret for: the area follows the
    // caret only after it moved or the text changed, so that the wheel and
    // the scroll bar can scroll an editable area away from its caret.
    int drawnCaret_ = -1;
    // Typed bytes of a character not yet complete.
    std::string pendingInput_;
    std::size_t drawnLength_ = 0;
    int drawnLineCount_ = 0;
};
