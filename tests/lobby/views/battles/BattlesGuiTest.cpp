// The Battles page of the program under Xvfb against the lobby server
// stand-in with 200 open battles, over a Spring folder of real content (the
// Debian engine, a map compiled by mapcompile and packed by 7-Zip, a game
// archive): the table shows the battles with their sync state from the
// content scan, the sort button reorders the rows, the Synced filter drops
// rows, a click selects a row and a double click joins its battle; Sync
// Missing acts on the selected row, not on the room's battle. Checked on
// screenshots by pixels and in the lines the server receives.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "pw-battles";
constexpr int kBattles = 200;

// The Battles page in a 1600 x 900 window: the page runs from x -0.956 to
// 0.516; the control strip's buttons are as wide as their captions, the
// battle counts on a row of their own under them; the table's rows, as
// high as the font's ascent and descent at its 20 pixels and a pixel either
// side, start below the header at 0.7463; 25 fit above the frame-rate box.
constexpr double kPageX0 = -0.956, kPageTop = 0.899;
constexpr double kFirstRowTop = 0.7463, kRowHeight = 29.0 * 2 / 900;
constexpr int kVisibleRows = 25;
double RowTop(int row) { return kFirstRowTop - kRowHeight * row; }
// The sync marker's middle in a row, and a point of the row's own fill.
int MarkerX() { return Px(kPageX0 + 0.017); }
int MarkerY(int row) { return Py(RowTop(row) - 0.022); }
int FillX() { return Px(kPageX0 + 0.036); }
int FillY(int row) { return Py(RowTop(row) - 0.04); }
// The Map column's text box (shares 0.045 and 0.16 before it, width 1.472).
int MapX0() { return Px(kPageX0 + 0.205 * 1.472 + 0.008); }
int MapX1() { return Px(kPageX0 + 0.205 * 1.472 + 0.1); }

const Rgb kBrightGreen{26, 255, 61}, kYellow{255, 242, 13}, kRed{255, 51, 31};
const Rgb kSelectedRow{19, 40, 27}, kOddRow{5, 8, 10}, kEvenRow{3, 6, 8};

// Battle i: every tenth (i % 10 == 7) has all its content here (20 of the
// 200, fewer than the rows shown); of the
// others a third lacks the map, a third the game, a third the engine.
bool ReadyBattle(int i) { return i % 10 == 7; }
// Its founder, "h000" and on; its id is 100 + i.
std::string Founder(int i) {
    char founder[16];
    std::snprintf(founder, sizeof founder, "h%03d", i);
    return founder;
}
std::string BattleLine(int i) {
    std::string engine = "106.0", map = "Tiny Test 1.0", game = "Mini Game 1";
    if (!ReadyBattle(i)) {
        if (i % 3 == 0) map = "Absent Map";
        if (i % 3 == 1) game = "Nowhere Game";
        if (i % 3 == 2) engine = "105.0";
    }
    const std::string founder = Founder(i);
    return "BATTLEOPENED " + std::to_string(100 + i) + " 0 0 " + founder + " 127.0.0.1 " + std::to_string(8452 + i) +
           " 8 0 0 0 spring\t" + engine + "\t" + map + "\tGame of " + founder + "\t" + game;
}


bool GreenMarker(const Screenshot& s, int row) { return Near(s.At(MarkerX(), MarkerY(row)), kBrightGreen, 6); }
bool YellowMarker(const Screenshot& s, int row) { return Near(s.At(MarkerX(), MarkerY(row)), kYellow, 6); }
bool NoMarker(const Screenshot& s, int row) { return !GreenMarker(s, row) && !YellowMarker(s, row); }
// The Map cell's text of a row: red when the map is missing, green when here.
bool MapCellShows(const Screenshot& s, int row, Rgb colour) {
    return Shows(s, MapX0(), Py(RowTop(row) - 0.012), MapX1(), Py(RowTop(row) - 0.034), colour, 40);
}

class BattlesProgram : public ProgramTest {
protected:
    // Over a Spring folder of real content, the program logged in to the
    // stand-in, which lists the battles and lets the joinable one be
    // joined; the content scan done.
    void StartLoggedIn(const std::vector<int>& battles, int joinable) {
        const std::string home = std::getenv("HOME");
        const testsupport::CommandResult content = MakeSpringFolder(home + "/.spring", home + "/make");
        ASSERT_EQ(content.status, 0) << content.output;
        server_.AddAccount("alice", springlobby::PasswordDigest(kPassword));
        for (const int i : battles) server_.AddLoginInfoLine(BattleLine(i));
        server_.AddBattle(100 + joinable, "", "0", Founder(joinable));
        WriteAccountSettings(server_.Port(), "alice", kPassword);
        Start();
        ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
        ASSERT_TRUE(server_.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
        // Logged in with every battle, and the scan found the engine and the map.
        std::string title;
        ASSERT_TRUE(WaitForTitle("Quenmar | connected | logged in | battles " + std::to_string(battles.size()) +
                                     " | engines 1 maps 2 ",
                                 &title))
            << title;
    }

    testsupport::LobbyServerStandIn server_;
};

TEST_F(BattlesProgram, ListsSortsFiltersAndSelectsTheServersBattles) {
    std::vector<int> battles(kBattles);
    std::iota(battles.begin(), battles.end(), 0);
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(battles, 27));

    ClickTab(3);  // Battles
    Screenshot shot;
    // Sorted by host: h000 (no map), h001 (no game), ... h007 (all here).
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return YellowMarker(s, 0) && GreenMarker(s, 7); }))
        << Show(shot.At(MarkerX(), MarkerY(0))) << " / " << Show(shot.At(MarkerX(), MarkerY(7)));
    for (int row = 0; row < kVisibleRows; ++row)
        EXPECT_TRUE(ReadyBattle(row) ? GreenMarker(shot, row) : YellowMarker(shot, row))
            << row << ": " << Show(shot.At(MarkerX(), MarkerY(row)));
    // The rows end where the table ends: the next row would not fit.
    EXPECT_TRUE(NoMarker(shot, kVisibleRows)) << Show(shot.At(MarkerX(), MarkerY(kVisibleRows)));
    // The map's colour follows the scan: h000's map is missing, h001's is here.
    EXPECT_TRUE(MapCellShows(shot, 0, kRed));
    EXPECT_FALSE(MapCellShows(shot, 0, kBrightGreen));
    EXPECT_TRUE(MapCellShows(shot, 1, kBrightGreen));
    EXPECT_FALSE(MapCellShows(shot, 1, kRed));
    // The list selects its first battle by itself (row 0); the rows below
    // alternate their fills.
    EXPECT_TRUE(Near(shot.At(FillX(), FillY(1)), kEvenRow, 3)) << Show(shot.At(FillX(), FillY(1)));
    EXPECT_TRUE(Near(shot.At(FillX(), FillY(2)), kOddRow, 3)) << Show(shot.At(FillX(), FillY(2)));

    // The sort button, four times: host, players, map, game, sync. Sorted
    // by sync state the 20 battles with all their content come first.
    const int sortX = Px(kPageX0 + 1.0), sortY = Py(kPageTop - 0.02);
    for (int i = 0; i < 4; ++i) {
        ClickAt(sortX, sortY);
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(ShotUntil(shot, [](const Screenshot& s) {
        for (int row = 0; row < 20; ++row)
            if (!GreenMarker(s, row)) return false;
        return YellowMarker(s, 20) && YellowMarker(s, kVisibleRows - 1);
    })) << Show(shot.At(MarkerX(), MarkerY(0))) << " / " << Show(shot.At(MarkerX(), MarkerY(20)));

    // The Synced filter: only the 20 ready battles stay; the rows below go.
    ClickAt(Px(kPageX0 + 0.57), sortY);
    EXPECT_TRUE(ShotUntil(shot, [](const Screenshot& s) {
        for (int row = 0; row < 20; ++row)
            if (!GreenMarker(s, row)) return false;
        for (int row = 20; row <= kVisibleRows; ++row)
            if (!NoMarker(s, row)) return false;
        return true;
    })) << Show(shot.At(MarkerX(), MarkerY(20)));
    for (int row = 0; row < 20; ++row) EXPECT_TRUE(MapCellShows(shot, row, kBrightGreen)) << row;

    // A click on the third row selects its battle: the row takes the
    // selection's fill.
    ClickAt(FillX(), FillY(2));
    EXPECT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return Near(s.At(FillX(), FillY(2)), kSelectedRow, 3); }))
        << Show(shot.At(FillX(), FillY(2)));
    EXPECT_FALSE(Near(shot.At(FillX(), FillY(0)), kSelectedRow, 3));

    // A double click on the row joins its battle (h027's, id 127): the
    // server gets its JOINBATTLE. A double click the frames did not see as
    // one is given again, as a user would.
    const std::string press = "mousedown 1 sleep 0.12 mouseup 1 sleep 0.08 ";
    bool joined = false;
    for (int attempt = 0; attempt < 4 && !joined; ++attempt) {
        testsupport::GuiTest("xdo mousemove " + std::to_string(FillX()) + " " + std::to_string(FillY(2)) + " " +
                             press + press);
        while (const std::optional<std::string> line = server_.NextLine(10s))
            if (line->rfind("JOINBATTLE 127 ", 0) == 0) {
                joined = true;
                break;
            }
    }
    EXPECT_TRUE(joined);

    Stop();
}

// The strip's "Sync Missing" button, right of "Join"; an info notification's
// blue edge, at the top where notifications show (a long one reaches left
// over the page).
int SyncMissingX() { return Px(kPageX0 + 0.17); }
int SyncMissingY() { return Py(kPageTop - 0.02); }
const Rgb kInfoEdge{71, 158, 245};
bool InfoShown(const Screenshot& s) { return ShowsIn(s, -0.99, 0.99, 0.99, 0.75, kInfoEdge, 8); }

// In the room of a battle whose map is missing, Sync Missing on the Battles
// page acts on the row selected there: that battle has all its content
// here, which the notification says; nothing is fetched for the room's.
TEST_F(BattlesProgram, SyncMissingActsOnTheSelectedRowNotOnTheRoomsBattle) {
    // h000's battle 100 (its map is missing), joinable, and h007's battle
    // 107 (all here).
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn({0, 7}, 0));
    ASSERT_TRUE(server_.JoinClientToBattle(100, "a1b2c3d4"));
    // In the room (the program shows its page), then on the Battles page.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] > MYBATTLESTATUS "));
    Screenshot shot;
    bool battlesPage = false;
    for (int attempt = 0; attempt < 4 && !battlesPage; ++attempt) {
        ClickTab(3);
        battlesPage = testsupport::ShotWithin(
            shot, [](const Screenshot& s) { return YellowMarker(s, 0) && GreenMarker(s, 1) && !InfoShown(s); }, 20);
    }
    ASSERT_TRUE(battlesPage);
    ClickAt(FillX(), FillY(1));
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return Near(s.At(FillX(), FillY(1)), kSelectedRow, 3); }))
        << Show(shot.At(FillX(), FillY(1)));
    // A click held over a few frames, again where a frame held up by a
    // loaded machine missed it; the notification shows for seven seconds.
    bool shown = false;
    for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
        testsupport::GuiTest("xdo mousemove " + std::to_string(SyncMissingX()) + " " + std::to_string(SyncMissingY()) +
                             " mousedown 1 sleep 0.2 mouseup 1 mousemove 800 880");
        shown = testsupport::ShotWithin(shot, InfoShown, 20);
    }
    EXPECT_TRUE(shown);
    KeepShot(shot, "sync-missing-selected-row");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] sync complete: required content already appears local$"));
    EXPECT_EQ(Log().find("sync queued for battle 100"), std::string::npos);
    Stop();
}

// The yellow thumb of the page's scroll bar, at the page's right edge: the
// first and last pixel rows of the longest yellow run in a column there
// ({-1, -1} when none is as high as the smallest thumb).
std::pair<int, int> Thumb(const Screenshot& s) {
    std::pair<int, int> best{-1, -1};
    for (int x = Px(0.495); x <= Px(0.53); ++x) {
        int runTop = -1;
        for (int y = Py(0.88); y <= Py(-0.9) + 1; ++y) {
            const bool yellow = y <= Py(-0.9) && Near(s.At(x, y), kYellow, 40);
            if (yellow && runTop < 0) runTop = y;
            if (!yellow && runTop >= 0) {
                if (y - 1 - runTop > best.second - best.first) best = {runTop, y - 1};
                runTop = -1;
            }
        }
    }
    if (best.second - best.first < 8) return {-1, -1};
    return best;
}

// Takes the step until the thumb stops: after two steps in a row it has not
// moved from where it was; returns that place ({-1, -1} when it never
// settles or shows). A loaded machine may draw a step's effect seconds
// later: a step counts as moving nothing only when the thumb has stayed for
// eight seconds after it. With topOnly only the thumb's top counts: a list
// still growing (the Log takes lines while the test runs) shortens its
// thumb without the view moving.
std::pair<int, int> StepUntilTheThumbStops(const std::string& step, bool topOnly = false) {
    const auto alike = [topOnly](std::pair<int, int> a, std::pair<int, int> b) {
        return topOnly ? a.first == b.first : a == b;
    };
    std::pair<int, int> last{-2, -2};
    int same = 0;
    for (int i = 0; i < 60 && same < 2; ++i) {
        testsupport::GuiTest(step);
        Screenshot shot;
        const bool moved =
            testsupport::ShotWithin(shot, [&](const Screenshot& s) { return !alike(Thumb(s), last); }, 8);
        const std::pair<int, int> now = Thumb(shot);
        same = !moved && alike(now, last) && now.first >= 0 ? same + 1 : 0;
        last = now;
    }
    return same >= 2 ? last : std::pair<int, int>{-1, -1};
}

// With QUENMAR_KEEP_SHOTS set, the screen now kept as name.png.
void KeepNow(const std::string& name) {
    Screenshot shot;
    if (shot.Take(nullptr)) KeepShot(shot, name);
}

// Of 200 battles the table shows 25: the wheel over it takes its scroll
// bar's thumb to the end of its track (the last battle shown) and back,
// PageUp/PageDown take it to either end; the Log page's thumb goes by the
// wheel from its newest lines to its first.
TEST_F(BattlesProgram, TheLastBattleAndTheLogsFirstLineAreReached) {
    std::vector<int> all(kBattles);
    std::iota(all.begin(), all.end(), 0);
    StartLoggedIn(all, 7);
    ClickTab(3);
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return YellowMarker(s, 0) && Thumb(s).first >= 0; }));
    const std::pair<int, int> first = Thumb(shot);
    const std::string over = "xdo mousemove " + std::to_string(Px(-0.4)) + " " + std::to_string(Py(0.2));
    const std::pair<int, int> end = StepUntilTheThumbStops(over + " click --repeat 20 --delay 30 5");
    ASSERT_GE(end.first, 0);
    // The thumb went down its track as far as the rows below the first 25
    // take it: 175 of 200 rows, most of the track.
    EXPECT_GT(end.first - first.first, 6 * (first.second - first.first)) << first.first << " " << end.first;
    KeepNow("battles-last-rows");
    EXPECT_EQ(StepUntilTheThumbStops(over + " click --repeat 20 --delay 30 4"), first);
    EXPECT_EQ(StepUntilTheThumbStops("key --repeat 3 --delay 30 Next"), end);
    EXPECT_EQ(StepUntilTheThumbStops("key --repeat 3 --delay 30 Prior"), first);
    KeepNow("battles-first-rows");

    // The Log page: at its newest lines, then by the wheel at its first.
    ClickTab(1);
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return Thumb(s).first >= 0; }));
    // The page may show its thumb before all the login's lines are in: the
    // newest place is where the wheel down leaves the thumb once it stays.
    const std::pair<int, int> newest = StepUntilTheThumbStops(over + " click --repeat 5 --delay 30 5");
    ASSERT_GE(newest.first, 0);
    const std::pair<int, int> oldest = StepUntilTheThumbStops(over + " click --repeat 20 --delay 30 4", true);
    ASSERT_GE(oldest.first, 0);
    // Hundreds of lines back (the login's 200 battles among them): the
    // thumb went most of the way up its track.
    EXPECT_GT(newest.first - oldest.first, 8 * (newest.second - newest.first)) << newest.first << " " << oldest.first;
    EXPECT_EQ(StepUntilTheThumbStops("key --repeat 3 --delay 30 Prior", true).first, oldest.first);
    KeepNow("log-first-line");
    Stop();
}
}  // namespace
