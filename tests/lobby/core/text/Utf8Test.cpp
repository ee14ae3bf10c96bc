// Whole UTF-8 characters: their lengths, well-formedness, and stepping and
// cutting at character boundaries in well-formed and malformed text.
#include <gtest/gtest.h>

#include "lobby/core/Utf8.h"

namespace {

using namespace springlobby;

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

    // Malformed bytes are stepped over one at a time.
    const std::string broken = "x\x80\xC3y\xE2\x82";
    EXPECT_EQ(Utf8PreviousBoundary(broken, broken.size()), 5u);
    EXPECT_EQ(Utf8PreviousBoundary(broken, 3), 2u);
    EXPECT_EQ(Utf8NextBoundary(broken, 1), 2u);
    EXPECT_EQ(Utf8NextBoundary(broken, 2), 3u);
    EXPECT_EQ(Utf8NextBoundary(broken, 4), 5u);
    EXPECT_EQ(Utf8CharacterCount(broken), 6u);
}

}  // namespace
