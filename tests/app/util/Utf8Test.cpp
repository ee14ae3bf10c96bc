// Whole UTF-8 characters: their lengths, well-formedness, decoding, stepping
// and cutting at character boundaries in well-formed and malformed text, and
// the cells characters take in the text grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/util/Utf8.h"

namespace {

bool One(const std::string& bytes) { return IsUtf8Character(bytes.data(), bytes.size()); }

TEST(Utf8, TellsWellFormedCharacters) {
    for (const char* good : {"a", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(One(good)) << good;
    const char* bad[] = {
        "\x80",              // continuation byte alone
        "\xC0\xAF",          // overlong "/"
        "\xC3",              // cut short
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xC3\x41",          // second byte not a continuation
        "ab",                // two characters
    };
    for (const char* b : bad) EXPECT_FALSE(One(b)) << b;
}

TEST(Utf8, DecodesCharactersAndEachBadByteAsOneReplacement) {
    struct Case {
        const char* text;
        std::vector<char32_t> codePoints;  // U+FFFD for each bad byte
        std::vector<bool> valid;
    };
    const Case cases[] = {
        {"h\xC3\xA9llo", {'h', 0xE9, 'l', 'l', 'o'}, {true, true, true, true, true}},
        {"\xCE\xA9\xD0\x9F", {0x3A9, 0x41F}, {true, true}},
        {"\xE6\x97\xA5\xE2\x9C\x93", {0x65E5, 0x2713}, {true, true}},
        {"\xF0\x9F\x98\x80", {0x1F600}, {true}},
        {"a\xFF" "b", {'a', 0xFFFD, 'b'}, {true, false, true}},
        {"\xE2\x82" "x", {0xFFFD, 0xFFFD, 'x'}, {false, false, true}},  // cut short: two bad bytes
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, {false, false, false}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        std::vector<char32_t> got;
        std::vector<bool> valid;
        for (std::size_t pos = 0; pos < text.size();) {
            const Utf8Character ch = DecodeUtf8(text, pos);
            ASSERT_GT(ch.length, 0u);
            got.push_back(ch.codePoint);
            valid.push_back(ch.valid);
            pos += ch.length;
        }
        EXPECT_EQ(got, c.codePoints);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(Utf8CharacterCount(text), c.codePoints.size());
    }
    EXPECT_EQ(DecodeUtf8("ab", 2).length, 0u);
    for (char32_t cp : {char32_t(0x41), char32_t(0xE9), char32_t(0x20AC), char32_t(0x65E5), char32_t(0x1F600)}) {
        const std::string bytes = EncodeUtf8(cp);
        EXPECT_EQ(DecodeUtf8(bytes, 0).codePoint, cp);
        EXPECT_EQ(DecodeUtf8(bytes, 0).length, bytes.size());
    }
    EXPECT_EQ(EncodeUtf8(0xD800), EncodeUtf8(kReplacementCharacter));
}

TEST(Utf8, StepsAndCutsAtWholeCharacters) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀: 1 + 2 + 3 + 4 bytes
    EXPECT_EQ(Utf8PreviousBoundary(text, text.size()), 6u);
    EXPECT_EQ(Utf8PreviousBoundary(text, 6), 3u);
    EXPECT_EQ(Utf8PreviousBoundary(text, 3), 1u);
    EXPECT_EQ(Utf8PreviousBoundary(text, 1), 0u);
    EXPECT_EQ(Utf8PreviousBoundary(text, 0), 0u);
    EXPECT_EQ(Utf8NextBoundary(text, 0), 1u);
    EXPECT_EQ(Utf8NextBoundary(text, 1), 3u);
    EXPECT_EQ(Utf8NextBoundary(text, 3), 6u);
    EXPECT_EQ(Utf8NextBoundary(text, 6), 10u);
    EXPECT_EQ(Utf8NextBoundary(text, 10), 10u);
    EXPECT_EQ(Utf8CharacterCount(text), 4u);
    const std::size_t limits[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}};
    for (const auto& l : limits) EXPECT_EQ(Utf8PrefixWithin(text, l[0]), l[1]) << l[0];
    for (const auto& l : limits) EXPECT_EQ(Utf8CharacterStart(text, l[0]), std::min(l[1], text.size())) << l[0];
    EXPECT_EQ(FirstCharacters(text, 2), "a\xC3\xA4");
    EXPECT_EQ(FirstCharacters(text, 9), text);

    // Malformed bytes are stepped over one at a time, the same way forward
    // and back.
    const std::string broken = "x\x80\xC3y\xE2\x82";
    EXPECT_EQ(Utf8PreviousBoundary(broken, broken.size()), 5u);
    EXPECT_EQ(Utf8PreviousBoundary(broken, 3), 2u);
    EXPECT_EQ(Utf8NextBoundary(broken, 1), 2u);
    EXPECT_EQ(Utf8NextBoundary(broken, 2), 3u);
    EXPECT_EQ(Utf8NextBoundary(broken, 4), 5u);
    EXPECT_EQ(Utf8CharacterCount(broken), 6u);
    for (std::size_t p = 0; p <= broken.size(); ++p) EXPECT_EQ(Utf8CharacterStart(broken, p), p) << p;
    for (const std::string& t : {text, broken, std::string("\xE2\x82\xAC\x80\xC3\xA4\xA4")}) {
        std::vector<std::size_t> forward, back;
        for (std::size_t p = 0; p < t.size(); p = Utf8NextBoundary(t, p)) forward.push_back(p);
        for (std::size_t p = t.size(); p > 0;) back.insert(back.begin(), p = Utf8PreviousBoundary(t, p));
        EXPECT_EQ(forward, back) << t;
    }
}

TEST(Utf8, WideCharactersTakeTwoCells) {
    const std::pair<char32_t, int> cells[] = {
        {'a', 1},     {0xE9, 1},    {0x3A9, 1},   {0x41F, 1},   {0x2713, 1},  {0xFFFD, 1},
        {0x1100, 2},  {0x3042, 2},  {0x4E00, 2},  {0x65E5, 2},  {0x9FFF, 2},  {0xAC00, 2},
        {0xFF01, 2},  {0xFF61, 1},  {0x1F600, 2}, {0x20000, 2}, {0x2FFFD, 2}, {0x10FFFF, 1},
    };
    for (const auto& [cp, n] : cells) EXPECT_EQ(CodePointCells(cp), n) << std::hex << static_cast<unsigned>(cp);

    struct Case {
        const char* text;
        std::size_t cells;
    };
    const Case texts[] = {
        {"", 0},
        {"h\xC3\xA9llo w\xC3\xB6rld gar\xC3\xA7on", 18},   // héllo wörld garçon
        {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 12},  // Ωμέγα Привет
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},       // 日本語
        {"\xE2\x9C\x93", 1},                               // ✓
        {"a\xFF" "b", 3},
        {"\xE2\x82", 2},
    };
    for (const Case& c : texts) EXPECT_EQ(TextCells(c.text), c.cells) << c.text;
}

TEST(Utf8, CutsAndPlacesByCells) {
    const std::string text = "a\xE6\x97\xA5" "b\xC3\xA9\xE6\x9C\xAC";  // a 日 b é 本: cells 1 2 1 1 2, bytes 1 3 1 2 3
    struct Prefix {
        std::size_t cells, bytes;
    };
    for (const Prefix& p : {Prefix{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 5}, {5, 7}, {6, 7}, {7, 10}, {99, 10}})
        EXPECT_EQ(PrefixWithinCells(text, p.cells), p.bytes) << p.cells;
    // Where the longest end within so many cells begins.
    for (const Prefix& p : {Prefix{0, 10}, {1, 10}, {2, 7}, {3, 5}, {4, 4}, {5, 4}, {6, 1}, {7, 0}})
        EXPECT_EQ(SuffixWithinCells(text, p.cells), p.bytes) << p.cells;
    // Cells before a byte index (one inside a character counts it).
    for (const Prefix& p : {Prefix{0, 0}, {1, 1}, {3, 3}, {3, 4}, {4, 5}, {5, 7}, {7, 10}})
        EXPECT_EQ(CellsBefore(text, p.bytes), p.cells) << p.bytes;
    // A column in a character's left half gives its start, in its right half
    // (a wide character's second cell, or the middle of a narrow one) its end.
    struct Nearest {
        double column;
        std::size_t index;
    };
    for (const Nearest& n : {Nearest{-3, 0}, {0, 0}, {0.49, 0}, {0.5, 1}, {1, 1}, {1.9, 1}, {2, 4}, {2.6, 4},
                             {3, 4}, {3.5, 5}, {4, 5}, {5, 7}, {6, 10}, {40, 10}})
        EXPECT_EQ(IndexNearestCell(text, n.column), n.index) << n.column;
}

}  // namespace
