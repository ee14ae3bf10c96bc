// The glyph-grid text widget's model: layout into lines, caret moves with
// scrolling, editing and saving (no display).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "render/QuadrixText.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;

// A widget with a text and a grid of visible cells.
struct WithText : QuadrixText {
    explicit WithText(const std::string& text, int columns = 32, int rows = 8) {
        Text = text;
        Grid.cellsX = columns;
        Grid.cellsY = rows;
        Layout();
    }
};

struct Caret {
    int row, column, hscroll, vscroll, index;
    bool operator==(const Caret&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Caret& c) {
    return os << "row " << c.row << " column " << c.column << " hscroll " << c.hscroll << " vscroll " << c.vscroll
              << " index " << c.index;
}
Caret Of(const QuadrixText& q) {
    return {q.CaretRow, q.CaretColumn, q.HorizontalScroll, q.VerticalScroll, q.CaretIndex};
}

TEST(QuadrixText, InitFillsTheGridWithTheFirst128Codes) {
    QuadrixText q;
    EXPECT_TRUE(q.Init());
    EXPECT_EQ(q.Text.size(), 128u);
    EXPECT_EQ(q.Grid.sizeX, 512);
    EXPECT_EQ(q.Grid.sizeY, 256);
    ASSERT_EQ(q.Lines.size(), 2u);
    EXPECT_EQ(q.Lines[0], "\0\1\2\3\4\5\6\7\10\11 "s);
    EXPECT_EQ(q.Lines[1].size(), 118u);
    EXPECT_EQ(q.Lines[1].front(), '\13');
    EXPECT_EQ(q.Lines[1].substr(116), "\177 ");
}

TEST(QuadrixText, LayoutEndsEveryLineWithABlank) {
    struct Row {
        std::string text;
        std::map<int, std::string> lines;
    } rows[] = {
        {"", {}},
        {"a", {{0, "a "}}},
        {"a\n", {{0, "a "}, {1, " "}}},
        {"\n\n", {{0, " "}, {1, " "}, {2, " "}}},
        {"a\0b\nc"s, {{0, "a\0b "s}, {1, "c "}}},
    };
    for (const Row& r : rows) EXPECT_EQ(WithText(r.text).Lines, r.lines) << r.text;
}

TEST(QuadrixText, CharacterAtTheCaret) {
    WithText empty("");
    EXPECT_TRUE(empty.Lines.empty());
    EXPECT_EQ(empty.CharAtCaret(), ' ');
    WithText q("ab");
    const std::pair<int, char> rows[] = {{0, 'a'}, {1, 'b'}, {2, ' '}, {3, '\0'}, {-1, '\0'}};
    for (const auto& [index, c] : rows) {
        q.CaretIndex = index;
        EXPECT_EQ(q.CharAtCaret(), c) << index;
    }
}

TEST(QuadrixText, EditingAtTheCaret) {
    WithText q("ab");
    q.MoveCaret(1, 0);
    q.InsertChar("xyz");
    EXPECT_EQ(q.Text, "axb");
    EXPECT_EQ(q.CaretIndex, 2);
    q.InsertChar("");
    EXPECT_EQ(q.Text, "axb");

    WithText atStart("ab");
    atStart.Backspace();
    EXPECT_EQ(atStart.Text, "ab");
    EXPECT_EQ(Of(atStart), (Caret{0, 0, 0, 0, 0}));

    WithText atEnd("ab");
    atEnd.MoveCaret(5, 0);
    EXPECT_EQ(atEnd.CaretIndex, 2);
    atEnd.DeleteAtCaret();
    EXPECT_EQ(atEnd.Text, "ab");
    atEnd.MoveCaret(0, 0);
    atEnd.DeleteAtCaret();
    EXPECT_EQ(atEnd.Text, "b");

    // A line break and its removal put the caret where the lines meet.
    WithText lines("abcd");
    lines.MoveCaret(2, 0);
    lines.InsertNewline();
    EXPECT_EQ(lines.Text, "ab\ncd");
    EXPECT_EQ(Of(lines), (Caret{1, 0, 0, 0, 3}));
    lines.Backspace();
    EXPECT_EQ(lines.Text, "abcd");
    EXPECT_EQ(Of(lines), (Caret{0, 2, 0, 0, 2}));
    lines.InsertChar("-");
    EXPECT_EQ(lines.Text, "ab-cd");
}

TEST(QuadrixText, MovesAcrossLineEnds) {
    WithText q("ab\ncd");
    struct Step {
        const char* move;
        Caret after;
    } steps[] = {
        {"left at the start", {0, 0, 0, 0, 0}},  {"down", {1, 0, 0, 0, 3}},  {"left", {0, 2, 0, 0, 2}},
        {"right", {1, 0, 0, 0, 3}},              {"end", {1, 2, 0, 0, 5}},   {"right at the end", {1, 2, 0, 0, 5}},
        {"up", {0, 2, 0, 0, 2}},                 {"home", {0, 0, 0, 0, 0}},  {"up on the first line", {0, 0, 0, 0, 0}},
    };
    for (const Step& s : steps) {
        const std::string m = s.move;
        if (m.rfind("left", 0) == 0) q.MoveLeft();
        else if (m.rfind("right", 0) == 0) q.MoveRight();
        else if (m.rfind("up", 0) == 0) q.MoveUp();
        else if (m == "down") q.MoveDown();
        else if (m == "end") q.End();
        else q.Home();
        EXPECT_EQ(Of(q), s.after) << s.move;
    }
    EXPECT_EQ((q.MoveCaret(9, 1), q.CharAtCaret()), ' ');
}

TEST(QuadrixText, ColumnsScrollToTheLineEnd) {
    WithText q(std::string(29, 'x'), 20);  // a line of 30 with its blank
    q.MoveCaret(35, 0);
    EXPECT_EQ(Of(q), (Caret{0, 19, 10, 0, 29}));
    WithText r(std::string(29, 'x'), 20);
    r.MoveCaret(12, 0);
    EXPECT_EQ(Of(r), (Caret{0, 12, 0, 0, 12}));
    // Right past the last visible column scrolls by one; left at column 0
    // scrolls back.
    for (int i = 0; i < 20; ++i) r.MoveRight();
    EXPECT_EQ(Of(r), (Caret{0, 19, 10, 0, 29}));  // stops at the blank
    r.MoveCaret(0, 0);
    r.MoveLeft();
    EXPECT_EQ(Of(r), (Caret{0, 0, 9, 0, 9}));
}

TEST(QuadrixText, RowsScrollByLinesAndPages) {
    WithText q("0\n1\n2\n3\n4\n5\n6\n7\n8\n9", 32, 3);
    for (int i = 0; i < 5; ++i) q.MoveDown();
    EXPECT_EQ(Of(q), (Caret{2, 0, 0, 3, 10}));
    q.PageDown();  // from the bottom row: one page, stopped at the last line
    EXPECT_EQ(Of(q), (Caret{2, 0, 0, 7, 18}));
    q.PageUp();  // to the top row
    EXPECT_EQ(Of(q), (Caret{0, 0, 0, 7, 14}));
    q.PageUp();  // one page up
    EXPECT_EQ(Of(q), (Caret{0, 0, 0, 4, 8}));
    q.PageDown();  // to the bottom row, the view stays
    EXPECT_EQ(Of(q), (Caret{2, 0, 0, 4, 12}));
    q.MoveUp();
    q.MoveUp();
    q.MoveUp();  // on the top row: scrolls
    EXPECT_EQ(Of(q), (Caret{0, 0, 0, 3, 6}));
    q.MoveCaret(0, -10);  // above the first line
    EXPECT_EQ(Of(q), (Caret{0, 0, 0, 0, 0}));

    // Below the last line of a text shorter than the view: the last line.
    WithText shortText("a\nb", 32, 8);
    shortText.MoveCaret(0, 5);
    EXPECT_EQ(Of(shortText), (Caret{1, 0, 0, 0, 2}));
    EXPECT_EQ(shortText.Lines.size(), 2u);
}

TEST(QuadrixText, NormalOfTheQuad) {
    QuadrixText q;
    q.ComputeNormal();
    EXPECT_DOUBLE_EQ(q.Normal.z, 1.0);
    EXPECT_DOUBLE_EQ(q.Normal.x, 0.0);
    q.Corner4 = {1, -1, -2};  // tilted away on the right
    q.Corner2 = {1, 1, -2};
    q.ComputeNormal();
    EXPECT_NEAR(q.Normal.x, 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(q.Normal.z, 1 / std::sqrt(2.0), 1e-12);
}

TEST(QuadrixText, SaveWritesUpToTheFirstZeroByte) {
    testsupport::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    WithText q("\0abc"s);
    EXPECT_TRUE(q.Save());
    EXPECT_TRUE(std::filesystem::exists("quadrix.txt"));
    EXPECT_EQ(testsupport::ReadFile("quadrix.txt"), "");
    q.Text = "hello\nworld\0tail"s;
    EXPECT_TRUE(q.Save());
    EXPECT_EQ(testsupport::ReadFile("quadrix.txt"), "hello\nworld");
    std::filesystem::remove("quadrix.txt");
    std::filesystem::create_directory("quadrix.txt");  // cannot be opened as a file
    EXPECT_FALSE(q.Save());
    std::filesystem::current_path(before);
}

TEST(QuadrixText, DrawingWithoutARendererKeepsTheModel) {
    WithText q("ab\ncd");
    q.Draw2D();  // no core, no joystick: 16 x 16 cells, nothing drawn
    EXPECT_EQ(q.Grid.cellsX, 16);
    EXPECT_EQ(q.Grid.cellsY, 16);
    EXPECT_EQ(q.Grid.sizeX, 256);
    q.Draw3D();
    EXPECT_EQ(q.Grid.cellsY, 8);
    EXPECT_EQ(q.Text, "ab\ncd");
}

}  // namespace
