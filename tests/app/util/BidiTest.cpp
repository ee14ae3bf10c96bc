// Right-to-left text in the order its cells show it: Hebrew and Arabic
// stretches turned round and the Arabic letters joined, left-to-right text
// around them kept in its order, numbers in a right-to-left stretch in
// theirs, and every character keeping its cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/util/Bidi.h"
#include "app/util/Utf8.h"

namespace {

std::string Utf8(const std::vector<char32_t>& codePoints) {
    std::string s;
    for (char32_t c : codePoints) s += EncodeUtf8(c);
    return s;
}

std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Character c = DecodeUtf8(text, pos);
        out.push_back(c.codePoint);
        pos += c.length;
    }
    return out;
}

// Hebrew "shalom" and "olam", Arabic "salam" as typed (reading order).
const std::vector<char32_t> kShalom = {0x5E9, 0x5DC, 0x5D5, 0x5DD}, kOlam = {0x5E2, 0x5D5, 0x5DC, 0x5DD};
const std::vector<char32_t> kSalam = {0x633, 0x644, 0x627, 0x645};

std::vector<char32_t> Reversed(std::vector<char32_t> v) { return {v.rbegin(), v.rend()}; }
std::vector<char32_t> Join(std::initializer_list<std::vector<char32_t>> parts) {
    std::vector<char32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<char32_t> Ascii(const char* s) { return CodePoints(s); }

TEST(Bidi, ShowsRightToLeftStretchesTurnedRoundAndTheRestInItsOrder) {
    struct Case {
        const char* name;
        std::vector<char32_t> text;   // reading order
        std::vector<char32_t> shown;  // the cells from left to right
    };
    const std::vector<Case> cases = {
        {"Latin", Ascii("[CLANTAG]LongName01: gg"), Ascii("[CLANTAG]LongName01: gg")},
        {"a Hebrew word", kShalom, Reversed(kShalom)},
        {"two Hebrew words: the words swap and each turns round", Join({kShalom, Ascii(" "), kOlam}),
         Join({Reversed(kOlam), Ascii(" "), Reversed(kShalom)})},
        {"Hebrew inside Latin", Join({Ascii("abc "), kShalom, Ascii(" def")}),
         Join({Ascii("abc "), Reversed(kShalom), Ascii(" def")})},
        {"a chat line: channel and sender, then a Hebrew message", Join({Ascii("[#main] bob: "), kShalom, Ascii(" "), kOlam}),
         Join({Ascii("[#main] bob: "), Reversed(kOlam), Ascii(" "), Reversed(kShalom)})},
        {"a number in a Hebrew stretch keeps its digits in order", Join({kShalom, Ascii(" 12.5% "), kOlam}),
         Join({Reversed(kOlam), Ascii(" 12.5% "), Reversed(kShalom)})},
        {"brackets in a Hebrew stretch mirrored", Join({kShalom, Ascii(" ("), kOlam, Ascii(")")}),
         Join({Ascii("("), Reversed(kOlam), Ascii(") "), Reversed(kShalom)})},
        // Seen initial, lam medial, alef final (it joins no letter after it),
        // meem alone.
        {"an Arabic word joined", kSalam, {0xFEE1, 0xFE8E, 0xFEE0, 0xFEB3}},
        {"Arabic letters apart stay alone", {0x633, ' ', 0x644}, {0xFEDD, ' ', 0xFEB1}},
        // A cut keeps the reading start; its dots stand where the text
        // was cut, at the stretch's end on its left.
        {"a Hebrew line cut with dots", Join({Ascii("ab "), kShalom, Ascii(" "), {0x5E2}, Ascii("...")}),
         Join({Ascii("ab "), Ascii("..."), {0x5E2}, Ascii(" "), Reversed(kShalom)})},
        {"dots after Latin stay on its right", Join({kShalom, Ascii(" abc...")}),
         Join({Reversed(kShalom), Ascii(" abc...")})},
        {"a bad byte in a Hebrew stretch: a replacement character of its own", Join({Ascii("a"), {0xFFFD}, kShalom}),
         Join({Ascii("a"), {0xFFFD}, Reversed(kShalom)})},
        // Direction controls in someone's text turn nothing round: a file
        // name stays what it is, and so does Latin after Hebrew.
        {"an override in Latin", Join({Ascii("invoice_"), {0x202E}, Ascii("gpj.exe")}),
         Join({Ascii("invoice_"), {0x202E}, Ascii("gpj.exe")})},
        {"an isolate in Latin", Join({Ascii("bob: "), {0x2067}, Ascii(":ecila olleh"), {0x2069}}),
         Join({Ascii("bob: "), {0x2067}, Ascii(":ecila olleh"), {0x2069}})},
        {"an override after Hebrew", Join({kShalom, Ascii(" "), {0x202E}, Ascii("abc")}),
         Join({Reversed(kShalom), Ascii(" "), {0x202E}, Ascii("abc")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Utf8(c.text);
        const std::string shown = DisplayOrder(text);
        EXPECT_EQ(CodePoints(shown), c.shown);
        EXPECT_EQ(TextCells(shown), TextCells(text)) << "every character keeps its cells";
        EXPECT_EQ(HasRightToLeft(text), c.text != c.shown);
    }
    // A malformed byte drawn as the replacement character it is anyway.
    const std::string bad = "a\xFF" + Utf8(kShalom);
    EXPECT_EQ(CodePoints(DisplayOrder(bad)), Join({Ascii("a"), {0xFFFD}, Reversed(kShalom)}));
    EXPECT_EQ(TextCells(DisplayOrder(bad)), TextCells(bad));
}

TEST(Bidi, ReusesItsStorageAndLeavesLeftToRightTextAsItIs) {
    std::string out = "left over";
    DisplayOrderInto("plain text, gr\xC3\xBC\xC3\x9F" "e", out);
    EXPECT_EQ(out, "plain text, gr\xC3\xBC\xC3\x9F" "e");
    DisplayOrderInto(Utf8(kShalom), out);
    EXPECT_EQ(CodePoints(out), Reversed(kShalom));
    EXPECT_EQ(DisplayOrder(""), "");
}

// "ab shalom cd": "ab " in cells 0-2, the Hebrew letters from the right in
// cells 6 (shin, bytes 3-4) down to 3 (final mem, bytes 9-10), " cd" in
// cells 7-9; 14 bytes.
std::string Mixed() { return "ab " + Utf8(kShalom) + " cd"; }

TEST(Bidi, PutsTheCaretWhereItsCharacterIsShown) {
    const std::string text = Mixed();
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 0}, {3, 3},    // before the Hebrew word
        {5, 6}, {7, 5},    // after shin, after lamed: left of them
        {11, 3},           // after the word: its left end, where the next Hebrew letter goes
        {12, 8}, {14, 10}, // the Latin after it
    };
    for (const auto& [index, cell] : cases) EXPECT_EQ(CaretCell(text, index), cell) << "index " << index;
    // Without right-to-left text: the cells before the index.
    EXPECT_EQ(CaretCell("a\xE6\x97\xA5" "b", 4), 3u);
    EXPECT_EQ(CaretCell("", 0), 0u);
}

TEST(Bidi, ASelectionCoversTheCellsOfItsCharactersAsShown) {
    const std::string text = Mixed();
    struct Case {
        std::size_t start, end;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
    };
    const std::vector<Case> cases = {
        {0, 14, {{0, 10}}},
        {5, 9, {{4, 6}}},              // lamed and vav
        {0, 5, {{0, 3}, {6, 7}}},      // "ab " and shin, at the word's right end
        {7, 14, {{3, 5}, {7, 10}}},    // vav, mem and " cd"
        {4, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const CellSpan& s : ShownCellSpans(text, c.start, c.end)) got.emplace_back(s.from, s.to);
        EXPECT_EQ(got, c.spans) << c.start << ".." << c.end;
    }
    ASSERT_EQ(ShownCellSpans("plain", 1, 3).size(), 1u);
    EXPECT_EQ(ShownCellSpans("plain", 1, 3)[0].from, 1u);
    EXPECT_EQ(ShownCellSpans("plain", 1, 3)[0].to, 3u);
}

TEST(Bidi, AClickFindsTheBoundaryOnTheSideOfTheCharacterItIsNearer) {
    const std::string text = Mixed();
    const std::vector<std::pair<double, std::size_t>> cases = {
        {-1.0, 0}, {0.2, 0}, {2.7, 3},  // Latin: the right half is after
        {6.8, 3}, {6.2, 5},             // shin: its right half is before it, its left after
        {3.2, 11},                      // left half of the final mem: after the word
        {9.7, 14}, {12.0, 14},
    };
    for (const auto& [column, index] : cases) EXPECT_EQ(IndexAtShownCell(text, column), index) << "column " << column;
    EXPECT_EQ(IndexAtShownCell("plain", 2.6), 3u);
}

TEST(Bidi, TellsTheSidesAJoinedArabicFormReaches) {
    EXPECT_EQ(JoinedFormSides(0xFEB3), kJoinsLeft);                // seen initial
    EXPECT_EQ(JoinedFormSides(0xFEE0), kJoinsLeft | kJoinsRight);  // lam medial
    EXPECT_EQ(JoinedFormSides(0xFE8E), kJoinsRight);               // alef final
    for (char32_t alone : {char32_t{0xFEE1}, char32_t{0x633}, char32_t{'a'}, char32_t{0x5E9}})
        EXPECT_EQ(JoinedFormSides(alone), 0) << std::hex << static_cast<unsigned>(alone);
}

}  // namespace
