// The text area's text model: the buffer, the line index, caret and
// selection, the editing operations, the keys, typed text and clicks.
#include "widgets/GLTextArea.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "app/Keyboard.h"
#include "app/util/GLColor.h"
#include "app/util/Utf8.h"
#include "render/WindowEnv.h"
#include "widgets/GLScrollBarV.h"

namespace {

// Nulls each pointer after the delete, so a repeated Init, or the destructor after Destroy, does
// not delete a colour twice.
template <class... C>
void DeleteColours(C*&... colours) {
    ((delete colours, colours = nullptr), ...);
}

// Pasted text: CR LF and a lone CR become LF; other control bytes except
// TAB and LF are dropped.
std::string CleanPastedText(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Taken as unsigned, because the bytes of a non-ASCII UTF-8 character could be negative as
        // char and would then fail the 0x20 test.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r') {
            // Before an LF the CR is dropped and the LF is copied on the next turn, so CR LF gives
            // one break. p[1] is at worst the closing zero.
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

int GLTextArea::ClampIndex(int index) const {
    // Positions lie between whole characters: one inside a character (an
    // owner may have set it) goes back to the character's start.
    index = std::clamp(index, 0, Length());
    return static_cast<int>(Utf8PrefixWithin(Text, static_cast<std::size_t>(index)));
}

// LineCount is at least 1, so the upper bound is not negative, as std::clamp requires.
int GLTextArea::ClampLine(int line) const { return std::clamp(line, 0, LineCount() - 1); }

// Repairs the fields in order of dependence: the text is cut to MaxLength before the caret is
// clamped to it, and the selection may fall back to the repaired caret. MaxLength counts bytes,
// and the cut keeps whole characters: with MaxLength 3, two ASCII letters followed by a two-byte
// character keep just the letters.
void GLTextArea::Normalize() {
    if (MaxLength <= 0) MaxLength = 1;
    if (Text.size() > static_cast<std::size_t>(MaxLength))
        Text.resize(Utf8PrefixWithin(Text, static_cast<std::size_t>(MaxLength)));
    Caret = ClampIndex(Caret);
    CaretBlinkMs = std::clamp<std::uint64_t>(CaretBlinkMs, 120, 2000);
    if (!(LineSpacing >= 1)) LineSpacing = 1;
    if (LineSpacing > 2) LineSpacing = 2;
    if (WheelStep <= 0) WheelStep = 1;
    RebuildLineIndex();
    // A negative end means no selection is set; both ends then go to the caret, which makes an
    // empty one.
    if (SelectionAnchor < 0 || SelectionEnd < 0) SelectionAnchor = SelectionEnd = Caret;
    SelectionAnchor = ClampIndex(SelectionAnchor);
    SelectionEnd = ClampIndex(SelectionEnd);
}

bool GLTextArea::HasSelection() const {
    return SelectionAnchor >= 0 && SelectionEnd >= 0 && SelectionAnchor != SelectionEnd;
}

// The ends may stand in either order, since a selection can be extended backward: anchor 9 and end
// 4 give 4 and 9.
std::pair<int, int> GLTextArea::SelectionRange() const {
    const int a = ClampIndex(SelectionAnchor), b = ClampIndex(SelectionEnd);
    return {std::min(a, b), std::max(a, b)};
}

// Extending keeps the anchor and moves the other end with the caret. From a plain caret at 5,
// extending to 8 selects 5 to 8, and extending again to 2 selects 2 to 5. Without extend all three
// values meet, so the next extension starts there.
void GLTextArea::SetCaret(int index, bool extend) {
    index = ClampIndex(index);
    if (extend) {
        // Has to read Caret before the next line overwrites it.
        if (SelectionAnchor < 0 || SelectionEnd < 0) SelectionAnchor = Caret;
        Caret = SelectionEnd = index;
    } else {
        Caret = SelectionAnchor = SelectionEnd = index;
    }
}

// The editing methods call this last, when the caret, selection and line index already match the
// new text, so a listener may query them.
void GLTextArea::NotifyTextChanged() {
    for (const auto& listener : TextChangedListeners) listener(Text);
}

void GLTextArea::NotifyClipboard(const std::string& text) {
    for (const auto& listener : ClipboardListeners) listener(text);
}

// Restarts the blink period, so the caret shows right after a key, typed text or a click.
void GLTextArea::ShowCaret() {
    CaretVisible = true;
    CaretBlinkStart = TicksMs();
}

// ---- editing ----

void GLTextArea::SetText(const std::string& text, bool notify) {
    // Does not look at ReadOnly, unlike InsertText; the key handler tests the flag before it calls
    // this.
    if (&text != &Text) Text = text;
    const std::size_t limit = static_cast<std::size_t>(std::max(MaxLength, 1));
    if (Text.size() > limit) Text.resize(Utf8PrefixWithin(Text, limit));
    // The caret stays where it was if the new text reaches that far: at 10, a four-byte text moves
    // it to 4.
    Caret = ClampIndex(Caret);
    SelectionAnchor = SelectionEnd = Caret;
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}

void GLTextArea::InsertText(const std::string& text, bool notify) {
    if (ReadOnly || text.empty()) return;
    // The selection goes first so that the bytes it frees count as room: without markup, a full
    // text with 4 bytes selected can take 4 new ones.
    if (HasSelection()) DeleteSelection(false);
    const int room = MaxLength - Length();
    if (room <= 0) return;
    // Cut to whole characters: with 2 bytes of room, a three-byte character is not inserted at
    // all.
    const std::string piece = text.substr(0, Utf8PrefixWithin(text, static_cast<std::size_t>(room)));
    if (piece.empty()) return;
    const int at = ClampIndex(Caret);
    // Markup mode: the caret lands after the inserted visible characters,
    // counted from where it stood (on the last inserted line when the piece
    // holds line breaks).
    int line = 0, column = 0;
    if (Markup()) {
        // Read before the insertion, while the line index still matches the text.
        std::tie(line, column) = LineColumnOfIndex(at);
        const std::size_t lastBreak = piece.rfind('\n');
        if (lastBreak != std::string::npos) {
            line += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
            column = 0;
        }
        const int tailStart = lastBreak == std::string::npos ? 0 : static_cast<int>(lastBreak) + 1;
        std::string visible;
        VisibleScan(piece, tailStart, static_cast<int>(piece.size()), &visible, nullptr);
        // Columns are cells rather than bytes or characters, so a wide character adds two.
        column += static_cast<int>(TextCells(visible));
    }
    Text.insert(static_cast<std::size_t>(at), piece);
    RebuildLineIndex();
    // Comes after the index is rebuilt, because IndexOfColumn looks the line up there. Without
    // markup the byte count is enough: 2 bytes inserted at 3 leave the caret at 5.
    Caret = Markup() ? IndexOfColumn(line, column) : at + static_cast<int>(piece.size());
    SelectionAnchor = SelectionEnd = Caret;
    if (notify) NotifyTextChanged();
}

void GLTextArea::DeleteSelection(bool notify) {
    if (!HasSelection()) return;
    const auto [start, end] = SelectionRange();
    // Clamping can bring both ends together when the text was shortened from outside: 8 and 12 in
    // a five-byte text are both 5.
    if (start >= end) return;
    if (Markup()) {
        // Notify is handed on because this method returns right after the call.
        EraseRangeKeepTags(start, end, notify);
        return;
    }
    Text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    Caret = SelectionAnchor = SelectionEnd = start;
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}

// index has to be the start of a character. The caret ends up at index, which suits both callers'
// keys: Backspace lands where the removed character began, and Delete stays in place.
void GLTextArea::EraseAt(int index, bool notify) {
    if (index < 0 || index >= Length()) return;
    // The whole character that begins there.
    const std::size_t at = static_cast<std::size_t>(index);
    Text.erase(at, Utf8NextBoundary(Text, at) - at);
    Caret = SelectionAnchor = SelectionEnd = std::min(index, Length());
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}

// ---- the line index ----

void GLTextArea::RebuildLineIndex() {
    // Holds the byte offset at which each line begins, so it must be rebuilt after each change to
    // Text. Text made of two letters, two breaks and a letter gives 0, 3, 4; a break at the very
    // end opens an empty last line. There is at least the one entry 0.
    LineStarts.clear();
    LineStarts.push_back(0);
    const char* data = Text.data();
    const std::size_t n = Text.size();
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', n - (p - data)))); ++p)
        LineStarts.push_back(static_cast<int>(p - data) + 1);
}

int GLTextArea::LineCount() const { return std::max<int>(1, static_cast<int>(LineStarts.size())); }

// Gives 0 before the index has been built; LineCount gives 1 then, so an unbuilt index acts as a
// single line.
int GLTextArea::LineStart(int line) const {
    if (LineStarts.empty()) return 0;
    return LineStarts[static_cast<std::size_t>(ClampLine(line))];
}

int GLTextArea::LineEnd(int line) const {
    line = ClampLine(line);
    if (line >= LineCount() - 1) return Length();
    // The next line's start less one is the line break itself, so the break is not part of the
    // line. The clamp matters when Text was shortened directly and the index is still the old one.
    return ClampIndex(LineStarts[static_cast<std::size_t>(line) + 1] - 1);
}

int GLTextArea::LineColumnCount(int line) const { return CharsOfLine(line).columns; }

// Counts bytes without the line break, while LineColumnCount counts columns; the two differ for
// non-ASCII text.
int GLTextArea::LineLength(int line) const { return std::max(0, std::min(Length(), LineEnd(line)) - LineStart(line)); }

std::pair<int, int> GLTextArea::LineColumnOfIndex(int index) const {
    index = ClampIndex(index);
    int line = 0;
    if (!LineStarts.empty()) {
        const auto it = std::upper_bound(LineStarts.begin(), LineStarts.end(), index);
        line = std::max(0, static_cast<int>(it - LineStarts.begin()) - 1);
    }
    line = ClampLine(line);
    return {line, ColumnOfIndex(CharsOfLine(line), index)};
}

int GLTextArea::IndexOfColumn(int line, int column) const {
    // The first character that begins at or after the column: a column on a
    // wide character's second cell gives the character after it.
    const LineChars chars = CharsOfLine(line);
    const auto it = std::lower_bound(chars.column.begin(), chars.column.end(), std::max(0, column));
    const std::size_t k = static_cast<std::size_t>(it - chars.column.begin());
    return k < chars.index.size() ? chars.index[k] : LineEnd(line);
}

int GLTextArea::IndexAtLineColumn(int line, int column) const {
    return IndexOfColumn(line, std::min(std::max(0, column), LineColumnCount(line)));
}

// Gives the start of the character or break to the left, or -1 when there is none. With two
// letters on each of two lines, 4 gives 3, 3 gives 2 (the break, as no character precedes it on
// its line), and 0 gives -1.
int GLTextArea::CharIndexBefore(int index) const {
    index = ClampIndex(index);
    const int line = LineColumnOfIndex(index).first;
    const LineChars chars = CharsOfLine(line);
    const auto it = std::lower_bound(chars.index.begin(), chars.index.end(), index);
    if (it != chars.index.begin()) return *std::prev(it);
    if (line > 0) return LineStart(line) - 1;
    return -1;
}

// The counterpart to the right: it gives the character that begins at index or next after it on
// the line, then the line's break, then -1 at the end of the last line. In the same two-line text,
// 1 gives 1, 2 gives the break at 2, and 5 gives -1.
int GLTextArea::CharIndexAt(int index) const {
    index = ClampIndex(index);
    const int line = LineColumnOfIndex(index).first;
    const LineChars chars = CharsOfLine(line);
    const auto it = std::lower_bound(chars.index.begin(), chars.index.end(), index);
    if (it != chars.index.end()) return *it;
    if (line < LineCount() - 1) return LineStart(line + 1) - 1;
    return -1;
}

// ---- keys, typed text and clicks ----

void GLTextArea::VerticalMove(int rows, bool shift) {
    const int px = FontSizePx();
    const auto [row, column] = DisplayRowOfIndex(Caret, px);
    // Remembers the column the run of moves began in, so going from column 20 over a short row to
    // a long one returns to 20. A negative value means unset; other caret moves and edits in the
    // key handler set it back to -1.
    if (PreferredColumn < 0) PreferredColumn = column;
    // The row may lie before the first or after the last one; it is passed on without a clamp
    // here.
    SetCaret(IndexAtDisplayRowColumn(row + rows, PreferredColumn, px), shift);
}

void GLTextArea::CopySelection() {
    std::string text;
    if (HasSelection()) {
        const auto [start, end] = SelectionRange();
        text = Markup() ? StripColorTags(Text, start, end) : Text.substr(static_cast<std::size_t>(start),
                                                                          static_cast<std::size_t>(end - start));
    } else {
        // With nothing selected the whole text is copied. In markup mode the colour tags are left
        // out in both cases.
        text = Markup() ? StripColorTags(Text, 0, Length()) : Text;
    }
    SDL_SetClipboardText(text.c_str());
    NotifyClipboard(text);
}

bool GLTextArea::Paste() {
    char* raw = SDL_GetClipboardText();
    const std::string text = raw ? raw : "";
    // SDL hands over the buffer, so it is copied first and then released with SDL_free, which
    // accepts null.
    SDL_free(raw);
    NotifyClipboard(text);
    if (text.empty()) return false;
    // With ReadOnly the clipboard listeners still hear of the text and the result is still true;
    // just the insertion is left out.
    if (!ReadOnly) InsertText(CleanPastedText(text.c_str()), true);
    return true;
}

bool GLTextArea::EventKey(unsigned key, bool shift, bool ctrl, bool alt) {
    if (!Active || !Visible || !Focused || alt) return false;
    // An owner may have written Text directly since the last drawing.
    Caret = ClampIndex(Caret);
    const int px = FontSizePx();
    const int lastLine = LineCount() - 1;
    // In markup mode both ends come from columns instead of bytes 0 and Length(), so they are
    // positions the column lookup can give.
    const int textEnd = Markup() ? IndexAtLineColumn(lastLine, LineColumnCount(lastLine)) : Length();
    const int textStart = Markup() ? IndexAtLineColumn(0, 0) : 0;
    bool handled = true;
    if (ctrl) {
        switch (key) {
            case SDLK_a:
                SelectionAnchor = textStart;
                Caret = SelectionEnd = textEnd;
                // Returns early, so it does its own scrolling in place of the common ending.
                EnsureCaretVisible(px);
                UpdateScrollBar(px);
                return true;
            case SDLK_c:
                CopySelection();
                return true;
            case SDLK_x:
                // Copied before anything is erased. A read-only area still copies, and without a
                // selection the whole text is cut, just as the whole text was copied.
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
                // An empty clipboard changes nothing, so the key counts as handled without
                // scrolling or restarting the caret's blink.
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
                // Ctrl with Enter hands the text to the listeners and inserts no line break;
                // ReadOnly does not prevent it.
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
                // Sends these keys to the second switch as if Ctrl were up, so Ctrl+Left moves by
                // one character like Left. The cases that leave ctrl set skip that switch.
                ctrl = false;
                break;
            default:
                // Other Ctrl combinations are reported as not handled, which leaves them to the
                // caller.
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
                // One whole character (or line break) back.
                const int to = CharIndexBefore(Caret);
                SetCaret(to < 0 ? textStart : to, shift);
                PreferredColumn = -1;
                break;
            }
            case SDLK_RIGHT: {
                const int at = CharIndexAt(Caret);
                // Steps past the whole character: a three-byte one at 4 leads to 7. Past a line
                // break, this is the start of the next line.
                SetCaret(at < 0 ? Length() : static_cast<int>(Utf8NextBoundary(Text, static_cast<std::size_t>(at))), shift);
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
                // Gives up the focus but still reports the key as handled.
                Focused = false;
                break;
            case SDLK_BACKSPACE:
            case SDLK_DELETE: {
                // Leaves handled true, so a read-only area consumes the key without editing.
                if (ReadOnly) break;
                PreferredColumn = -1;
                const bool back = key == SDLK_BACKSPACE;
                if (HasSelection()) {
                    // With a selection the key removes just that and no neighbouring character.
                    DeleteSelection(true);
                } else {
                    // The whole character (or line break) before or at the
                    // caret.
                    const int at = back ? CharIndexBefore(Caret) : CharIndexAt(Caret);
                    if (at >= 0) EraseAt(at, true);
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
    // The scroll follows the caret first and the bar is updated after it; typed text and clicks
    // end in the same order.
    EnsureCaretVisible(px);
    UpdateScrollBar(px);
    ShowCaret();
    return true;
}

bool GLTextArea::EventTextInput(char c) {
    if (!Active || !Visible || !Focused) return false;
    // Typed text is consumed here, though nothing is inserted.
    if (ReadOnly) return true;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t') return true;
    // Text input comes a byte at a time: a character goes in once whole.
    std::string character;
    // pendingInput_ keeps the bytes gathered so far between calls. For a two-byte character the
    // first call returns true with nothing inserted, and the second inserts both bytes.
    if (!GatherUtf8Byte(pendingInput_, u, &character)) return true;
    InsertText(character, true);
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
    // With Shift the click extends the selection from its anchor; without it, the caret moves and
    // the selection is emptied.
    SetCaret(HitTestIndex(x, y), shift);
    PreferredColumn = -1;
    const int px = FontSizePx();
    EnsureCaretVisible(px);
    UpdateScrollBar(px);
    // Stays set until the left button is released.
    MouseSelecting = true;
    ShowCaret();
}

void GLTextArea::EventMouseRelease(int button, double, double) {
    if (button == 0) MouseSelecting = false;
}
