// The text area's model without a display: edits by keys, typed bytes,
// selection, the clipboard and the line index.
#include <functional>

#include "tests/widgets/text/TextAreaFixture.h"

// Declared ahead of the table type because each row's action takes the fixture by reference, while
// the fixture's Run takes a row.
class TextEditTable;

namespace {

// One row of a table: the state to start from, the action, and the state expected after it.
// Positions are byte offsets into the text, so a three-byte character moves the caret by 3.
struct EditCase {
    const char* name;
    std::string text;
    int caret;
    int anchor;  // -1: no selection
    std::function<void(TextEditTable&)> act;
    std::string wantText;
    int wantCaret;
    int wantAnchor;  // the selection's fixed end after the edit
    // Counts the text listeners' calls during the action alone, since Start places the text
    // without notifying. It is 0 where the text must stay as it was.
    int wantNotified;
};

}  // namespace

class TextEditTable : public TextAreaTest {
public:
    // Runs one row on the fixture's single area, which all rows of a test share. Start replaces
    // text, caret and selection, but settings such as MaxLength and ReadOnly carry over from row
    // to row, and the clipboard and submit records are not cleared.
    void Run(const EditCase& c) {
        SCOPED_TRACE(c.name);
        changed.clear();
        Start(c.text, c.caret, c.anchor);
        c.act(*this);
        EXPECT_EQ(area.Text, c.wantText);
        EXPECT_EQ(area.Caret, c.wantCaret);
        // The selection's moving end must be the caret after every action; an anchor equal to the
        // caret means that nothing is selected.
        EXPECT_EQ(area.SelectionEnd, area.Caret);
        EXPECT_EQ(area.SelectionAnchor, c.wantAnchor);
        EXPECT_EQ(static_cast<int>(changed.size()), c.wantNotified);
        // With several notifications only the last has to carry the final text.
        if (!changed.empty()) {
            EXPECT_EQ(changed.back(), area.Text);
        }
    }
};

TEST_F(TextEditTable, KeysAndTypedBytes) {
    using T = TextEditTable;
    const std::string e = "\xC3\xA9";     // one two-byte character
    const std::string j = "\xE6\x97\xA5";  // one three-byte character, two cells wide
    // Two rows show columns counted in cells. Down from byte 6 of three wide characters starts at
    // column 4, and the next line begins at byte 10, so the caret lands on 14. Down from column 3
    // of "abcde" meets the second cell of the second wide character, so the caret goes after it: 6
    // + 2 * 3 = 12. The row typing two multi-byte characters expects two notifications, one for
    // each whole character and none for the bytes between.
    const EditCase cases[] = {
        {"type a letter", "", 0, -1, [](T& t) { t.Type("a"); }, "a", 1, 1, 1},
        {"type in the middle", "ac", 1, -1, [](T& t) { t.Type("b"); }, "abc", 2, 2, 1},
        {"UTF-8 arrives byte by byte and goes in whole", "x", 1, -1, [&](T& t) { t.Type(e + j); }, "x" + e + j, 6, 6,
         2},
        {"a byte that begins no character is dropped", "x", 1, -1, [&](T& t) { t.Type("\x80\xFF" "a"); }, "xa", 2, 2,
         1},
        {"an unfinished character is dropped when a letter follows", "x", 1, -1, [&](T& t) { t.Type("\xE6\x97" "a"); },
         "xa", 2, 2, 1},
        {"Backspace removes a whole character", "x" + e, 3, -1, [](T& t) { t.Key(SDLK_BACKSPACE); }, "x", 1, 1, 1},
        {"Backspace after a wide character", "a" + j + "b", 4, -1, [](T& t) { t.Key(SDLK_BACKSPACE); }, "ab", 1, 1,
         1},
        {"Delete removes a whole character", "a" + j + "b", 1, -1, [](T& t) { t.Key(SDLK_DELETE); }, "ab", 1, 1, 1},
        {"Left steps over a whole character", "x" + e, 3, -1, [](T& t) { t.Key(SDLK_LEFT); }, "x" + e, 1, 1, 0},
        {"Right steps over a whole character", "a" + j + "b", 1, -1, [](T& t) { t.Key(SDLK_RIGHT); }, "a" + j + "b", 4,
         4, 0},
        {"Shift+Right selects a whole character", "a" + j + "b", 1, -1, [](T& t) { t.Key(SDLK_RIGHT, true); },
         "a" + j + "b", 4, 1, 0},
        {"a bad byte is one character", "a\xFF" "b", 1, -1, [](T& t) { t.Key(SDLK_DELETE); }, "ab", 1, 1, 1},
        {"Down keeps the column in cells", j + j + j + "\nabcdef", 6, -1, [](T& t) { t.Key(SDLK_DOWN); },
         j + j + j + "\nabcdef", 14, 14, 0},
        {"Down onto a wide character's second cell lands after it", "abcde\n" + j + j + j, 3, -1,
         [](T& t) { t.Key(SDLK_DOWN); }, "abcde\n" + j + j + j, 12, 12, 0},
        {"Backspace at the start", "ab", 0, -1, [](T& t) { EXPECT_TRUE(t.Key(SDLK_BACKSPACE)); }, "ab", 0, 0, 0},
        {"Delete at the end", "ab", 2, -1, [](T& t) { EXPECT_TRUE(t.Key(SDLK_DELETE)); }, "ab", 2, 2, 0},
        {"Delete keeps the caret", "abc", 1, -1, [](T& t) { t.Key(SDLK_DELETE); }, "ac", 1, 1, 1},
        {"Left from a line start", "ab\ncd", 3, -1, [](T& t) { t.Key(SDLK_LEFT); }, "ab\ncd", 2, 2, 0},
        {"Backspace joins the lines", "ab\ncd", 3, -1, [](T& t) { t.Key(SDLK_BACKSPACE); }, "abcd", 2, 2, 1},
        {"Return breaks the line", "abcd", 2, -1, [](T& t) { t.Key(SDLK_RETURN); }, "ab\ncd", 3, 3, 1},
        {"keypad Enter too", "ab", 2, -1, [](T& t) { t.Key(SDLK_KP_ENTER); }, "ab\n", 3, 3, 1},
        {"Tab inserts a tab", "ab", 1, -1, [](T& t) { t.Key(SDLK_TAB); }, "a\tb", 2, 2, 1},
        {"typing replaces the selection", "abcd", 3, 1, [](T& t) { t.Type("X"); }, "aXd", 2, 2, 1},
        {"Backspace deletes the selection", "abcd", 1, 3, [](T& t) { t.Key(SDLK_BACKSPACE); }, "ad", 1, 1, 1},
        {"Delete deletes the selection", "abcd", 3, 1, [](T& t) { t.Key(SDLK_DELETE); }, "ad", 1, 1, 1},
        {"control bytes and CR are swallowed", "a", 1, -1,
         [](T& t) {
             // A typed newline byte inserts nothing; line breaks come from the Return and keypad
             // Enter keys.
             t.Type("\x01\r\n");
             // A swallowed byte still counts as handled, so the caller gets true although the text
             // is unchanged.
             EXPECT_TRUE(t.area.HandleTextInput('\x02'));
         },
         "a", 1, 1, 0},
        {"a typed tab is kept", "a", 1, -1, [](T& t) { t.Type("\t"); }, "a\t", 2, 2, 1},
        {"Shift+Right extends", "abcd", 1, -1,
         [](T& t) {
             // The anchor stays at 1 while the caret goes to 2 and then 3.
             t.Key(SDLK_RIGHT, true);
             t.Key(SDLK_RIGHT, true);
         },
         "abcd", 3, 1, 0},
        {"Shift+Home selects to the line start", "ab\ncdef", 6, -1, [](T& t) { t.Key(SDLK_HOME, true); },
         "ab\ncdef", 3, 6, 0},
        {"End goes to the line end", "ab\ncd\nef", 3, -1, [](T& t) { t.Key(SDLK_END); }, "ab\ncd\nef", 5, 5, 0},
        {"Ctrl+End goes to the text end", "ab\ncd\n", 0, -1, [](T& t) { t.Key(SDLK_END, false, true); },
         "ab\ncd\n", 6, 6, 0},
        {"Ctrl+Home goes to the start", "ab\ncd", 4, -1, [](T& t) { t.Key(SDLK_HOME, false, true); }, "ab\ncd", 0, 0,
         0},
        {"Ctrl+A selects all", "ab\ncd", 2, -1, [](T& t) { t.Key(SDLK_a, false, true); }, "ab\ncd", 5, 0, 0},
        {"Up and Down keep the wanted column", "abcdef\nab\nabcdef", 5, -1,
         [](T& t) {
             // The lines start at 0, 7 and 10. Column 5 is cut to the end of the short line, 7 + 2
             // = 9, but the wanted column is kept, so the second Down reaches 10 + 5 = 15.
             t.Key(SDLK_DOWN);
             EXPECT_EQ(t.area.Caret, 9);  // the end of the short line
             t.Key(SDLK_DOWN);
         },
         "abcdef\nab\nabcdef", 15, 15, 0},
        {"Up from the first row stays there", "abc", 2, -1, [](T& t) { t.Key(SDLK_UP); }, "abc", 2, 2, 0},
        {"Ctrl+Left moves like Left", "abc", 2, -1, [](T& t) { t.Key(SDLK_LEFT, false, true); }, "abc", 1, 1, 0},
        {"Ctrl+Enter submits and leaves the text", "ab", 1, -1, [](T& t) { t.Key(SDLK_RETURN, false, true); }, "ab",
         1, 1, 0},
        {"Ctrl+X without a selection empties the area", "abc", 1, -1, [](T& t) { t.Key(SDLK_x, false, true); }, "",
         0, 0, 1},
        {"Ctrl+X cuts the selection", "abcd", 1, 3, [](T& t) { t.Key(SDLK_x, false, true); }, "ad", 1, 1, 1},
        {"paste is cleaned", "", 0, -1,
         [](T& t) {
             // CR LF and a lone CR each become one newline and the control byte is dropped,
             // leaving six bytes. The literal is split because "\x01d" would be read as a single
             // hex escape.
             SetClipboard("a\r\nb\rc\x01" "d");
             t.Key(SDLK_v, false, true);
         },
         "a\nb\ncd", 6, 6, 1},
        {"paste replaces the selection", "abcd", 1, 3,
         [](T& t) {
             // The selected "bc" goes and "XY" takes its place in one edit, hence a single
             // notification and a caret at 1 + 2 = 3.
             SetClipboard("XY");
             t.Key(SDLK_v, false, true);
         },
         "aXYd", 3, 3, 1},
    };
    for (const EditCase& c : cases) Run(c);
}

// The limit counts bytes, and an edit that would pass it is cut or refused at a character
// boundary.
TEST_F(TextEditTable, LengthLimitAndReadOnly) {
    using T = TextEditTable;
    const std::string full(10, 'x');
    // Typing over a selection frees its room first: 10 - 2 + 1 = 9 bytes, so the letter fits even
    // though the text was full. The two-byte character at the end would make 9 + 2 = 11 and is
    // refused whole, without a notification.
    const EditCase cases[] = {
        {"typing at the limit inserts nothing", full, 5, -1, [](T& t) { t.Type("a"); }, full, 5, 5, 0},
        {"typing over a selection at the limit", full, 4, 2, [](T& t) { t.Type("a"); }, "xxaxxxxxx", 3, 3, 1},
        {"Return one byte below the limit", "xxxxxxxxx", 9, -1, [](T& t) { t.Key(SDLK_RETURN); }, "xxxxxxxxx\n", 10,
         10, 1},
        {"an over-long paste is cut to the room left", "xxxxxxx", 7, -1,
         [](T& t) {
             // Seven bytes are used, so three of the six pasted ones fit.
             SetClipboard("abcdef");
             t.Key(SDLK_v, false, true);
         },
         "xxxxxxxabc", 10, 10, 1},
        {"a paste is cut at a whole character", "xxxxxxx", 7, -1,
         [](T& t) {
             // The paste is 1 + 3 bytes and the room is 3. Cutting at three bytes would split the
             // wide character, so only the "a" goes in.
             SetClipboard("a\xE6\x97\xA5");
             t.Key(SDLK_v, false, true);
         },
         "xxxxxxxa", 8, 8, 1},
        {"a character that does not fit is not typed", "xxxxxxxxx", 9, -1, [](T& t) { t.Type("\xC3\xA9"); },
         "xxxxxxxxx", 9, 9, 0},
    };
    // Must be set before the rows run; their starting texts are at most 10 bytes, so Start does
    // not shorten them.
    area.MaxLength = 10;
    for (const EditCase& c : cases) Run(c);

    // With the limit raised again, ReadOnly alone accounts for the edits refused below.
    area.MaxLength = 65536;
    area.ReadOnly = true;
    // A read-only area still takes the editing keys and typed bytes, reporting them handled, and
    // still moves the caret and selects. It only leaves the text alone and notifies nobody.
    const EditCase readOnly[] = {
        {"read-only typing", "ab", 1, -1, [](T& t) { EXPECT_TRUE(t.area.HandleTextInput('x')); }, "ab", 1, 1, 0},
        {"read-only Backspace", "ab", 1, -1, [](T& t) { EXPECT_TRUE(t.Key(SDLK_BACKSPACE)); }, "ab", 1, 1, 0},
        {"read-only cut copies only", "ab", 1, -1, [](T& t) { t.Key(SDLK_x, false, true); }, "ab", 1, 1, 0},
        {"read-only selects with Shift", "abc", 0, -1, [](T& t) { t.Key(SDLK_RIGHT, true); }, "abc", 1, 0, 0},
        {"read-only paste", "ab", 1, -1,
         [](T& t) {
             SetClipboard("zz");
             t.Key(SDLK_v, false, true);
         },
         "ab", 1, 1, 0},
    };
    for (const EditCase& c : readOnly) Run(c);
}

TEST_F(TextAreaTest, ClipboardSubmitAndFocus) {
    Start("hello\nworld", 2);
    EXPECT_TRUE(Key(SDLK_c, false, true));  // no selection: the whole text
    EXPECT_EQ(clipboard.back(), "hello\nworld");
    // The copy must reach SDL's clipboard as well as the listener. SDL allocates the returned
    // string, and the caller has to release it with SDL_free.
    char* got = SDL_GetClipboardText();
    EXPECT_STREQ(got, "hello\nworld");
    SDL_free(got);
    // The anchor is 7 and the caret 9, so bytes 7 and 8 are copied.
    Start("hello\nworld", 9, 7);
    Key(SDLK_c, false, true);
    EXPECT_EQ(clipboard.back(), "or");

    // Pasting an empty clipboard is still handled and reported to the clipboard listener as an
    // empty string. The "or" selected above is not deleted by it.
    SetClipboard("");
    clipboard.clear();
    EXPECT_TRUE(Key(SDLK_v, false, true));
    EXPECT_EQ(clipboard, std::vector<std::string>{""});
    EXPECT_EQ(area.Text, "hello\nworld");

    Key(SDLK_RETURN, false, true);
    EXPECT_EQ(submitted, std::vector<std::string>{"hello\nworld"});

    // Keys the area has no use for are returned as not handled.
    EXPECT_FALSE(Key(SDLK_F5));
    EXPECT_FALSE(Key(SDLK_q, false, true));
    EXPECT_FALSE(Key(SDLK_LEFT, false, false, true));  // Alt is never taken
    EXPECT_TRUE(Key(SDLK_ESCAPE));
    EXPECT_FALSE(area.Focused);
    EXPECT_FALSE(Key(SDLK_LEFT));  // unfocused
    EXPECT_FALSE(area.HandleTextInput('a'));
    // Focus is given back so that the next refusal can only come from Visible being false.
    area.Focused = true;
    area.Visible = false;
    EXPECT_FALSE(Key(SDLK_LEFT));
}

TEST_F(TextAreaTest, KeysShowTheCaretAtOnce) {
    // The clock gives seconds and the blink start is kept in milliseconds, so 42.0 must appear as
    // 42000. Freezing it makes that value exact.
    SetClockForTesting([] { return 42.0; });
    Start("abc", 1);
    area.CaretVisible = false;
    area.CaretBlinkStart = 0;
    Key(SDLK_RIGHT);
    EXPECT_TRUE(area.CaretVisible);
    EXPECT_EQ(area.CaretBlinkStart, 42000u);
    area.CaretVisible = false;
    Key(SDLK_a, false, true);  // select all leaves the blink alone
    EXPECT_FALSE(area.CaretVisible);
    Key(SDLK_BACKSPACE);  // a key that changes nothing still shows it
    EXPECT_TRUE(area.CaretVisible);
    // The clock is not part of the area, and the fixture's TearDown does not reset it, so the test
    // has to do so itself.
    SetClockForTesting(nullptr);
}

TEST_F(TextAreaTest, LineIndexAndLimits) {
    area.SetText("ab\n\ncd\n", false);
    // The newlines are at 2, 3 and 6, and a line starts after each. The final one therefore opens
    // an empty fourth line at 7, the length of the text.
    EXPECT_EQ(area.LineStarts, (std::vector<int>{0, 3, 4, 7}));
    EXPECT_EQ(area.LineCount(), 4);
    // A line's end is the offset of its newline, or the text's length on the last line.
    EXPECT_EQ(area.LineEnd(0), 2);
    EXPECT_EQ(area.LineEnd(1), 3);
    EXPECT_EQ(area.LineEnd(3), 7);  // the empty last line
    EXPECT_EQ(area.LineColumnOfIndex(7), std::make_pair(3, 0));
    EXPECT_EQ(area.LineColumnOfIndex(99), std::make_pair(3, 0));
    EXPECT_EQ(area.LineColumnOfIndex(5), std::make_pair(2, 1));
    EXPECT_EQ(area.LineStart(-4), 0);
    EXPECT_EQ(area.CharIndexBefore(3), 2);
    // -1 says that there is no character on that side.
    EXPECT_EQ(area.CharIndexBefore(0), -1);
    EXPECT_EQ(area.CharIndexAt(2), 2);
    EXPECT_EQ(area.CharIndexAt(7), -1);

    // Text written directly, shorter than the caret: keys stay within it.
    area.Text = "abc";
    // The caret is first brought back to the text's end, 3; Backspace then removes "c" and leaves
    // it at 2.
    area.Caret = 9;
    EXPECT_TRUE(Key(SDLK_BACKSPACE));
    EXPECT_EQ(area.Text, "ab");
    EXPECT_EQ(area.Caret, 2);

    changed.clear();
    // SetText cuts to MaxLength and notifies once, however much was cut.
    area.SetText(std::string(70000, 'q'), true);
    EXPECT_EQ(area.Text.size(), 65536u);
    EXPECT_EQ(changed.size(), 1u);

    area.MaxLength = 0;
    area.Caret = 500;
    area.SelectionAnchor = -3;
    area.WheelStep = 0;
    area.LineSpacing = 7;
    area.CaretBlinkMs = 5;
    // Brings fields written directly back into range. The limit becomes 1, the text is cut to it,
    // and the caret is held to the new length. The negative anchor ends at the caret, not at 0, so
    // no selection is left over.
    area.Normalize();
    EXPECT_EQ(area.MaxLength, 1);
    EXPECT_EQ(area.Text, "q");
    EXPECT_EQ(area.Caret, 1);
    EXPECT_EQ(area.SelectionAnchor, 1);
    EXPECT_EQ(area.WheelStep, 1);
    EXPECT_EQ(area.LineSpacing, 2);
    EXPECT_EQ(area.CaretBlinkMs, 120u);
}
