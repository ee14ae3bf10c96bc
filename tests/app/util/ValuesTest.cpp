// Timer, vectors, grid, colours, UI scale and the small text helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/util/GLColor.h"
#include "app/util/Grid2I.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "app/util/Timer.h"
#include "app/util/UtilLog.h"
#include "app/util/VecMath.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks small value types and helpers, mostly by tables of inputs and expected results. The UI
// scale, pixel scale, log sink and engine mode are shared by the whole process, so tests that
// change them set them back before they end. The checks are EXPECTs, which do not leave the test
// on failure, so those resets are still reached. In this first test, a second Stop counts from the
// one Start, so its time includes the sleep.
TEST(Timer, StopMeasuresFromTheSameStart) {
    Timer t;
    EXPECT_EQ(t.elapsed, 0.0);
    t.Start();
    t.Stop();
    EXPECT_GT(t.elapsed, 0.0);
    EXPECT_LT(t.elapsed, 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.Stop();
    EXPECT_GE(t.elapsed, 0.2);
}

TEST(Timer, AccumulateAndCopy) {
    Timer a(1.0), b(0.25), c;
    a.Accumulate(b);
    EXPECT_DOUBLE_EQ(a.elapsed, 1.25);
    c.CopyElapsed(a);
    EXPECT_DOUBLE_EQ(c.elapsed, 1.25);
}

TEST(Timer, BenchmarkCallsTenThousandTimes) {
    Timer t;
    int calls = 0;
    // Benchmark prints its result, so stdout is captured around the call and then compared as
    // text.
    testing::internal::CaptureStdout();
    Benchmark(t, [&] { ++calls; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 10000);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix; the measured time after it varies and is left open.
    EXPECT_EQ(out.rfind("iterations: 10000\t seconds: ", 0), 0u) << out;
    EXPECT_NE(out.find("  seconds/function call: "), std::string::npos) << out;
}

TEST(VecMath, Operations) {
    Vec3d c = Vec3d::Cross({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 1);
    Vec2d v{3, 4};
    v.Normalize();
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    Vec3d n{0, 0, 2};
    n.Normalize();
    EXPECT_DOUBLE_EQ(n.z, 1.0);
    EXPECT_DOUBLE_EQ(Vec3d::Dot({1, 2, 3}, {4, 5, 6}), 32.0);
    Vec3d s = Vec3d::Sub({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(s.x, -3);
    Vec2d a = Vec2d::Add({1, 2}, {3, 4});
    EXPECT_EQ(a.y, 6);
    // A zero vector has no direction, and Normalize gives NaN for it, not zero or an error. Code
    // that may hold such a vector has to test for it first.
    Vec2d zero;
    zero.Normalize();
    EXPECT_TRUE(std::isnan(zero.x));
}

// Capture receives nothing but the line, so the text is gathered in a global. It appends, so
// comparing the whole string also shows that exactly one message was logged.
std::string g_logged;
void Capture(const char* line) { g_logged += line; }

TEST(Grid2I, SizeAndGrid) {
    Grid2I g;
    g.sizeX = 100;
    g.sizeY = 70;
    g.cellWidth = 16;
    g.cellHeight = 32;
    g.CalcGrid();
    // Only whole cells count: 100 / 16 = 6.25 gives 6 and 70 / 32 = 2.19 gives 2.
    EXPECT_EQ(g.cellsX, 6);
    EXPECT_EQ(g.cellsY, 2);
    g.cellsX = 32;
    g.cellsY = 8;
    // The other direction multiplies the cell counts by the cell size: 32 * 16 = 512 and 8 * 32 =
    // 256.
    g.CalcSize();
    EXPECT_EQ(g.sizeX, 512);
    EXPECT_EQ(g.sizeY, 256);

    g_logged.clear();
    SetUtilLogSink(&Capture);
    // With a cell height of zero there is nothing to divide by: CalcGrid logs an error and keeps
    // the earlier counts of 32 and 8.
    g.cellHeight = 0;
    g.CalcGrid();
    // Capture is taken out before the checks, so messages of later tests do not land in g_logged.
    SetUtilLogSink(nullptr);
    EXPECT_EQ(g.cellsX, 32);
    EXPECT_EQ(g.cellsY, 8);
    EXPECT_EQ(g_logged, "<Error> Grid2I::CalcGrid() - Invalid Cell Size\n");
}

void ExpectColour(const GLColor& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

TEST(GLColor, DefaultsPaletteAndStatus) {
    ExpectColour(GLColor(), 0, 0.75f, 0, 1);
    ExpectColour(GLColor(0.1f, 2.0f, -1.0f, 0.5f), 0.1f, 2.0f, -1.0f, 0.5f);  // never clamped
    // Compares pointers, not colours: each call has to return the same shared object.
    EXPECT_EQ(YellowColor(), YellowColor());
    ExpectColour(*YellowColor(), 1, 1, 0, 1);
    ExpectColour(*MidnightColor(), 0.05f, 0.08f, 0.14f, 0.98f);
    ExpectColour(*SlateColor(), 0.52f, 0.58f, 0.66f, 1);
    ExpectColour(StatusTextColor(3), 1, 0.82f, 0.28f, 1);
    ExpectColour(StatusTextColor(0), 0.7f, 0.76f, 0.9f, 1);
    ExpectColour(StatusBackgroundColor(4), 0.19f, 0.08f, 0.08f, 0.98f);
    // A status number as far out as 99 still gets a usable colour.
    ExpectColour(StatusBackgroundColor(99), 0.16f, 0.2f, 0.3f, 0.98f);
}

TEST(GLColor, PaletteIsSafeFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<const GLColor*> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = DenimColor(); });
    for (auto& t : threads) t.join();
    for (const GLColor* c : seen) EXPECT_EQ(c, DenimColor());
}

TEST(UiScale, SettersClamp) {
    struct Case {
        double in, zoom;
    } cases[] = {{5, 3.0}, {0.1, 0.2}, {1.25, 1.25}, {-3, 0.2}, {3.0, 3.0}};
    for (const Case& c : cases) {
        SetUiScale(c.in);
        EXPECT_DOUBLE_EQ(GetUiScale(), c.zoom) << c.in;
    }
    // NaN compares false with both limits, so a plain clamp could let it through; the setter has
    // to keep the earlier 1.5.
    SetUiScale(1.5);
    SetUiScale(std::nan(""));
    EXPECT_DOUBLE_EQ(GetUiScale(), 1.5);
    // The pixel scale has its own limits, 0.25 to 4, apart from the UI scale's 0.2 to 3.
    SetPixelScale(10);
    EXPECT_DOUBLE_EQ(GetPixelScale(), 4.0);
    SetPixelScale(0.01);
    EXPECT_DOUBLE_EQ(GetPixelScale(), 0.25);
    SetPixelScale(1.0);
    SetUiScale(1.0);
}

TEST(UiScale, ScaleFunctions) {
    struct Case {
        double zoom, pixel;
        int px, min, max;
        int scaled, unzoomed;
    } cases[] = {
        {1.0, 1.0, 0, 0, 0, 1, 1},       // never below 1
        {1.0, 1.0, 10, 5, 3, 5, 5},      // max raised to min
        {1.0, 1.0, -4, 2, 10, 2, 2},     //
        {1.0, 1.0, 40, 1, 30, 30, 30},   //
        {1.5, 1.0, 9, 1, 100, 14, 9},    // 13.5 rounds up
        {0.5, 1.0, 5, 1, 100, 3, 5},     // 2.5 rounds up
        {1.0, 2.0, 5, 1, 100, 10, 10},   // pixel scale in both
        {3.0, 4.0, 2000000000, 1, 2147483647, 2147483647, 2147483647},  // beyond int
    };
    for (const Case& c : cases) {
        SetUiScale(c.zoom);
        SetPixelScale(c.pixel);
        // ScalePx applies both scales, ScalePxUnzoomed the pixel scale alone: 9 at zoom 1.5
        // becomes 13.5 and so 14, but stays 9 unzoomed. In the last row 2000000000 * 3 * 4 does
        // not fit an int, so the limit has to be applied before the conversion.
        EXPECT_EQ(ScalePx(c.px, c.min, c.max), c.scaled) << c.px << " zoom " << c.zoom;
        EXPECT_EQ(ScalePxUnzoomed(c.px, c.min, c.max), c.unzoomed) << c.px << " zoom " << c.zoom;
    }
    SetPixelScale(1.0);
    SetUiScale(1.0);
    // The maximum 2 lies below the minimum 4, and the minimum wins.
    EXPECT_DOUBLE_EQ(ScaleClamp(10, 4, 2), 4);
    SetUiScale(2.0);
    EXPECT_DOUBLE_EQ(ScaleClamp(3, 1, 10), 6);
    // The limits themselves are not scaled: 3 * 2 = 6 is held to 5, where a doubled limit of 10
    // would let it pass.
    EXPECT_DOUBLE_EQ(ScaleClamp(3, 1, 5), 5);
    SetUiScale(1.0);
    EXPECT_DOUBLE_EQ(Clamp(-1, 0, 1), 0);
    EXPECT_DOUBLE_EQ(Clamp(0.5, 0, 1), 0.5);
    EXPECT_DOUBLE_EQ(Clamp(2, 3, 1), 3);
}

TEST(Text, Helpers) {
    // Only ASCII letters change; the two bytes of the capital umlaut come back as they were.
    EXPECT_EQ(ToLower("Hello World 42 \xC3\x84"), "hello world 42 \xC3\x84");
    struct {
        const char* in;
        const char* normal;
        const char* stripped;
    } cases[] = {
        {"Beyond All Reason test-1234", "beyondallreasontest1234", "Beyond All Reason test-1234"},
        {"105.1.0", "10510", "105.1"},
        {".0", "0", ""},
        {"0", "0", "0"},
        {"1.0.0", "100", "1.0"},
        {"", "", ""},
        {"Ä-Map_v2.0", "mapv20", "Ä-Map_v2"},
    };
    for (const auto& c : cases) {
        // Normalizing keeps ASCII letters and digits only, so names differing in case, spaces or
        // punctuation compare equal.
        EXPECT_EQ(NormalizeContentName(c.in), c.normal) << c.in;
        // One ".0" at most is removed: "1.0.0" becomes "1.0", not "1", while ".0" leaves nothing.
        EXPECT_EQ(StripTrailingDotZero(c.in), c.stripped) << c.in;
    }
}

TEST(Text, EscapeControlBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Plain Map_v2 (1).sd7", "Plain Map_v2 (1).sd7"},
        {"line\nbreak\r", "line\\x0abreak\\x0d"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {std::string("nul\0tab\t", 8), std::string("nul\\x00tab\t")},
        {"C1 \xc2\x9b" "2J, not \xc2\xa9 or \xc3\xa9", "C1 \\xc2\\x9b2J, not \xc2\xa9 or \xc3\xa9"},
        {"cut \xc2", "cut \\xc2"},
        // Bytes of no well-formed character: each escaped, the rest kept.
        {"Latin-1 caf\xe9 and \xc3\xa9", "Latin-1 caf\\xe9 and \xc3\xa9"},
        {"bad \xff\xc0\x80 \xed\xa0\x80 \xe7\x8e", "bad \\xff\\xc0\\x80 \\xed\\xa0\\x80 \\xe7\\x8e"},
        {"\xe7\x8e\xa9\xe5\xae\xb6 \xf0\x9f\x98\x80", "\xe7\x8e\xa9\xe5\xae\xb6 \xf0\x9f\x98\x80"},
        {"back\\slash", "back\\slash"},
        {"zero\xe2\x80\x8bwidth \xe2\x80\xae" "evil", "zero\\xe2\\x80\\x8bwidth \\xe2\\x80\\xaeevil"},
    };
    for (const auto& c : cases) {
        // A character that must not show is escaped byte by byte, so U+009B becomes "\xc2\x9b",
        // while U+00A9 with the same lead byte is kept.
        EXPECT_EQ(EscapeControlBytes(c.in), c.out) << c.out;
        // Escaping its own output changes nothing, because the backslash is left alone. If it were
        // escaped too, text passing through twice would grow.
        EXPECT_EQ(EscapeControlBytes(c.out), c.out) << "escaped twice: " << c.out;
    }
}

// A NUL, an escape byte, a C1 control, an invisible character or a broken
// byte is written the same in a name and in a running text: a server's
// text shows the same on every page and in the log. Only TAB and the
// backslash differ (a name escapes them too).
TEST(Text, NamesAndTextsAreEscapedAlike) {
    // The first text needs its length given, as the NUL would otherwise end it after "Map".
    const std::string same[] = {std::string("Map\0X", 5), "Map\x1b[31mX", "Map\xffX", "Map\xc2\x9bX",
                                "Map\xe2\x80\xaeX", "Map\xed\xa0\x80X", "Map \xc3\xa9X"};
    for (const std::string& text : same) EXPECT_EQ(ShownName(text), EscapeControlBytes(text)) << EscapeControlBytes(text);
    EXPECT_EQ(ShownName("a\tb\\c"), "a\\x09b\\x5cc");
    EXPECT_EQ(EscapeControlBytes("a\tb\\c"), "a\tb\\c");
}

// A name is drawn whole: what would not show as itself is written "\xNN",
// so that no two names look alike (a NUL no longer ends a name on screen,
// and a name cannot spell out another's escape).
TEST(Text, ShownName) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"[ABC]Bob_2", "[ABC]Bob_2"},
        {std::string("nul\0user", 8), "nul\\x00user"},
        {"nul\\x00user", "nul\\x5cx00user"},
        {"tab\tand\nline\x7f", "tab\\x09and\\x0aline\\x7f"},
        {"C1 \xc2\x9b, \xc2\xa9 and \xc3\xa9 stay", "C1 \\xc2\\x9b, \xc2\xa9 and \xc3\xa9 stay"},
        {"zero\xe2\x80\x8bwidth \xe2\x80\xae" "evil", "zero\\xe2\\x80\\x8bwidth \\xe2\\x80\\xaeevil"},
        {"bad \xff\xc0\x80 end \xc2", "bad \\xff\\xc0\\x80 end \\xc2"},
        {"\xe7\x8e\xa9\xe5\xae\xb6", "\xe7\x8e\xa9\xe5\xae\xb6"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Escaping the backslash keeps two names apart: a real NUL shows as "\x00", but a name
        // that spells those four characters shows as "\x5cx00".
        EXPECT_EQ(ShownName(c.in), c.out) << c.out;
        // What is shown is plain printable text, and shown again stays so.
        for (const char b : ShownName(c.in)) EXPECT_FALSE(b >= 0 && b < 0x20) << c.out;
    }
}

TEST(Text, ExecutableChecks) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "spring", "#!/bin/sh\n");
    testsupport::WriteFile(dir / "plain", "x");
    testsupport::WriteFile(dir / "spring.EXE", "MZ");
    // Modes are set by chmod so that the umask cannot change them.
    chmod((dir / "spring").c_str(), 0755);
    chmod((dir / "plain").c_str(), 0644);
    chmod((dir / "spring.EXE").c_str(), 0644);
    std::filesystem::create_directory(dir / "folder");
    // On a directory the execute bits mean permission to enter, so checking the bits alone would
    // accept this folder.
    chmod((dir / "folder").c_str(), 0755);
    std::filesystem::create_symlink(dir / "spring", dir / "link");

    struct {
        const char* name;
        bool exec, engineLinux, engineWindows;
    } cases[] = {
        {"spring", true, true, false},      {"plain", false, false, false}, {"spring.EXE", false, false, true},
        {"folder", false, false, false},    {"link", true, true, false},    {"missing", false, false, false},
    };
    // Windows mode goes by the name and not the mode bits: "spring.EXE" counts despite 0644 and
    // its upper-case ending, while the executable "spring" no longer does. The mode is set before
    // each check, as the previous row left it on.
    for (const auto& c : cases) {
        SetWindowsEngineMode(false);
        EXPECT_EQ(IsExecutableFile(dir / c.name), c.exec) << c.name;
        EXPECT_EQ(IsEngineExecutable(dir / c.name), c.engineLinux) << c.name;
        SetWindowsEngineMode(true);
        EXPECT_EQ(IsEngineExecutable(dir / c.name), c.engineWindows) << c.name;
    }
    SetWindowsEngineMode(false);
    EXPECT_FALSE(IsExecutableFile(""));
}

}  // namespace
