// The program under Xvfb against the lobby server stand-in and a local HTTP
// map mirror that sends slowly, over a Spring folder of real content (the
// Debian engine, a map compiled by mapcompile, a game archive): the user is
// in a battle whose map is missing; "Sync missing" on the Sync page fetches
// it with curl while the side panel's progress bar fills, the content
// rescans, the battle turns ready and the bar gives way to its result. Then the Downloads page lists the
// mirror's maps, a typed search narrows the list, and a click on a row and
// on "Download" fetches that map. Checked on screenshots by pixels, in the
// info log and in the maps folder.
#include <chrono>
#include <filesystem>
#include <string>

#include "lobby/core/Protocol.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "pw-sync";

// The pages beside the side panel run from x -0.956 to 0.516, from y 0.899
// down; the side panel from 0.546 to 0.976.
constexpr double kPageX0 = -0.956, kPageX1 = 0.516, kPageTop = 0.899;
constexpr double kPanelX0 = 0.546, kPanelX1 = 0.976;
double PageY(double offset) { return kPageTop - offset; }

const Rgb kBrightGreen{26, 255, 61}, kGreen{15, 173, 41}, kYellow{255, 242, 13};
// The side panel's map download bar: its fill and its empty part.
const Rgb kBarFill{255, 5, 5}, kBarBack{3, 5, 7};

fs::path Home() { return fs::path(std::getenv("HOME")); }

// The "Selected battle sync:" line of the Sync page shows the colour: 0.06
// under the progress line, which is 0.022 under the buttons (0.139..0.182,
// under two lines of text 0.0444 apart).
constexpr double kSyncLine = 0.182 + 0.022 + 0.06;
bool SyncLineShows(const Screenshot& s, Rgb colour) {
    return Shows(s, Px(kPageX0), Py(PageY(kSyncLine) + 0.012), Px(kPageX0 + 0.45), Py(PageY(kSyncLine) - 0.012),
                 colour, 30);
}

// The side panel's bar, found by its fill at its left end: the row, else -1.
int BarRow(const Screenshot& s) {
    const int x = Px(kPanelX0 + 0.016);
    for (int y = Py(0.2); y < Py(-0.9); ++y)
        if (Near(s.At(x, y), kBarFill, 12)) return y;
    return -1;
}

// The Downloads list: under the controls (0.05..0.096) and the message line,
// the heading from 0.16 and the rows, each a line of text high and a little
// more, the capitals of their text from 0.002 to 0.035 under their top.
constexpr double kMirrorRow = kTextLine + 0.004, kListTop = 0.16 + kMirrorRow, kRowCapitals = 0.019;

// The Downloads rows drawn, counted down the list by the "Tamsel" of their
// Source column (6 cells of 0.01875 left of the list's end).
int MirrorRows(const Screenshot& s) {
    int rows = 0;
    for (int k = 0; k < 20; ++k) {
        const int y = Py(PageY(kListTop + kMirrorRow * k + kRowCapitals));
        if (!Shows(s, Px(kPageX1 - 0.14), y - 3, Px(kPageX1 - 0.035), y + 3, kGreen, 40)) break;
        ++rows;
    }
    return rows;
}

class SyncProgram : public ProgramTest {};

TEST_F(SyncProgram, SyncFetchesTheMissingMapWithProgressAndTheDownloadsPageFetchesAChosenOne) {
    // The player's content; the mirror offers the same compiled map under
    // the battle's map name and others.
    const fs::path data = Home() / ".spring";
    const auto made = MakeSpringFolder(data.string(), (Home() / "make").string());
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path mirror = Home() / "mirror/maps";
    fs::create_directories(mirror);
    for (const char* name : {"Other Map.sd7", "Comet_Catcher.sd7", "Alpha_Ridge.sd7", "Tiny Test 1.0.sd7"})
        fs::copy_file(data / "maps/Tiny Test 1.0.sd7", mirror / name);
    testsupport::WriteFile(mirror / "index.html",
                           "<html><body>\n<a href=\"Other%20Map.sd7\">Other Map</a>\n"
                           "<a href=\"Comet_Catcher.sd7\">Comet</a>\n<a href=\"Alpha_Ridge.sd7\">Alpha</a>\n"
                           "<a href=\"Tiny%20Test%201.0.sd7\">Tiny</a>\n</body></html>\n");
    // About 20 KB a second: the 560 KB archive takes half a minute, time
    // enough for a busy machine to take a screenshot while it comes.
    HttpTestServer http(Home() / "mirror", 8 * 1024, 0.4);
    ASSERT_TRUE(http.Running());

    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddBattle(7, "", "777", "bob");
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine(
        "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\tOther Map\tBattle of the test\tMini Game 1");
    testsupport::WriteFile(Home() / ".config/velloc/quenmar.json",
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": " + std::to_string(server.Port()) +
                               ", \"username\": \"alice\", \"password\": \"" + kPassword +
                               "\", \"map_mirror_url\": \"" + http.Url("/slow/maps") +
                               "\", \"content_paths\": [\"" + data.string() + "\"]}\n");
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar | connected | logged in | battles 1 | engines 1 maps 2 games 1", &title))
        << title;
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh complete: 4 maps$"));
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] server-confirmed script password received for battle 7$"));

    // Out of the battle chat's input, the Sync page by its key: it shows the
    // battle's missing map.
    Key("Escape");
    Key("6");
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return SyncLineShows(s, kYellow); }))
        << "no sync line for the battle";
    EXPECT_FALSE(SyncLineShows(shot, kBrightGreen));

    // "Sync missing": the map comes from the mirror, and the side panel's bar
    // shows it part of the way.
    ClickAt(Px(kPageX0 + 0.26), Py(PageY(0.16)));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] sync queued for battle 7$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map download Other Map: ([1-9]|[1-5][0-9])%$"));
    int barY = -1;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        barY = BarRow(s);
        return barY >= 0 && Near(s.At(Px(kPanelX1 - 0.016), barY + 2), kBarBack, 6);
    })) << "no bar part of the way: " << barY;
    KeepShot(shot, "sync-progress");

    // The content rescans and the battle is ready; the bar has gone with
    // the job, its result in words (green) in its place.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] sync complete; rescanning local content$", 120));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=3 games=1$"));
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return SyncLineShows(s, kBrightGreen) && BarRow(s) < 0 &&
               Shows(s, Px(kPanelX0 + 0.02), barY - 20, Px(kPanelX0 + 0.2), barY + 4, kGreen, 40);
    })) << "the battle did not turn ready, or its bar stayed";
    KeepShot(shot, "sync-result");
    EXPECT_TRUE(fs::exists(data / "maps/Other Map.sd7"));
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 | battles 1 | engines 1 maps 3 games 1", &title))
        << title;

    // The Downloads page lists the mirror's four maps; typing narrows them.
    Key("7");
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return MirrorRows(s) == 4; }))
        << MirrorRows(shot) << " rows";
    ClickAt(Px(kPageX0 + 1.2), Py(PageY(0.072)));  // the Search field
    Type("comet");
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return MirrorRows(s) == 1; }))
        << MirrorRows(shot) << " rows after typing";
    Key("Escape");

    // A click on the row, then "Download": the map comes.
    ClickAt(Px(kPageX0 + 0.2), Py(PageY(kListTop + kMirrorRow / 2)));
    ClickAt(Px(kPageX0 + 0.35), Py(PageY(0.072)));  // "Download"
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map download queued: Comet_Catcher\\.sd7$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=4 games=1$", 120));
    EXPECT_TRUE(fs::exists(data / "maps/Comet_Catcher.sd7"));
    EXPECT_EQ(Log().find("download manager busy"), std::string::npos);
    Stop();
}

}  // namespace
