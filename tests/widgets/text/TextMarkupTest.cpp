// Colour markup: the tag grammar, spans, visible columns and edits that keep
// the tags, including malformed markup.
#include <cmath>

#include "app/util/GLColor.h"
#include "tests/widgets/text/TextAreaFixture.h"

namespace {

const GLColor kText(0.98f, 0.98f, 1.0f, 1.0f);

struct Span {
    std::string text;
    float r, g, b;
};

std::vector<Span> Spans(const std::string& line) {
    std::vector<Span> out;
    for (const ColorSpan& s : BuildColorSpans(line, kText)) out.push_back({s.text, s.r, s.g, s.b});
    return out;
}

void ExpectSpans(const std::string& line, const std::vector<Span>& want) {
    SCOPED_TRACE(line);
    const std::vector<Span> got = Spans(line);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_NEAR(got[i].r, want[i].r, 1e-6) << i;
        EXPECT_NEAR(got[i].g, want[i].g, 1e-6) << i;
        EXPECT_NEAR(got[i].b, want[i].b, 1e-6) << i;
    }
}

}  // namespace

TEST(TextMarkup, SpansOfWellFormedAndMalformedTags) {
    const float t[3] = {kText.r, kText.g, kText.b};
    ExpectSpans("{red}abc{-}def", {{"abc", 1, 0.24f, 0.24f}, {"def", t[0], t[1], t[2]}});
    ExpectSpans("{#00FF80}x{#ff0000}y", {{"x", 0, 1, 128 / 255.0f}, {"y", 1, 0, 0}});
    ExpectSpans("{gray}a{Grey}b{GRAY}c", {{"a", 0.72f, 0.74f, 0.78f}, {"b", 0.72f, 0.74f, 0.78f},
                                          {"c", 0.72f, 0.74f, 0.78f}});
    ExpectSpans("{magenta}m{orange}o", {{"m", 0.96f, 0.36f, 0.9f}, {"o", 1, 0.62f, 0.16f}});
    // Not tags: shown as typed, in the current colour.
    ExpectSpans("{#00FF8}x", {{"{#00FF8}x", t[0], t[1], t[2]}});
    ExpectSpans("{#00FF800}x", {{"{#00FF800}x", t[0], t[1], t[2]}});
    ExpectSpans("{#GG0000}x", {{"{#GG0000}x", t[0], t[1], t[2]}});
    ExpectSpans("{nope}x{}y", {{"{nope}x{}y", t[0], t[1], t[2]}});
    ExpectSpans("{red", {{"{red", t[0], t[1], t[2]}});
    ExpectSpans("}{", {{"}{", t[0], t[1], t[2]}});
    ExpectSpans("{{red}x", {{"{", t[0], t[1], t[2]}, {"x", 1, 0.24f, 0.24f}});
    ExpectSpans("{red}{blue}", {});
    ExpectSpans("a{ red}b", {{"a{ red}b", t[0], t[1], t[2]}});
    ExpectSpans("{blue}{x}", {{"{x}", 0.34f, 0.66f, 1}});
}

TEST(TextMarkup, TagTestsAndStripping) {
    EXPECT_TRUE(IsColorTag("{red}", 0, 5));
    EXPECT_TRUE(IsColorTag("a{-}b", 1, 4));
    EXPECT_FALSE(IsColorTag("{red}", 0, 4));
    EXPECT_FALSE(IsColorTag("{red}", -1, 5));
    EXPECT_FALSE(IsColorTag("{red}", 0, 6));
    EXPECT_FALSE(IsColorTag("{}", 0, 2));
    EXPECT_EQ(StripColorTags("a{red}b{-}c{x}", 0, 99), "abc{x}");
    EXPECT_EQ(StripColorTags("a{red}b", 2, 7), "red}b");  // a range that starts inside a tag
    EXPECT_EQ(StripColorTags("a{red}b", 1, 5), "{red");   // the closing brace lies past the range
    std::vector<int> offsets;
    VisibleScan("x{red}yz", 0, 8, nullptr, &offsets);
    EXPECT_EQ(offsets, (std::vector<int>{0, 6, 7}));
}

class TextMarkupArea : public TextAreaTest {
protected:
    void SetUp() override {
        TextAreaTest::SetUp();
        area.MarkupMode = 1;
    }
};

TEST_F(TextMarkupArea, ColumnsSkipTags) {
    Start("{red}abc{-}def\n{blue}", 0);
    EXPECT_EQ(area.LineColumnCount(0), 6);
    EXPECT_EQ(area.LineColumnCount(1), 0);
    EXPECT_EQ(area.LineColumnOfIndex(8), std::make_pair(0, 3));  // at "{-}"
    EXPECT_EQ(area.IndexOfColumn(0, 3), 11);                     // "d", after the tag
    EXPECT_EQ(area.IndexOfColumn(0, 6), 14);                     // past the last: the line end
    area.MarkupMode = 0;
    EXPECT_EQ(area.LineColumnCount(0), 14);  // plain mode counts the tags' bytes
}

TEST_F(TextMarkupArea, EditsKeepTheTags) {
    // Select from b to c inclusive in a, b, red tag, c, d.
    Start("ab{red}cd", 8, 1);
    Key(SDLK_c, false, true);
    EXPECT_EQ(clipboard.back(), "bc");
    Key(SDLK_DELETE);
    EXPECT_EQ(area.Text, "a{red}d");
    EXPECT_EQ(area.Caret, 1);

    // Left and Right skip the tag; Backspace removes one visible byte.
    Start("ab{red}cd", 2);
    Key(SDLK_RIGHT);
    EXPECT_EQ(area.Caret, 8);  // after c
    Key(SDLK_LEFT);
    EXPECT_EQ(area.Caret, 7);  // before c
    Key(SDLK_LEFT);
    EXPECT_EQ(area.Caret, 1);
    Start("ab{red}cd", 8);
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(area.Text, "ab{red}d");
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(area.Text, "a{red}d");
    EXPECT_EQ(area.Caret, 1);

    // Cut without a selection keeps only the tags; copy strips them.
    Start("{red}xy{-}z", 0);
    Key(SDLK_x, false, true);
    EXPECT_EQ(clipboard.back(), "xyz");
    EXPECT_EQ(area.Text, "{red}{-}");

    // Typed text lands after its visible characters, also across lines.
    Start("{red}ab", 6);
    Type("Q");
    EXPECT_EQ(area.Text, "{red}aQb");
    EXPECT_EQ(area.Caret, 7);
    area.InsertText("1\n{blue}2", true);
    EXPECT_EQ(area.Text, "{red}aQ1\n{blue}2b");
    EXPECT_EQ(area.Caret, 16);  // after "2", before "b"
}
