// The text area's text model: the buffer, the line index, caret and
// selection, the editing operations, the keys, typed text and clicks.
#include "widgets/GLTextArea.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "app/Keyboard.h"
#include "app/util/GLColor.h"
#include "render/WindowEnv.h"
#include "widgets/GLScrollBarV.h"

namespace {

template <class... C>
void DeleteColours(C*&... colours) {
    ((delete colours, colours = nullptr), ...);
}

// Pasted text: CR LF and a lone CR become LF; other control bytes except
// TAB and LF are dropped.
std::string CleanPastedText(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r') {
            if (p[1] != '\n') out.push_back('\n');
        } else if (c >= 0x20 || c == '\t' || c == '\n') {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

GLTextArea::~GLTextArea() {
    DeleteColours(FillColor, BorderColor, FocusBorderColor, TextColor, PlaceholderColor, CaretColor, SelectionColor);
}

bool GLTextArea::Init() {
    GLChildWindow::Init();
    DeleteColours(FillColor, BorderColor, FocusBorderColor, TextColor, PlaceholderColor, CaretColor, SelectionColor);
    FillColor = new GLColor(0.09f, 0.11f, 0.16f, 1.0f);
    BorderColor = new GLColor(0.7f, 0.76f, 0.88f, 1.0f);
    FocusBorderColor = new GLColor(*YellowColor());
    TextColor = new GLColor(0.98f, 0.98f, 1.0f, 1.0f);
    PlaceholderColor = new GLColor(0.62f, 0.66f, 0.75f, 1.0f);
    CaretColor = new GLColor(1.0f, 0.98f, 0.35f, 1.0f);
    SelectionColor = new GLColor(0.25f, 0.45f, 0.9f, 0.6f);
    Normalize();
    return true;
}

void GLTextArea::Destroy() {
    GLChildWindow::Destroy();
    DeleteColours(FillColor, BorderColor, FocusBorderColor, TextColor, PlaceholderColor, CaretColor, SelectionColor);
}

// ---- limits, caret and selection ----

int GLTextArea::ClampIndex(int index) const { return std::clamp(index, 0, Length()); }

int GLTextArea::ClampLine(int line) const { return std::clamp(line, 0, LineCount() - 1); }

void GLTextArea::Normalize() {
    if (MaxLength <= 0) {
        MaxLength = 1;
        if (Text.size() > 1) Text.resize(1);
    } else if (Text.size() > static_cast<std::size_t>(MaxLength)) {
        Text.resize(static_cast<std::size_t>(MaxLength));
    }
    Caret = ClampIndex(Caret);
    CaretBlinkMs = std::clamp<std::uint64_t>(CaretBlinkMs, 120, 2000);
    if (!(LineSpacing >= 1)) LineSpacing = 1;
    if (LineSpacing > 2) LineSpacing = 2;
    if (WheelStep <= 0) WheelStep = 1;
    RebuildLineIndex();
    if (SelectionAnchor < 0 || SelectionEnd < 0) SelectionAnchor = SelectionEnd = Caret;
    SelectionAnchor = ClampIndex(SelectionAnchor);
    SelectionEnd = ClampIndex(SelectionEnd);
}

bool GLTextArea::HasSelection() const {
    return SelectionAnchor >= 0 && SelectionEnd >= 0 && SelectionAnchor != SelectionEnd;
}

std::pair<int, int> GLTextArea::SelectionRange() const {
    const int a = ClampIndex(SelectionAnchor), b = ClampIndex(SelectionEnd);
    return {std::min(a, b), std::max(a, b)};
}

void GLTextArea::SetCaret(int index, bool extend) {
    index = ClampIndex(index);
    if (extend) {
        if (SelectionAnchor < 0 || SelectionEnd < 0) SelectionAnchor = Caret;
        Caret = SelectionEnd = index;
    } else {
        Caret = SelectionAnchor = SelectionEnd = index;
    }
}

void GLTextArea::NotifyTextChanged() {
    for (const auto& listener : TextChangedListeners) listener(Text);
}

void GLTextArea::NotifyClipboard(const std::string& text) {
    for (const auto& listener : ClipboardListeners) listener(text);
}

void GLTextArea::ShowCaret() {
    CaretVisible = true;
    CaretBlinkStart = TicksMs();
}

// ---- editing ----

void GLTextArea::SetText(const std::string& text, bool notify) {
    if (&text != &Text) Text = text;
    const std::size_t limit = static_cast<std::size_t>(std::max(MaxLength, 1));
    if (Text.size() > limit) Text.resize(limit);
    Caret = ClampIndex(Caret);
    SelectionAnchor = SelectionEnd = Caret;
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}

void GLTextArea::InsertText(const std::string& text, bool notify) {
    if (ReadOnly || text.empty()) return;
    if (HasSelection()) DeleteSelection(false);
    const int room = MaxLength - Length();
    if (room <= 0) return;
    const std::string piece = text.substr(0, static_cast<std::size_t>(room));
    const int at = ClampIndex(Caret);
    // Markup mode: the caret lands after the inserted visible characters,
    // counted from where it stood (on the last inserted line when the piece
    // holds line breaks).
    int line = 0, column = 0;
    if (Markup()) {
        std::tie(line, column) = LineColumnOfIndex(at);
        const std::size_t lastBreak = piece.rfind('\n');
        if (lastBreak != std::string::npos) {
            line += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
            column = 0;
        }
        const int tailStart = lastBreak == std::string::npos ? 0 : static_cast<int>(lastBreak) + 1;
        std::string visible;
        VisibleScan(piece, tailStart, static_cast<int>(piece.size()), &visible, nullptr);
        column += static_cast<int>(visible.size());
    }
    Text.insert(static_cast<std::size_t>(at), piece);
    RebuildLineIndex();
    Caret = Markup() ? IndexOfColumn(line, column) : at + static_cast<int>(piece.size());
    SelectionAnchor = SelectionEnd = Caret;
    if (notify) NotifyTextChanged();
}

void GLTextArea::DeleteSelection(bool notify) {
    if (!HasSelection()) return;
    const auto [start, end] = SelectionRange();
    if (start >= end) return;
    if (Markup()) {
        EraseRangeKeepTags(start, end, notify);
        return;
    }
    Text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    Caret = SelectionAnchor = SelectionEnd = start;
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}

void GLTextArea::EraseAt(int index, bool notify) {
    if (index < 0 || index >= Length()) return;
    Text.erase(static_cast<std::size_t>(index), 1);
    Caret = SelectionAnchor = SelectionEnd = std::min(index, Length());
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}

// ---- the line index ----

void GLTextArea::RebuildLineIndex() {
    LineStarts.clear();
    LineStarts.push_back(0);
    const char* data = Text.data();
    const std::size_t n = Text.size();
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', n - (p - data)))); ++p)
        LineStarts.push_back(static_cast<int>(p - data) + 1);
}

int GLTextArea::LineCount() const { return std::max<int>(1, static_cast<int>(LineStarts.size())); }

int GLTextArea::LineStart(int line) const {
    if (LineStarts.empty()) return 0;
    return LineStarts[static_cast<std::size_t>(ClampLine(line))];
}

int GLTextArea::LineEnd(int line) const {
    line = ClampLine(line);
    if (line >= LineCount() - 1) return Length();
    return ClampIndex(LineStarts[static_cast<std::size_t>(line) + 1] - 1);
}

int GLTextArea::LineColumnCount(int line) const {
    if (Markup()) return static_cast<int>(VisibleOffsets(line).size());
    return std::max(0, LineEnd(line) - LineStart(line));
}

int GLTextArea::LineLength(int line) const { return std::max(0, std::min(Length(), LineEnd(line)) - LineStart(line)); }

std::pair<int, int> GLTextArea::LineColumnOfIndex(int index) const {
    index = ClampIndex(index);
    int line = 0;
    if (!LineStarts.empty()) {
        const auto it = std::upper_bound(LineStarts.begin(), LineStarts.end(), index);
        line = std::max(0, static_cast<int>(it - LineStarts.begin()) - 1);
    }
    line = ClampLine(line);
    if (Markup()) return {line, MarkupColumnOfIndex(line, index)};
    const int ls = LineStart(line);
    return {line, std::clamp(index - ls, 0, std::max(0, LineEnd(line) - ls))};
}

int GLTextArea::IndexOfColumn(int line, int column) const {
    const int ls = LineStart(line), le = LineEnd(line);
    if (!Markup()) return std::clamp(ls + column, ls, std::max(ls, le));
    const std::vector<int> offsets = VisibleOffsets(line);
    const int c = std::max(0, column);
    return c < static_cast<int>(offsets.size()) ? offsets[static_cast<std::size_t>(c)] : le;
}

int GLTextArea::IndexAtLineColumn(int line, int column) const {
    column = std::max(0, column);
    if (!Markup()) {
        const int ls = LineStart(line);
        return ls + std::min(column, std::max(0, LineEnd(line) - ls));
    }
    return IndexOfColumn(line, std::min(column, LineColumnCount(line)));
}

int GLTextArea::CharIndexBefore(int index) const {
    const auto [line, column] = LineColumnOfIndex(index);
    if (column > 0) return IndexOfColumn(line, column - 1);
    if (line > 0) return LineStart(line) - 1;
    return -1;
}

int GLTextArea::CharIndexAt(int index) const {
    const auto [line, column] = LineColumnOfIndex(index);
    if (column < LineColumnCount(line)) return IndexOfColumn(line, column);
    if (line < LineCount() - 1) return LineStart(line + 1) - 1;
    return -1;
}

// ---- keys, typed text and clicks ----

void GLTextArea::VerticalMove(int rows, bool shift) {
    const int px = FontSizePx();
    const auto [row, column] = DisplayRowOfIndex(Caret, px);
    if (PreferredColumn < 0) PreferredColumn = column;
    SetCaret(IndexAtDisplayRowColumn(row + rows, PreferredColumn, px), shift);
}

void GLTextArea::CopySelection() {
    std::string text;
    if (HasSelection()) {
        const auto [start, end] = SelectionRange();
        text = Markup() ? StripColorTags(Text, start, end) : Text.substr(static_cast<std::size_t>(start),
                                                                          static_cast<std::size_t>(end - start));
    } else {
        text = Markup() ? StripColorTags(Text, 0, Length()) : Text;
    }
    SDL_SetClipboardText(text.c_str());
    NotifyClipboard(text);
}

bool GLTextArea::Paste() {
    char* raw = SDL_GetClipboardText();
    const std::string text = raw ? raw : "";
    SDL_free(raw);
    NotifyClipboard(text);
    if (text.empty()) return false;
    if (!ReadOnly) InsertText(CleanPastedText(text.c_str()), true);
    return true;
}

bool GLTextArea::EventKey(unsigned key, bool shift, bool ctrl, bool alt) {
    if (!Active || !Visible || !Focused || alt) return false;
    // An owner may have written Text directly since the last drawing.
    Caret = ClampIndex(Caret);
    const int px = FontSizePx();
    const int lastLine = LineCount() - 1;
    const int textEnd = Markup() ? IndexAtLineColumn(lastLine, LineColumnCount(lastLine)) : Length();
    const int textStart = Markup() ? IndexAtLineColumn(0, 0) : 0;
    bool handled = true;
    if (ctrl) {
        switch (key) {
            case SDLK_a:
                SelectionAnchor = textStart;
                Caret = SelectionEnd = textEnd;
                EnsureCaretVisible(px);
                UpdateScrollBar(px);
                return true;
            case SDLK_c:
                CopySelection();
                return true;
            case SDLK_x:
                CopySelection();
                if (!ReadOnly) {
                    if (HasSelection())
                        DeleteSelection(true);
                    else if (!Text.empty() && Markup())
                        EraseRangeKeepTags(0, Length(), true);
                    else if (!Text.empty())
                        SetText(std::string(), true);
                }
                break;
            case SDLK_v:
                if (!Paste()) return true;
                break;
            case SDLK_HOME:
                SetCaret(textStart, shift);
                PreferredColumn = -1;
                break;
            case SDLK_END:
                SetCaret(textEnd, shift);
                PreferredColumn = -1;
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                for (const auto& listener : SubmitListeners) listener(Text);
                PreferredColumn = -1;
                break;
            case SDLK_PAGEUP:
            case SDLK_PAGEDOWN:
            case SDLK_LEFT:
            case SDLK_RIGHT:
            case SDLK_UP:
            case SDLK_DOWN:
            case SDLK_ESCAPE:
            case SDLK_DELETE:
            case SDLK_BACKSPACE:
            case SDLK_TAB:
                ctrl = false;
                break;
            default:
                return false;
        }
    }
    if (!ctrl) {
        const int line = LineColumnOfIndex(Caret).first;
        switch (key) {
            case SDLK_HOME:
                SetCaret(LineStart(line), shift);
                PreferredColumn = -1;
                break;
            case SDLK_END:
                SetCaret(LineEnd(line), shift);
                PreferredColumn = -1;
                break;
            case SDLK_LEFT: {
                int to = Caret - 1;
                if (Markup()) {
                    to = CharIndexBefore(Caret);
                    if (to < 0) to = textStart;
                }
                SetCaret(std::max(to, 0), shift);
                PreferredColumn = -1;
                break;
            }
            case SDLK_RIGHT: {
                int to = Caret + 1;
                if (Markup()) {
                    const int at = CharIndexAt(Caret);
                    to = at < 0 ? Length() : at + 1;
                }
                SetCaret(std::min(to, Length()), shift);
                PreferredColumn = -1;
                break;
            }
            case SDLK_UP:
            case SDLK_DOWN:
                VerticalMove(key == SDLK_UP ? -1 : 1, shift);
                break;
            case SDLK_PAGEUP:
            case SDLK_PAGEDOWN:
                VerticalMove(key == SDLK_PAGEUP ? -VisibleRowCount(px) : VisibleRowCount(px), shift);
                break;
            case SDLK_ESCAPE:
                Focused = false;
                break;
            case SDLK_BACKSPACE:
            case SDLK_DELETE: {
                if (ReadOnly) break;
                PreferredColumn = -1;
                const bool back = key == SDLK_BACKSPACE;
                if (HasSelection()) {
                    DeleteSelection(true);
                } else if (Markup()) {
                    const int at = back ? CharIndexBefore(Caret) : CharIndexAt(Caret);
                    if (at >= 0) EraseAt(at, true);
                } else if (back ? Caret > 0 : Caret < Length()) {
                    if (back) --Caret;
                    Text.erase(static_cast<std::size_t>(Caret), 1);
                    SelectionAnchor = SelectionEnd = Caret;
                    RebuildLineIndex();
                    NotifyTextChanged();
                }
                break;
            }
            case SDLK_TAB:
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (!ReadOnly) InsertText(key == SDLK_TAB ? "\t" : "\n", true);
                PreferredColumn = -1;
                break;
            default:
                handled = false;
                break;
        }
    }
    if (!handled) return false;
    EnsureCaretVisible(px);
    UpdateScrollBar(px);
    ShowCaret();
    return true;
}

bool GLTextArea::EventTextInput(char c) {
    if (!Active || !Visible || !Focused) return false;
    if (ReadOnly) return true;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t') return true;
    InsertText(std::string(1, c), true);
    PreferredColumn = -1;
    const int px = FontSizePx();
    EnsureCaretVisible(px);
    UpdateScrollBar(px);
    ShowCaret();
    return true;
}

void GLTextArea::EventMouseClick(int button, double x, double y) {
    if (button != 0) return;
    GLChildWindow::EventMouseClick(button, x, y);
    const bool shift = (KeyModifiers() & KMOD_SHIFT) != 0;
    SetCaret(HitTestIndex(x, y), shift);
    PreferredColumn = -1;
    const int px = FontSizePx();
    EnsureCaretVisible(px);
    UpdateScrollBar(px);
    MouseSelecting = true;
    ShowCaret();
}

void GLTextArea::EventMouseRelease(int button, double, double) {
    if (button == 0) MouseSelecting = false;
}
