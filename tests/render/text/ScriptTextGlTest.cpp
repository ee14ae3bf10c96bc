// Text in every script through the real renderer: each character leaves its
// ink in its own cells (East Asian wide characters in two), the next word
// starts where the cells put it, characters the main font lacks come from
// fallback fonts, a character no font has is a box, each bad byte is a
// replacement character, the glyph pages stay within their budget, and
// Hebrew and Arabic read from the right, the Arabic letters joined.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "app/util/Utf8.h"
#include "app/util/GlLoader.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "tests/render/GlTestWindow.h"
#include "tests/support/TestSupport.h"

namespace {

const bool g_runtimeDirSet = [] {
    const char* tmp = std::getenv("TMPDIR");
    setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/quenmar-script-text").c_str(), 0);
    return true;
}();

constexpr int kWidth = 800, kHeight = 200;
constexpr int kSize = 20;
constexpr int kLeft = 10, kTop = 40;  // pixels from the left and the top

std::string FontPath() { return (testsupport::SourceDir() / "assets/JetBrainsMono-Medium.ttf").string(); }

class ScriptText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("VELLOC_FONT_FILE", FontPath().c_str(), 1);
        setenv("VELLOC_ASSETS_DIR", (testsupport::SourceDir() / "assets").c_str(), 1);
        window_ = new rendertest::GlTestWindow();
        std::string error;
        ASSERT_TRUE(window_->Open(kWidth, kHeight, &error)) << error;
        core_ = new Core();
        g_Core = core_;
        core_->rend = new Rend();
        ASSERT_TRUE(core_->rend->Init());
    }
    static void TearDownTestSuite() {
        if (core_ && core_->rend) {
            core_->rend->Destroy();
            delete core_->rend;
            core_->rend = nullptr;
        }
        delete window_;
        delete core_;
        g_Core = nullptr;
    }
    void Clear() {
        glDisable(GL_STENCIL_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    void SetUp() override { Clear(); }

    TTF& Font() { return *core_->rend->ttf; }
    // Draws a text with its first cell's left edge kLeft + cells x the cell
    // width from the window's left and its cells' top kTop from its top.
    void DrawAt(TTF& ttf, const std::string& text, std::size_t cells) {
        static const GLColor white(1, 1, 1, 1);
        const float x = static_cast<float>(kLeft + cells * ttf.GetCellWidth(kSize));
        ttf.DrawTextPx(text.c_str(), kSize, &white, x, static_cast<float>(kHeight - kTop));
    }
    // The ink of the cells first .. first + count - 1 of the text row, as a
    // string of 0 and 1, row by row.
    std::string Ink(TTF& ttf, std::size_t first, std::size_t count) {
        const int cw = ttf.GetCellWidth(kSize), ch = ttf.GetCellHeight(kSize);
        std::string s;
        for (int y = kTop - 2; y < kTop + ch + 2; ++y)
            for (int x = kLeft + static_cast<int>(first) * cw; x < kLeft + static_cast<int>(first + count) * cw; ++x)
                s += window_->At(x, y).r > 80 ? '1' : '0';
        return s;
    }
    static bool HasInk(const std::string& ink) { return ink.find('1') != std::string::npos; }

    static rendertest::GlTestWindow* window_;
    static Core* core_;
};

rendertest::GlTestWindow* ScriptText::window_ = nullptr;
Core* ScriptText::core_ = nullptr;

TEST_F(ScriptText, EachCharacterInksItsOwnCellsAndTheNextWordFollowsTheCells) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t cells;
    };
    const std::vector<Case> cases = {
        {"Latin with accents", "h\xC3\xA9llo w\xC3\xB6rld gar\xC3\xA7on", 18},
        {"Greek and Cyrillic", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 12},
        {"Japanese, two cells each", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},
        {"a check mark", "\xE2\x9C\x93", 1},
        {"a bad byte", "a\xFF" "b", 3},
        {"all of them", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 19},
    };
    TTF& ttf = Font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TextCells(c.text), c.cells);
        const std::string line = c.text + " mark";
        Clear();
        DrawAt(ttf, line, 0);
        window_->ReadBack();
        std::vector<std::string> whole;
        std::vector<std::size_t> at, width;
        std::size_t cell = 0;
        for (std::size_t pos = 0; pos < line.size();) {
            const Utf8Character ch = DecodeUtf8(line, pos);
            const std::size_t w = static_cast<std::size_t>(CharacterCells(ch));
            whole.push_back(Ink(ttf, cell, w));
            at.push_back(cell);
            width.push_back(w);
            cell += w;
            pos += ch.length;
        }
        EXPECT_FALSE(HasInk(Ink(ttf, cell, 4))) << "ink past the line's end";
        std::size_t k = 0;
        for (std::size_t pos = 0; pos < line.size(); ++k) {
            const Utf8Character ch = DecodeUtf8(line, pos);
            const std::string one = line.substr(pos, ch.length);
            pos += ch.length;
            SCOPED_TRACE("character " + std::to_string(k) + " at cell " + std::to_string(at[k]));
            if (one == " ") {
                EXPECT_FALSE(HasInk(whole[k]));
                continue;
            }
            EXPECT_TRUE(HasInk(whole[k]));
            if (width[k] == 2) {  // ink in both cells of a wide character
                EXPECT_TRUE(HasInk(Ink(ttf, at[k], 1)));
                EXPECT_TRUE(HasInk(Ink(ttf, at[k] + 1, 1)));
            }
            Clear();
            DrawAt(ttf, one, at[k]);
            window_->ReadBack();
            EXPECT_EQ(Ink(ttf, at[k], width[k]), whole[k]) << "drawn alone it looks different";
            // Nothing of it outside its cells.
            if (at[k] > 0) {
                EXPECT_FALSE(HasInk(Ink(ttf, 0, at[k])));
            }
            EXPECT_FALSE(HasInk(Ink(ttf, at[k] + width[k], 40)));
            // Restore the whole line for the next character.
            Clear();
            DrawAt(ttf, line, 0);
            window_->ReadBack();
        }
        // "mark" where the cells put it: as it looks drawn there alone.
        const std::size_t markAt = c.cells + 1;
        const std::string withLine = Ink(ttf, markAt, 4);
        Clear();
        DrawAt(ttf, "mark", markAt);
        window_->ReadBack();
        EXPECT_EQ(Ink(ttf, markAt, 4), withLine);
    }
}

TEST_F(ScriptText, CharactersTheMainFontLacksComeFromFallbackFontsElseABox) {
    TTF& ttf = Font();
    EXPECT_EQ(ttf.GlyphFontFile('a'), ttf.fontFile);
    EXPECT_EQ(ttf.GlyphFontFile(0x3A9), ttf.fontFile);  // the main font has Greek
    const std::string cjk = ttf.GlyphFontFile(0x65E5);
    EXPECT_FALSE(cjk.empty());
    EXPECT_NE(cjk, ttf.fontFile);
    EXPECT_TRUE(std::filesystem::exists(cjk)) << cjk;
    // Plane 16's private use code points are in none of the fonts here.
    EXPECT_EQ(ttf.GlyphFontFile(0x10FFFD), "");
    const std::string missing[] = {EncodeUtf8(0x10FFFD), EncodeUtf8(0x10FFFC)};
    std::vector<std::string> pictures;
    for (const std::string& m : missing) {
        Clear();
        DrawAt(ttf, m, 2);
        window_->ReadBack();
        pictures.push_back(Ink(ttf, 2, 1));
        EXPECT_TRUE(HasInk(pictures.back()));
        EXPECT_FALSE(HasInk(Ink(ttf, 3, 2)));
    }
    EXPECT_EQ(pictures[0], pictures[1]) << "both are the same box";
    // The box is hollow: its middle row has ink only at its sides.
    const int cw = ttf.GetCellWidth(kSize), ch = ttf.GetCellHeight(kSize);
    const std::string middle = pictures[0].substr(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch / 2 + 2),
                                                  static_cast<std::size_t>(cw));
    const std::size_t left = middle.find('1');
    ASSERT_NE(left, std::string::npos) << middle;
    const std::size_t gap = middle.find('0', left);
    ASSERT_NE(gap, std::string::npos) << middle;
    EXPECT_NE(middle.find('1', gap), std::string::npos) << middle;
}

TEST_F(ScriptText, EachBadByteIsOneReplacementCharacter) {
    TTF& ttf = Font();
    Clear();
    DrawAt(ttf, EncodeUtf8(kReplacementCharacter), 0);
    window_->ReadBack();
    const std::string replacement = Ink(ttf, 0, 1);
    ASSERT_TRUE(HasInk(replacement));
    // A lone byte, a sequence cut short (two bad bytes), an overlong form.
    const std::string bad = "\xFF\xE2\x82\xC0\xAF";
    Clear();
    DrawAt(ttf, bad + "x", 0);
    window_->ReadBack();
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(Ink(ttf, k, 1), replacement) << "cell " << k;
    EXPECT_TRUE(HasInk(Ink(ttf, 5, 1)));
}

// Whether some row of the text's cells has ink on both sides of the edge
// between cell - 1 and cell: a stroke running from one into the other.
bool StrokeAcross(const rendertest::GlTestWindow& window, TTF& ttf, std::size_t cell) {
    const int cw = ttf.GetCellWidth(kSize), ch = ttf.GetCellHeight(kSize);
    const int x = kLeft + static_cast<int>(cell) * cw;
    for (int y = kTop - 2; y < kTop + ch + 2; ++y)
        if (window.At(x - 1, y).r > 80 && window.At(x, y).r > 80) return true;
    return false;
}

TEST_F(ScriptText, RightToLeftWordsReadFromTheRightAndArabicLettersJoin) {
    TTF& ttf = Font();
    // Hebrew "shalom" (shin, lamed, vav, final mem) between Latin words: the
    // Latin where it was, the Hebrew letters from the right, each as it
    // looks alone in the cell it is shown in.
    const std::vector<std::string> shalom = {"\xD7\xA9", "\xD7\x9C", "\xD7\x95", "\xD7\x9D"};
    const std::string line = "ab " + shalom[0] + shalom[1] + shalom[2] + shalom[3] + " cd";
    ASSERT_EQ(TextCells(line), 10u);
    Clear();
    DrawAt(ttf, line, 0);
    window_->ReadBack();
    std::vector<std::string> whole;
    for (std::size_t k = 0; k < 10; ++k) whole.push_back(Ink(ttf, k, 1));
    struct Alone {
        std::string text;
        std::size_t cell;
    };
    std::vector<Alone> expected = {{"ab", 0}, {"cd", 8}};
    for (std::size_t i = 0; i < shalom.size(); ++i) expected.push_back({shalom[i], 6 - i});
    for (const Alone& a : expected) {
        SCOPED_TRACE("'" + a.text + "' at cell " + std::to_string(a.cell));
        Clear();
        DrawAt(ttf, a.text, a.cell);
        window_->ReadBack();
        for (std::size_t k = 0; k < TextCells(a.text); ++k) {
            EXPECT_TRUE(HasInk(whole[a.cell + k]));
            EXPECT_EQ(Ink(ttf, a.cell + k, 1), whole[a.cell + k]);
        }
    }

    // Arabic "salam" (seen, lam, alef, meem): from the right, seen joined to
    // lam and lam to alef, their strokes running across the cells' edges;
    // alef joins no letter after it, so meem stands apart. The same letters
    // drawn one at a time, each alone, do not meet.
    const std::vector<std::string> salam = {"\xD8\xB3", "\xD9\x84", "\xD8\xA7", "\xD9\x85"};
    Clear();
    DrawAt(ttf, salam[0] + salam[1] + salam[2] + salam[3], 0);
    window_->ReadBack();
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(HasInk(Ink(ttf, k, 1))) << "cell " << k;
    EXPECT_TRUE(StrokeAcross(*window_, ttf, 3)) << "seen and lam apart";
    EXPECT_TRUE(StrokeAcross(*window_, ttf, 2)) << "lam and alef apart";
    Clear();
    for (std::size_t i = 0; i < salam.size(); ++i) DrawAt(ttf, salam[i], 3 - i);
    window_->ReadBack();
    EXPECT_FALSE(StrokeAcross(*window_, ttf, 3));
    EXPECT_FALSE(StrokeAcross(*window_, ttf, 2));
}

TEST_F(ScriptText, GlyphPagesStayWithinTheirBudgetAndLongTextsStillDrawWhole) {
    // Pages of four by two cells, two of them at most: a text of ten distinct
    // wide characters needs more room than the pages have.
    TTF ttf;
    ttf.fontFile = FontPath();
    ttf.referenceSize = 32;
    ttf.referenceCellWidth = 16;
    ttf.glyphPageColumns = 4;
    ttf.glyphPageRows = 2;
    ASSERT_TRUE(ttf.Init());
    const std::size_t page = static_cast<std::size_t>(4 * ttf.GetCellWidth(kSize)) * (2 * ttf.GetCellHeight(kSize));
    ttf.glyphPageBudget = 2 * page;
    std::string text;
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 10; ++cp) text += EncodeUtf8(cp);
    Clear();
    DrawAt(ttf, text, 0);
    window_->ReadBack();
    std::vector<std::string> whole;
    for (std::size_t k = 0; k < 10; ++k) whole.push_back(Ink(ttf, 2 * k, 2));
    EXPECT_LE(ttf.GlyphPageBytes(), ttf.glyphPageBudget);
    for (std::size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE("character " + std::to_string(k));
        EXPECT_TRUE(HasInk(whole[k]));
        Clear();
        DrawAt(ttf, EncodeUtf8(0x4E00 + static_cast<char32_t>(k)), 2 * k);
        window_->ReadBack();
        EXPECT_EQ(Ink(ttf, 2 * k, 2), whole[k]);
    }
    // A flood of distinct characters keeps to the budget.
    for (char32_t cp = 0x5000; cp < 0x5000 + 2000; cp += 20) {
        std::string chunk;
        for (char32_t c = cp; c < cp + 20; ++c) chunk += EncodeUtf8(c);
        DrawAt(ttf, chunk, 0);
        EXPECT_LE(ttf.GlyphPageBytes(), ttf.glyphPageBudget);
        EXPECT_LE(ttf.GlyphPageCount(), 2);
    }
    ttf.Shutdown();
    EXPECT_EQ(ttf.GlyphPageBytes(), 0u);
}

}  // namespace
