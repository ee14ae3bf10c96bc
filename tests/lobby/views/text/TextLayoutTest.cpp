// The lobby's text layouts: the chat wrap, the wrapped label lines and the
// cut of one line. Without a display every character is one cell of 0.01.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/util/Utf8.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"

namespace {

constexpr double kCell = 0.01;  // the cell without a viewport

// A width of n cells, a hair over so that rounding cannot take a cell away.
double Cells(int n) { return n * kCell + 1e-9; }

std::vector<std::string> Texts(const std::vector<WrappedLine>& lines) {
    std::vector<std::string> out;
    for (const WrappedLine& line : lines) out.push_back(line.text);
    return out;
}

TEST(ChatWrap, ShortEmptyAndUnlimitedWidth) {
    ASSERT_DOUBLE_EQ(MeasureUiText("M", 13).cell, kCell);
    const auto one = WrapChatText("[12:00] bob: ", "hello there", 13, 0, Cells(60));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, "[12:00] bob: hello there");
    EXPECT_EQ(one[0].link, "");

    const auto empty = WrapChatText("[12:00] bob: ", "", 13, 0, Cells(60));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].text, "[12:00] bob: ");

    // No width: the whole message on one line, blanks kept as they were.
    const auto whole = WrapChatText("p: ", "a  b\tc", 13, 0, 0);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].text, "p: a  b\tc");
}

TEST(ChatWrap, WordsFillLinesAndThePrefixOpensTheFirstLine) {
    // "p: " is 3 cells; the first line of 12 cells leaves 9 for the message,
    // the lines after it all 12.
    const auto lines = WrapChatText("p: ", "one two three four\nfive", 13, 0, Cells(12));
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"p: one two", "three four", "five"}));
    for (const WrappedLine& line : lines) EXPECT_EQ(line.link, "");

    // A line limit stops the wrap.
    EXPECT_EQ(Texts(WrapChatText("p: ", "one two three four five", 13, 2, Cells(12))),
              (std::vector<std::string>{"p: one two", "three four"}));
}

TEST(ChatWrap, LongWordsAreBrokenAndUrlPiecesCarryTheUrl) {
    const std::string url = "https://example.org/a/very/long/path";
    const auto lines = WrapChatText("p: ", "see " + url + " ok", 13, 0, Cells(15));
    // "see" goes alone; the URL is broken into pieces of at most 15 bytes,
    // each after a separator, its rest on a line of its own, each carrying
    // the link; the next word follows on a new line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "p: see");
    EXPECT_EQ(lines[0].link, "");
    EXPECT_EQ(lines[1].text, "https://");
    EXPECT_EQ(lines[2].text, "example.org/a/");
    EXPECT_EQ(lines[3].text, "very/long/path");
    EXPECT_EQ(lines[4].text, "ok");
    for (int i : {1, 2, 3}) EXPECT_EQ(lines[i].link, url) << i;
    EXPECT_EQ(lines[4].link, "");

    // A plain long word is broken without a link; a rest that fits keeps none.
    const auto word = WrapChatText("", "abcdefghijkl", 13, 0, Cells(5));
    EXPECT_EQ(Texts(word), (std::vector<std::string>{"abcde", "fghij", "kl"}));
    for (const WrappedLine& line : word) EXPECT_EQ(line.link, "");

    // A word of thousands of characters, of one and of two cells each: full
    // lines of whole characters that give the word back.
    for (const std::string& unit : {std::string("a"), std::string("\xe6\xbc\xa2")}) {
        std::string huge;
        for (int i = 0; i < 5000; ++i) huge += unit;
        const auto pieces = WrapChatText("p: ", huge, 13, 0, Cells(50));
        std::string joined;
        for (const WrappedLine& line : pieces) joined += line.text;
        EXPECT_EQ(joined, "p: " + huge);
        const std::size_t perLine = unit.size() == 1 ? 50 : 25;
        ASSERT_GT(pieces.size(), 2u);
        EXPECT_EQ(pieces[1].text.size(), perLine * unit.size());
    }

    // A first word that does not fit beside the prefix but fits a line goes
    // whole onto the next line, never broken ("mes" / "sage").
    EXPECT_EQ(Texts(WrapChatText("[main] bob: ", "message two", 13, 0, Cells(15))),
              (std::vector<std::string>{"[main] bob: ", "message two"}));
    EXPECT_EQ(Texts(WrapChatText("[main] bob: ", "message two", 13, 1, Cells(15))),
              (std::vector<std::string>{"[main] bob: "}));
    // Not even one character fits beside the prefix: one goes with it all
    // the same, and the rest follows on the next line.
    EXPECT_EQ(Texts(WrapChatText("prefix: ", "abc", 13, 0, Cells(2))), (std::vector<std::string>{"prefix: a", "bc"}));
    // "http://" alone is a URL; "http:/" is not.
    EXPECT_EQ(WrapChatText("", "http://", 13, 0, Cells(3))[0].link, "http://");
    EXPECT_EQ(WrapChatText("", "http:/", 13, 0, Cells(3))[0].link, "");
}

// Texts in other scripts: é, ö and Greek take one cell each (two bytes),
// Japanese two cells each (three bytes).
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語, 6 cells
const std::string kHello = "h\xC3\xA9llo";                              // héllo, 5 cells
const std::string kWorld = "w\xC3\xB6rld";                              // wörld, 5 cells

TEST(ChatWrap, MeasuresCellsAndBreaksWholeCharacters) {
    struct Case {
        const char* name;
        std::string prefix, text;
        int width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"accented words by characters", "p: ", kHello + " " + kWorld, 8, {"p: " + kHello, kWorld}},
        {"both fit one line", "p: ", kHello + " " + kWorld, 14, {"p: " + kHello + " " + kWorld}},
        {"wide words by cells", "", kNihon + " " + kNihon, 6, {kNihon, kNihon}},
        {"a wide word broken between characters", "", kNihon + kNihon, 5,
         {kNihon.substr(0, 6), kNihon.substr(6, 3) + kNihon.substr(0, 3), kNihon.substr(3, 6)}},
        {"a wide character wider than the line still goes", "", kNihon, 1,
         {kNihon.substr(0, 3), kNihon.substr(3, 3), kNihon.substr(6, 3)}},
        {"bad bytes take a cell each", "", "\xFF\xFE\xFD\xFC", 2, {"\xFF\xFE", "\xFD\xFC"}},
        // A long sender leaves no room for the first word: the prefix alone,
        // and the words whole on the lines after it.
        {"a word that fits a line but not beside the prefix", "[12:00] [CLANTAG]LongName01: ",
         "message 10 in the battle chat", 20, {"[12:00] [CLANTAG]LongName01: ", "message 10 in the", "battle chat"}},
        {"a word longer than a line is broken beside it", "[12:00] bob: ", "abcdefghijklmnopqrstuvwxyz ok", 20,
         {"[12:00] bob: abcdefg", "hijklmnopqrstuvwxyz", "ok"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(WrapChatText(c.prefix, c.text, 13, 0, Cells(c.width))), c.lines) << c.name;
    EXPECT_DOUBLE_EQ(MeasureUiText(kNihon + " " + kHello, 13).width, 12 * kCell);
}

TEST(LabelLines, LimitCapacityAndEllipsis) {
    struct Case {
        std::string text;
        std::size_t capacity;
        int maxLines;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"alpha beta gamma delta epsilon", 6, 2, {"alpha", "bet..."}},  // cut short: "..." in its last cells
        {"alpha beta", 6, 2, {"alpha", "beta"}},                      // fills exactly: none
        {"ab cd ef gh", 6, 1, {"ab..."}},
        {"abcdefghijklmn", 6, 3, {"abcdef", "ghijkl", "mn"}},  // long words are cut
        {"abcdefghijklmn", 6, 2, {"abcdef", "ghi..."}},
        {"abcdefghijkl", 6, 2, {"abcdef", "ghijkl"}},  // the cut ends the text: no "..."
        {"a b", 6, 0, {}},
        {"one two", 6, 1, {"one..."}},  // the mark follows a short last line
        {"one two", 3, 1, {"one"}},     // a line too narrow for a mark keeps its text
        {kNihon + " " + kNihon, 6, 2, {kNihon, kNihon}},  // capacities in cells
        {kNihon + kNihon + kNihon, 4, 2, {kNihon.substr(0, 6), "..."}},  // no room for a character and the mark
        {kNihon + kNihon + kNihon, 5, 2, {kNihon.substr(0, 6), kNihon.substr(6, 3) + "..."}},
        {kHello + " " + kWorld, 6, 1, {"h\xC3\xA9l..."}},
        {kHello + " " + kWorld, 11, 1, {kHello + " " + kWorld}},
        // A long word breaks after a separator in the second half of its
        // line (a path at a folder, a name after its clan tag), and leaves
        // no closing mark alone on the next line.
        {"/home/someone/.spring/cache.", 24, 3, {"/home/someone/.spring/", "cache."}},
        {"[ABCDEFGH]Host0497Lo: hi", 12, 3, {"[ABCDEFGH]", "Host0497Lo:", "hi"}},
        {"abcdefghijkl.", 12, 2, {"abcdefghijk", "l."}},
        {"ab/cdefghijkl", 6, 3, {"ab/cde", "fghijk", "l"}},
        // Links and long words break after a separator (/ . - _ ? = &),
        // never inside a word where one is near; a mark never starts a line
        // alone: the word before it goes down with it.
        {"https://example.invalid/some/path", 20, 3, {"https://example.", "invalid/some/path"}},
        {"page?name=value&other=12345", 12, 3, {"page?name=", "value&other=", "12345"}},
        {"host-name_of-some.length", 10, 3, {"host-name_", "of-some.", "length"}},
        {"the download stopped ...", 21, 3, {"the download", "stopped ..."}},
        {"stopped ...", 8, 3, {"stopped", "..."}},  // a lone word stays: the mark has no word to take
    };
    // Storage kept from call to call holds the lines of the case before (and
    // more): wrapping into it gives the same lines.
    std::vector<std::string> kept = {"stale line one", "stale", "x", "more stale text"};
    for (const Case& c : cases) {
        EXPECT_EQ(WrapLabelLines(c.text, c.capacity, c.maxLines), c.lines) << c.text << " / " << c.maxLines;
        const std::size_t count = WrapLabelLinesInto(c.text, c.capacity, c.maxLines, kept);
        ASSERT_LE(count, kept.size());
        EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count)), c.lines)
            << "kept storage: " << c.text << " / " << c.maxLines;
    }
}

TEST(LabelLines, DrawingReturnsTheYBelowTheLastLine) {
    // Without a display: cell 0.01, at least 6 characters a line, one line of
    // text (20 pixels of a 900 pixel high window) apart.
    const double step = UiTextLineHeight(13);
    EXPECT_DOUBLE_EQ(step, 20 * 2.0 / 900);
    EXPECT_DOUBLE_EQ(DrawWrappedText("a b c d e", 13, ThemeGreen, 2, 0, 0.5, 0.03), 0.5 - 2 * step);
    EXPECT_DOUBLE_EQ(DrawWrappedText("abc", 13, ThemeGreen, 3, 0, 0.5, 0.5), 0.5 - step);
    EXPECT_DOUBLE_EQ(DrawWrappedText("", 13, ThemeGreen, 3, 0, 0.5, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(DrawWrappedText("abc", 13, ThemeGreen, 0, 0, 0.5, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(DrawWrappedText("abc", 13, ThemeGreen, 3, 0, 0.5, 0), 0.5);
}

// The lines of a wrapped text (a dialog's body, the cleanup warning) never
// run into each other, at any of the sizes it is drawn at.
TEST(LabelLines, DrawnLinesStayApart) {
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const int size : {12, 13, 15, 20, 30}) {
        drawn.clear();
        DrawWrappedText("Warning: this deletes rapid data files under the data folder, use only when needed", size,
                        ThemeGreen, 5, -0.5, 0.5, 0.15);
        ASSERT_EQ(drawn.size(), 5u) << size;
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
            EXPECT_LE(drawn[i + 1].top, drawn[i].bottom) << size << ": '" << drawn[i].text << "' and '"
                                                         << drawn[i + 1].text << "'";
        }
    }
    SetPageDrawRecorder(nullptr);
}

TEST(Ellipsize, CutsToTheWidth) {
    struct Case {
        std::string text;
        double width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abcdef", Cells(4), "a..."},  {"abcdef", Cells(2), ""},      {"abcdef", Cells(6), "abcdef"},
        {"abcdef", Cells(3), "..."},   {"abcdef", Cells(5), "ab..."}, {"", Cells(9), ""},
        {"abcdef", 0, ""},             {"abcdef", -1, ""},
        // By cells, never inside a character.
        {kHello + " " + kWorld, Cells(6), "h\xC3\xA9l..."},
        {kHello, Cells(5), kHello},
        {kNihon + kNihon, Cells(6), kNihon.substr(0, 3) + "..."},
        {kNihon + kNihon, Cells(8), kNihon.substr(0, 6) + "..."},
        {kNihon + kNihon, Cells(4), "..."},
    };
    std::string kept = "stale text from before";
    for (const Case& c : cases) {
        EXPECT_EQ(EllipsizeText(c.text, c.width), c.expected) << c.text << " " << c.width;
        EllipsizeTextInto(c.text, c.width, 13, kept);
        EXPECT_EQ(kept, c.expected) << "kept storage: " << c.text << " " << c.width;
    }
}

TEST(FitText, CutsWholeCharactersByCells) {
    struct Case {
        std::string text;
        int cells;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abcdef", 4, "abcd"},           {kHello, 2, "h\xC3\xA9"}, {kHello, 9, kHello},
        {kNihon, 5, kNihon.substr(0, 6)}, {kNihon, 1, ""},          {kNihon, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitText(c.text, 0.1, 0.1 + Cells(c.cells), kCell), c.expected) << c.text << " " << c.cells;
}

// A cut in the middle keeps both ends: names and versions that differ only
// at their end stay apart; the end gets the odd cell.
TEST(CutText, MiddleKeepsBothEnds) {
    struct Case {
        std::string text;
        int cells;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"[CLANTAG]LongName01", 19, "[CLANTAG]LongName01"},
        {"[CLANTAG]LongName01", 12, "[CLA...ame01"},
        {"[CLANTAG]LongName07", 11, "[CLA...me07"},
        {"2025.01.6", 8, "20...1.6"},
        {"altair_crossing_v4_beta_12.sd7", 18, "altair_...a_12.sd7"},
        {"abcdef", 4, "...f"},
        {"abcdef", 5, "a...f"},
        {"abcdef", 3, "..."},
        {"abcdef", 2, ""},
        {kNihon + kNihon, 7, kNihon.substr(0, 3) + "..." + kNihon.substr(6)},
    };
    std::string kept = "stale text from before";
    for (const Case& c : cases) {
        EXPECT_EQ(CutText(c.text, Cells(c.cells), 13, TextCut::Middle), c.expected) << c.text << " " << c.cells;
        CutTextInto(c.text, Cells(c.cells), 13, TextCut::Middle, kept);
        EXPECT_EQ(kept, c.expected) << "kept storage: " << c.text;
    }
}

// Texts of a list cut apart: whole where they fit; else the start up to
// what differs from the others (a number in it whole) and "..."; where that
// start is too long, the shared start shortened in its middle, keeping its
// first characters and the word that differs; a path keeps the folder that
// differs and its file name.
TEST(CutText, ApartKeepsTheStartAndWhatTellsTheTextsApart) {
    const std::vector<std::string> hosts = {"[ABCDEFGH]Host0006Lo", "[ABCDEFGH]Host0106Lo", "[ABCDEFGH]Host0016Lo",
                                            "bob", "[XY]carol", "[ABCDEFGH]Host0006Lo", "Bob", "Bobby"};
    std::vector<SharedEnds> shared;
    SharedEndsOf(hosts, shared);
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{16, 4}, {15, 4}, {16, 3}, {0, 2},
                                                                       {1, 0},  {16, 4}, {3, 2},  {3, 0}};
    ASSERT_EQ(shared.size(), expected.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
        EXPECT_EQ(shared[i].start, expected[i].first) << hosts[i];
        EXPECT_EQ(shared[i].end, expected[i].second) << hosts[i];
    }
    const SharedEnds version{9, 7};  // "105.1.1-2" and " BAR105" in common with others
    const std::string tangerine = "Tangerine Dream Archipelago Quest";
    const std::string beyond = "Beyond All Reason test-27015-4a2b9c1";
    const std::string path = "/tmp/quenmar-engines/105.1.1-2590-gb9462a0 BAR105/spring";
    struct Case {
        std::string text;
        SharedEnds shared;
        int cells;
        std::string expected;
        ApartKind kind = ApartKind::Name;
    };
    const std::vector<Case> cases = {
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 20, "[ABCDEFGH]Host0006Lo"},
        // The start is too long: the clan tag gives way in its middle.
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 18, "[ABC...]Host0006Lo"},
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 17, "[ABC...Host0006Lo"},
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 15, "[A...Host0006Lo"},
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 14, "[ABCD...0006Lo"},
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 11, "[A...0006Lo"},
        // No room for that: the start, cut as far as there is room.
        {"[ABCDEFGH]Host0006Lo", {16, 4}, 10, "[ABCDEF..."},
        // A map's name among others of the same first letters: its start.
        {tangerine, {1, 0}, 22, "Tangerine Dream Arc..."},
        {tangerine, {1, 0}, 5, "Ta..."},
        // Among maps of a longer shared start: the start up to the word
        // that differs, where it fits; else the shared start shortened.
        {tangerine, {28, 0}, 32, "Tangerine Dream Archipelago Q..."},
        {tangerine, {28, 0}, 31, "Tange...Dream Archipelago Quest"},
        {tangerine, {28, 0}, 20, "Tangerine...Quest"},
        {tangerine, {28, 0}, 13, "Tange...Quest"},
        {"[T0]LongHostName0006", {17, 0}, 15, "[T0]Long...0006"},
        {beyond, {27, 0}, 24, "Beyond...27015-4a2b9c1"},
        {beyond, {27, 0}, 19, "Bey...27015-4a2b9c1"},
        {beyond, {27, 0}, 16, "Beyo...27015..."},
        // Versions of one release: the start up to the number that differs,
        // the number whole.
        {"105.1.1-2590-gb9462a0 BAR105", version, 22, "105.1.1-2590-gb9462..."},
        {"105.1.1-2590-gb9462a0 BAR105", version, 15, "105.1.1-2590..."},
        {"105.1.1-2449-gc7a2a0f BAR105", version, 14, "105...2449..."},
        {"105.1.1-2449-gc7a2a0f BAR105", version, 9, "105.1..."},
        // Numbers of different lengths after one shared start: each whole.
        {"Supreme_Isthmus_v0.0_Remastered", {17, 15}, 24, "Supreme_Isthmus_v0.0_..."},
        {"Supreme_Isthmus_v10.0_Remastered", {18, 15}, 24, "Supreme_Isthmus_v10.0..."},
        {"Supreme_Isthmus_v1.0_Remastered", {18, 15}, 16, "Supr...v1.0_R..."},
        {"[ABCDEFGH]Host0018LongNameX", {16, 0}, 21, "[ABCDEFGH]Host0018..."},
        {"2025.01.6", {0, 0}, 7, "2025..."},
        {"Bobby", {3, 0}, 4, "B..."},
        {"Bob", {3, 2}, 3, "Bob"},
        {kNihon + kNihon, {3, 0}, 9, kNihon + "..."},
        {"abcdef", {2, 2}, 2, ""},
        // A path: its first folder, the folder that differs, its file.
        {path, {30, 20}, 50, "/tmp.../105.1.1-2590-gb9462a0 BAR105/spring", ApartKind::Path},
        {path, {30, 20}, 40, ".../105.1.1-2590-gb9462a0 BAR105/spring", ApartKind::Path},
        {path, {30, 20}, 26, ".../105.1.1-2590.../spring", ApartKind::Path},
        {"/opt/a/folder/with/a/long/name/for/the/tools/bin/pr-downloader", {0, 0}, 30, "/opt.../bin/pr-downloader",
         ApartKind::Path},
    };
    std::string kept = "stale text from before";
    for (const Case& c : cases) {
        CutApartInto(c.text, c.shared, Cells(c.cells), 13, kept, c.kind);
        EXPECT_EQ(kept, c.expected) << c.text << " " << c.cells;
        EXPECT_LE(TextCells(kept), static_cast<std::size_t>(c.cells)) << c.text;
    }
    EXPECT_EQ(ApartCells("[ABCDEFGH]Host0006Lo", {16, 4}), 11u);
    EXPECT_EQ(ApartCells("105.1.1-2590-gb9462a0 BAR105", version), 13u);
    EXPECT_EQ(ApartCells(tangerine, {1, 0}), 5u);
    EXPECT_EQ(ApartCells("2025.01.6", {0, 0}), 4u);
    EXPECT_EQ(ApartCells("ab", {0, 0}), 2u);
}

// A text drawn cut is marked with "..." and listed with its whole text; one
// drawn whole is listed without.
TEST(CutText, DrawnCutTextsAreListedWithTheirWholeText) {
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    DrawFittedText("Drennic Wars test-27029", 13, ThemeGreen, 0, 0, Cells(14), TextCut::Middle);
    DrawFittedText("short", 13, ThemeGreen, 0, 0.5, Cells(14));
    SetPageDrawRecorder(nullptr);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "Drenn...-27029");
    EXPECT_EQ(drawn[0].whole, "Drennic Wars test-27029");
    EXPECT_EQ(drawn[1].text, "short");
    EXPECT_EQ(drawn[1].whole, "");
}

// Every column at its least; the room left to the columns served first,
// levelled (the narrowest grows first) up to their want, then to the
// others; what is left after every want towards the columns' shares of the
// table; narrowed in proportion where even the least widths do not fit.
TEST(SizeColumns, LeastThenTheFirstThenTheOthersThenShares) {
    struct Case {
        const char* name;
        std::vector<ColumnSpec> columns;  // least, want, first, share
        double total;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"all wants, then towards the shares", {{0.1, 0.2, true, 0.25}, {0.1, 0.3, false, 0.75}}, 1.0, {0.25, 0.75}},
        {"all wants, a share below its want", {{0.1, 0.5, true, 0.25}, {0.1, 0.3, false, 0.75}}, 1.0, {0.5, 0.5}},
        {"all wants, towards the shares in proportion", {{0.1, 0.2, true, 0.5}, {0.1, 0.2, false, 0.5}}, 0.6,
         {0.3, 0.3}},
        {"all wants, no shares", {{0.1, 0.2, true, 0}, {0.1, 0.2, false, 0}}, 0.8, {0.2, 0.2}},
        {"exactly", {{0.1, 0.2, true, 1}, {0.1, 0.3, false, 1}}, 0.5, {0.2, 0.3}},
        {"the first served, the others at their least",
         {{0.1, 0.3, true, 1}, {0.1, 0.4, true, 1}, {0.1, 0.5, false, 1}}, 0.8, {0.3, 0.4, 0.1}},
        {"the first levelled, the narrower whole",
         {{0.1, 0.2, true, 1}, {0.1, 0.6, true, 1}, {0.05, 0.5, false, 1}}, 0.6, {0.2, 0.35, 0.05}},
        {"the first levelled, both cut", {{0.1, 0.3, true, 1}, {0.1, 0.6, true, 1}, {0.05, 0.05, false, 0}}, 0.45,
         {0.2, 0.2, 0.05}},
        {"a first one's least above the level", {{0.25, 0.3, true, 1}, {0.1, 0.6, true, 1}}, 0.45, {0.25, 0.2}},
        {"then the others levelled", {{0.1, 0.2, true, 1}, {0.1, 0.3, false, 1}, {0.1, 0.25, false, 1}}, 0.55,
         {0.2, 0.175, 0.175}},
        {"at the least", {{0.1, 0.3, true, 0}, {0.2, 0.5, false, 1}}, 0.3, {0.1, 0.2}},
        {"under the least", {{0.1, 0.3, true, 0}, {0.3, 0.5, false, 1}}, 0.2, {0.05, 0.15}},
        {"none", {}, 1.0, {}},
    };
    std::vector<double> widths = {9, 9, 9, 9};
    for (const Case& c : cases) {
        SizeColumns(c.columns, c.total, widths);
        ASSERT_EQ(widths.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.name << " " << i;
    }
    EXPECT_EQ(HiddenCountText(3, "more options"), "+3 more options");
}

}  // namespace
