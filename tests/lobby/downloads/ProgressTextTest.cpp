/*
 * Checks how raw download output becomes progress values. The splitter cuts a byte stream into
 * cleaned, non-empty pieces, and the parser reads a percentage from a text or gives -1.
 */
#include "lobby/downloads/ProgressText.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseProgressPercent, Table) {
    struct Case {
        std::string text;
        int expected;
    };
    // Only the number directly before the first percent sign counts, so "a%b 40%" gives -1.
    // Fractions are cut off, not rounded, and large values stop at 100, though 400 digits give -1.
    const Case cases[] = {
        {"map download x: 42%", 42},
        {"12.7%", 12},
        {"250%", 100},
        {"99999999999999999999%", 100},
        {"50 %", -1},
        {"%", -1},
        {".%", -1},
        {"...%", -1},
        {"file 2.0 done 7%", 7},
        {"", -1},
        {"no percent", -1},
        {"1.2.3%", 1},
        {"0%", 0},
        {"100.0%", 100},
        {"a%b 40%", -1},
        {"######  45.3% then 60%", 45},
        {"out2 15%[==>   ] 40.00K", 15},
        {std::string(400, '9') + "%", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseProgressPercent(c.text), c.expected) << c.text;
}

TEST(CleanProgressLine, Table) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Control bytes other than tab are removed before the ends are trimmed. Explicit lengths keep
    // the zero byte in the test string.
    const Case cases[] = {
        {"\r  45.3%\t", "45.3%"},
        {std::string("\x01\x02\r\n\x1b", 5), ""},
        {"\x1b[2Kbar 10%", "[2Kbar 10%"},
        {"a\tb", "a\tb"},
        {" \t x \t ", "x"},
        {std::string("caf\xc3\xa9\x7f", 6), std::string("caf\xc3\xa9\x7f", 6)},
        {std::string("a\0b", 3), "ab"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanProgressLine(c.line), c.expected);
}

TEST(ProgressPieceSplitter, CutsAtCarriageReturnsAndLineFeeds) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> pieces;
    };
    // Chunk borders carry no meaning: "1", "0%\r2", "0", "%\n" yields 10% and 20%.
    const Case cases[] = {
        {{"10%\r10%\r55%\r"}, {"10%", "10%", "55%"}},
        {{"a\r\nb\n"}, {"a", "b"}},
        {{"1", "0%\r2", "0", "%\n"}, {"10%", "20%"}},
        {{"no terminator"}, {"no terminator"}},
        {{"x\r", "  \t\r", "\x01\n", "tail "}, {"x", "tail"}},
        {{"\r\r\n\n"}, {}},
    };
    for (const Case& c : cases) {
        ProgressPieceSplitter splitter;
        std::vector<std::string> pieces;
        auto handler = [&](const std::string& p) { pieces.push_back(p); };
        for (const std::string& chunk : c.chunks) splitter.Feed(chunk.data(), chunk.size(), handler);
        // Hands over text still waiting for a terminator.
        splitter.Finish(handler);
        EXPECT_EQ(pieces, c.pieces);
    }
}

}  // namespace
