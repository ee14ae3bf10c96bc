// Text in other scripts in the program under Xvfb against the lobby server
// stand-in: channel lines in Latin with accents, Greek, Cyrillic, Japanese
// and a check mark drawn on the Chat page with ink in every character's
// cells and the word after them where the cells (wide characters two) put
// it; UTF-8 pasted into the message field shown whole and sent as it is;
// characters of other scripts typed into the field (keys bound to them on
// the X keyboard map) sent whole; Hebrew and Arabic read from the right in
// the channel's and the battle room's chat, Latin and numbers among them
// from the left, the Hebrew as full in its strokes as the Latin.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/util/Utf8.h"
#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/XClipboard.h"
#include "tests/support/XKeyBindings.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "pw-scripts";

// The Chat page of a 1600 x 900 window (see ChatGuiTest): message text from
// kTextX, the newest line's centre at kNewest, lines a line of text apart.
constexpr double kX1 = -0.956, kX2 = 0.516, kBottom = kPageBottom;
constexpr double kLine = kTextLine, kCap = 0.75 * kLine;
constexpr double kTextX = kChatTextX;
constexpr double kNewest = kBottom + 0.1 + 0.6 * kCap + 0.002;
double LineY(int back) { return kNewest + kLine * back; }

const std::string kAccents = "h\xC3\xA9llo w\xC3\xB6rld gar\xC3\xA7on";  // 18 cells
const std::string kScripts =
    "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "  // Ωμέγα Привет
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93";                                         // 日本語 ✓: 22 cells
constexpr int kPrefixCells = 12;  // "[main] bob: "

// A pixel of the message text: near the text's bright green.
bool Ink(Rgb c) { return c.g > 150 && c.r < 110 && c.b < 130; }

// Which pixel columns of a text line's band hold ink, from x0 (pixels).
std::vector<bool> InkColumns(const Screenshot& shot, double y, int x0, int x1) {
    std::vector<bool> ink;
    for (int x = x0; x < x1; ++x) ink.push_back(Any(shot, x, Py(y + 0.011), x, Py(y - 0.011), Ink));
    return ink;
}

// The column where the line's last word starts: the first ink after the
// last gap of at least gap columns; -1 without one.
int LastWordStart(const std::vector<bool>& ink, int gap) {
    int last = static_cast<int>(ink.size()) - 1;
    while (last >= 0 && !ink[static_cast<std::size_t>(last)]) --last;
    for (int x = last, run = 0; x >= 0; --x) {
        if (ink[static_cast<std::size_t>(x)]) {
            run = 0;
            continue;
        }
        if (++run >= gap) return x + run;
    }
    return -1;
}

bool AnyInk(const std::vector<bool>& ink, int from, int to) {
    for (int x = std::max(from, 0); x < to && x < static_cast<int>(ink.size()); ++x)
        if (ink[static_cast<std::size_t>(x)]) return true;
    return false;
}

// The cells of each character of a UTF-8 text: 2 for the wide ones here
// (Japanese), 1 for the others.
std::vector<int> CellsOf(const std::string& text) {
    std::vector<int> cells;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cells.push_back(c == 0xE6 || c == 0xE8 ? 2 : 1);
        i += n;
    }
    return cells;
}

class ScriptsProgram : public ProgramTest {
protected:
    void LogIn(testsupport::LobbyServerStandIn& server) {
        server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
        server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
        WriteAccountSettings(server.Port(), "alice", kPassword);
        Start();
        ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
        ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
        ASSERT_TRUE(server.ExpectLine("JOIN main", 90s));
    }
};

TEST_F(ScriptsProgram, ChatLinesInOtherScriptsInkEveryCellAndKeepTheirWordsInPlace) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ASSERT_TRUE(server.Send("JOINED main bob"));
    ASSERT_TRUE(server.Send("SAID main bob abcdef mark"));  // "mark" at cell 12 + 7
    ASSERT_TRUE(server.Send("SAID main bob " + kAccents + " mark"));
    ASSERT_TRUE(server.Send("SAID main bob " + kScripts + " mark"));
    ASSERT_TRUE(WaitForLog("SAID main bob .* mark$"));
    ClickTab(2);

    // Lines from the newest up: the scripts, the accents, the reference.
    const int x0 = Px(kTextX), x1 = Px(kX2 - 0.03);
    Screenshot shot;
    std::vector<bool> reference, accents, scripts;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        scripts = InkColumns(s, LineY(0), x0, x1);
        accents = InkColumns(s, LineY(1), x0, x1);
        reference = InkColumns(s, LineY(2), x0, x1);
        return LastWordStart(reference, 11) > 0 && LastWordStart(accents, 11) > 0 && LastWordStart(scripts, 11) > 0;
    }));
    // The cell width from where "mark" starts in the reference and in the
    // accents' line, 12 cells further right (19 characters, not 22 bytes).
    const int markReference = LastWordStart(reference, 11);
    const int markAccents = LastWordStart(accents, 11);
    const int markScripts = LastWordStart(scripts, 11);
    const int span = markAccents - markReference;
    ASSERT_GT(span, 12 * 5);
    const double cell = span / 12.0;
    EXPECT_NEAR(cell, std::round(cell), 1.0 / 12) << span;
    // The scripts' line: Japanese takes two cells a character, so "mark"
    // starts 15 cells right of the reference's (22 + 1 - 7 - 1).
    EXPECT_NEAR(markScripts - markReference, 15 * cell, 1.5);
    // "mark" looks the same in all three lines.
    for (int d = 0; d < static_cast<int>(4 * cell); ++d) {
        EXPECT_EQ(scripts[static_cast<std::size_t>(markScripts + d)], reference[static_cast<std::size_t>(markReference + d)]) << d;
        EXPECT_EQ(accents[static_cast<std::size_t>(markAccents + d)], reference[static_cast<std::size_t>(markReference + d)]) << d;
    }

    // Every character leaves ink in its own cells (both of a wide one);
    // a blank's cell holds none. The text's left edge: where "mark" starts
    // in the reference, 19 cells back (less the "m"'s pixel of side room).
    const int c = static_cast<int>(std::round(cell));
    const int start = markReference - 19 * c - 1;
    const auto checkCells = [&](const std::vector<bool>& ink, const std::string& text, const char* name) {
        const std::vector<int> cells = CellsOf(text);
        int at = kPrefixCells;
        std::size_t byte = 0;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const bool blank = text[byte] == ' ';
            const unsigned char lead = static_cast<unsigned char>(text[byte]);
            byte += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            for (int part = 0; part < cells[k]; ++part) {
                const int from = start + (at + part) * c, to = from + c;
                if (blank)
                    EXPECT_FALSE(AnyInk(ink, from + 3, to - 3)) << name << " character " << k;
                else
                    EXPECT_TRUE(AnyInk(ink, from + 1, to - 1)) << name << " character " << k << " cell " << part;
            }
            at += cells[k];
        }
    };
    checkCells(accents, kAccents, "accents");
    checkCells(scripts, kScripts, "scripts");
    Stop();
}

// Hebrew letters: shin, lamed, vav, final mem ("shalom").
const std::string kShin = "\xD7\xA9", kMem = "\xD7\x9D";
const std::string kShalom = kShin + "\xD7\x9C\xD7\x95" + kMem;
// Lines of Hebrew and Arabic among Latin and numbers, for the eye.
const std::vector<std::string> kRightToLeftLines = {
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D 2025 gg",  // shalom olam 2025 gg
    "\xD8\xA7\xD9\x84\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85 "
    "team 2 ready",  // as-salamu alaykum team 2 ready
    "map Comet Catcher \xD7\x9E\xD7\xA4\xD7\x94 \xD7\x98\xD7\x95\xD7\x91\xD7\x94 12.5% "
    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 v2",  // mapa tova 12.5% marhaba v2
};

// Pixels of the box [x0, x1) x [y0, y1) that are ink.
std::vector<bool> InkBox(const Screenshot& shot, int x0, int y0, int x1, int y1, bool (*ink)(Rgb)) {
    std::vector<bool> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(ink(shot.At(x, y)));
    return out;
}

int Differing(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

// Lines "abcdef mark", "abcdefghijklmnopqr mark", "ab shalom cd" and
// "ab <mem>xx<shin> cd" after the same prefix, at y[0..3]: the cell width
// from where "mark" starts in the first two, and the Hebrew word shown
// from the right: its third cell after "ab " looks like the final mem alone
// there, its sixth like the shin alone there (each nearer to that letter
// than to the other one). Text pixels pass ink.
void ExpectHebrewFromTheRight(const Screenshot& shot, const double (&y)[4], int x0, int x1, bool (*ink)(Rgb)) {
    const auto columns = [&](double at) {
        std::vector<bool> out;
        for (int x = x0; x < x1; ++x) out.push_back(Any(shot, x, Py(at + 0.011), x, Py(at - 0.011), ink));
        return out;
    };
    const int markNear = LastWordStart(columns(y[0]), 11), markFar = LastWordStart(columns(y[1]), 11);
    ASSERT_GT(markNear, 0);
    ASSERT_GT(markFar - markNear, 12 * 5);
    const double cell = (markFar - markNear) / 12.0;
    // "abcdef " before "mark": the text's cell k starts 7 - k cells left of it.
    const auto box = [&](double at, int k) {
        const int from = x0 + markNear + static_cast<int>(std::lround((k - 7) * cell));
        return InkBox(shot, from + 1, Py(at + 0.014), from + static_cast<int>(cell) - 1, Py(at - 0.014), ink);
    };
    const std::vector<bool> memShown = box(y[2], 3), shinShown = box(y[2], 6);
    const std::vector<bool> memAlone = box(y[3], 3), shinAlone = box(y[3], 6);
    EXPECT_LT(Differing(memShown, memAlone), Differing(memShown, shinAlone)) << "the word's left end is not its last letter";
    EXPECT_LT(Differing(shinShown, shinAlone), Differing(shinShown, memAlone)) << "the word's right end is not its first letter";
}

// On the line "[main] bob: ab <shalom> cd" at y (its text from its first
// ink right of x0, cells of cell pixels), the Hebrew word's strokes as full
// as the Latin letters':
// its cells hold at least half as many pixels at the text's full brightness
// as those of "ab" and "cd" (a thin fallback face's strokes are dimmed by
// their smoothing and read as the dimmer colour of away users).
void ExpectHebrewAsFullAsLatin(const Screenshot& shot, double y, int x0, int x1, double cell) {
    const std::vector<bool> ink = InkColumns(shot, y, x0, x1);
    const auto first = std::find(ink.begin(), ink.end(), true);
    ASSERT_NE(first, ink.end());
    x0 += static_cast<int>(first - ink.begin());
    const auto bright = [&](int fromCell, int cells) {
        int n = 0;
        for (int x = x0 + static_cast<int>(std::lround(fromCell * cell)); x < x0 + std::lround((fromCell + cells) * cell); ++x)
            for (int py = Py(y + 0.014); py <= Py(y - 0.014); ++py) {
                const Rgb c = shot.At(x, py);
                n += c.g >= 200 && c.r < 110 ? 1 : 0;
            }
        return n;
    };
    const int latin = bright(12, 2) + bright(20, 2), hebrew = bright(15, 4);
    EXPECT_GT(latin, 0);
    EXPECT_GE(2 * hebrew, latin) << "Hebrew " << hebrew << " full pixels in 4 cells, Latin " << latin;
}

TEST_F(ScriptsProgram, HebrewAndArabicReadFromTheRightInTheChannel) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ASSERT_TRUE(server.Send("JOINED main bob"));
    for (const std::string& line : kRightToLeftLines) ASSERT_TRUE(server.Send("SAID main bob " + line));
    ASSERT_TRUE(server.Send("SAID main bob abcdef mark"));
    ASSERT_TRUE(server.Send("SAID main bob abcdefghijklmnopqr mark"));
    ASSERT_TRUE(server.Send("SAID main bob ab " + kShalom + " cd"));
    ASSERT_TRUE(server.Send("SAID main bob ab " + kMem + "xx" + kShin + " cd"));
    ASSERT_TRUE(WaitForLog("SAID main bob ab .*xx.* cd$"));
    ClickTab(2);
    const int x0 = Px(kTextX), x1 = Px(kX2 - 0.03);
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return LastWordStart(InkColumns(s, LineY(0), x0, x1), 11) > 0 &&
               LastWordStart(InkColumns(s, LineY(3), x0, x1), 11) > 0 &&
               LastWordStart(InkColumns(s, LineY(2), x0, x1), 11) > LastWordStart(InkColumns(s, LineY(3), x0, x1), 11);
    }));
    ExpectHebrewFromTheRight(shot, {LineY(3), LineY(2), LineY(1), LineY(0)}, x0, x1, Ink);
    ExpectHebrewAsFullAsLatin(shot, LineY(1), x0, x1, 15.0);
    Stop();
}

TEST_F(ScriptsProgram, HebrewAndArabicReadFromTheRightInTheBattleChat) {
    testsupport::LobbyServerStandIn server;
    StartWithBobsBattle(server, kPassword);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    ASSERT_TRUE(server.Send("SAIDBATTLE bob abcdef mark"));
    ASSERT_TRUE(server.Send("SAIDBATTLE bob abcdefghijklmnopqr mark"));
    ASSERT_TRUE(server.Send("SAIDBATTLE bob ab " + kShalom + " cd"));
    ASSERT_TRUE(server.Send("SAIDBATTLE bob ab " + kMem + "xx" + kShin + " cd"));
    for (const std::string& line : kRightToLeftLines) ASSERT_TRUE(server.Send("SAIDBATTLE bob " + line));
    ASSERT_TRUE(WaitForLog("SAIDBATTLE bob map Comet"));
    // The battle chat's lines from the top, from its text's start to the
    // side panel.
    const int x0 = Px(-0.956), x1 = Px(0.956 - 0.62 - 0.03);
    const auto bright = [](Rgb c) { return c.r + c.g + c.b > 330; };
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        const auto last = [&](int line) {
            std::vector<bool> ink;
            for (int x = x0; x < x1; ++x)
                ink.push_back(Any(s, x, Py(RoomChatLineY(line) + 0.011), x, Py(RoomChatLineY(line) - 0.011), bright));
            return LastWordStart(ink, 11);
        };
        return last(0) > 0 && last(1) > last(0) && last(6) > 0;
    }));
    ExpectHebrewFromTheRight(shot, {RoomChatLineY(0), RoomChatLineY(1), RoomChatLineY(2), RoomChatLineY(3)}, x0, x1,
                             [](Rgb c) { return c.r + c.g + c.b > 330; });
    Stop();
}

TEST_F(ScriptsProgram, PastedUtf8ShowsWholeInTheFieldAndGoesOutAsItIs) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ASSERT_TRUE(server.Send("SAID main bob abcdef mark"));
    ASSERT_TRUE(server.Send("SAID main bob abcdefghijklmnopqr mark"));
    ASSERT_TRUE(WaitForLog("SAID main bob abcdefghijklmnopqr mark"));
    ClickTab(2);
    // The cell width, from "mark" 12 cells apart in the two lines.
    const int x0 = Px(kTextX), x1 = Px(kX2 - 0.03);
    Screenshot shot;
    std::vector<bool> near, far;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        near = InkColumns(s, LineY(1), x0, x1);
        far = InkColumns(s, LineY(0), x0, x1);
        return LastWordStart(near, 11) > 0 && LastWordStart(far, 11) > LastWordStart(near, 11);
    }));
    const double cell = (LastWordStart(far, 11) - LastWordStart(near, 11)) / 12.0;

    const std::string pasted = "caf\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";  // café ✓ 日本: 11 cells
    testsupport::XClipboard clipboard;
    ASSERT_TRUE(clipboard.Hold(pasted));
    const double fieldY = kBottom + 0.058;
    ClickAt(Px(kTextX + 0.3), Py(fieldY));
    Key("ctrl+v");
    // The field's band from its box's left edge (the focused box's yellow
    // line) to the Send button: the pasted text, 11 cells wide, not cut
    // after "caf".
    const int fieldEnd = Px(kX2 - 0.12);
    std::vector<bool> field;
    int box = -1, first = -1, last = -1;
    const auto yellow = [](Rgb p) { return p.r > 200 && p.g > 200 && p.b < 80; };
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        box = -1;
        for (int x = x0; x < fieldEnd && box < 0; ++x)
            if (Any(s, x, Py(fieldY + 0.03), x, Py(fieldY - 0.03), yellow)) box = x;
        if (box < 0) return false;
        field = InkColumns(s, fieldY, box, fieldEnd);
        first = last = -1;
        for (int x = 0; x < static_cast<int>(field.size()); ++x)
            if (field[static_cast<std::size_t>(x)]) {
                if (first < 0) first = x;
                last = x;
            }
        return first >= 0 && last - first > 9 * cell;
    })) << "ink from " << first << " to " << last << " right of " << box << ", cell " << cell;
    EXPECT_LE(last - first, 11 * cell + 1);

    // The line goes out as it was pasted.
    Key("Return");
    EXPECT_TRUE(server.ExpectLine("SAY main " + pasted, 90s));
    Stop();
}

TEST_F(ScriptsProgram, TypedCharactersOfOtherScriptsReachTheFieldWhole) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ClickTab(2);
    ClickAt(Px(kTextX + 0.3), Py(kBottom + 0.058));  // the message field
    // The keys of the characters the US map lacks, each a key of its own.
    const std::string typed = "caf\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC \xCE\xA9\xD0\x96";  // café ✓ 日本 ΩЖ
    std::vector<char32_t> codePoints;
    for (std::size_t i = 0; i < typed.size();) {
        const Utf8Character c = DecodeUtf8(typed, i);
        codePoints.push_back(c.codePoint);
        i += c.length;
    }
    testsupport::XKeyBindings keys;
    std::string error;
    ASSERT_TRUE(keys.Bind(codePoints, &error)) << error;
    Type(typed);
    Key("Return");
    EXPECT_TRUE(server.ExpectLine("SAY main " + typed, 90s));
    Stop();
}

}  // namespace
