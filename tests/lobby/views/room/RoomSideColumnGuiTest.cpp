// The Room page's side column in the program under Xvfb against the lobby
// server stand-in, over a Spring folder of real content (the Debian engine,
// a map compiled by mapcompile, a game archive): in a battle whose map is
// not here the column shows the placeholder, the engine and game as present
// and the map as missing, the missing map with its Download and Find
// buttons, and the battle's options from its script tags; a vote shows the
// vote buttons and a click on one sends the vote; the column's Player/Spec
// and Leave work; in a battle of content that is all here nothing is
// missing. Checked on screenshots by pixels and in the lines the server
// receives.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/room/RoomGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;
using roomgui::NextStatus;

constexpr const char* kPassword = "side-pw";

// The Room page of a 1600 x 900 window runs from -0.956 to 0.956 across and
// from 0.899 down to above the frame-rate box; its side column takes the
// right 0.62.
constexpr double kTop = 0.899, kBottom = kPageBottom, kX2 = roomgui::kSideX2;
constexpr double kS = roomgui::kSideWidth, kL = roomgui::kSideX1;
// The preview box: from 0.006 below the top down half the page's height.
constexpr double kBoxTop = kTop - 0.006, kBoxBottom = kBoxTop - 0.5 * (kTop - kBottom);
// Rows of text are a line (20 pixels of the 900) apart where the usual
// distance is less; a cell of the font is 15 of the 1600 pixels.
constexpr double kLine = kTextLine, kCell = 15 * 2.0 / 1600;
// The content rows, and where their values start (past "Engine").
constexpr double kEngineY = kBoxBottom - 0.036, kModY = kEngineY - kLine, kMapY = kEngineY - 2 * kLine;
constexpr double kValueX = kL + 7 * kCell;
// With one missing entry and no download: its line, its buttons on a row of
// their own under it (beside it they would not fit), and the option rows,
// their values past "Metal Extraction".
constexpr double kMissingY = kMapY - 2 * kLine, kFetchY = kMissingY - 0.048;
constexpr double kOptionY = kFetchY - 0.048 - 0.012 - 0.03;
double OptionY(int row) { return kOptionY - kLine * row; }
constexpr double kOptionValueX = kL + 17 * kCell;
// Along the bottom Re-sync, Leave (moved right of Re-sync's label) and
// Start; Player/Spec on the row above, where the three would reach it; the
// vote buttons above that.
// The lowest row starts 0.038 above the page's bottom.
constexpr double kButtonY = kBottom + 0.06, kSelectorY = kButtonY + 0.056;
using roomgui::kVoteY;
constexpr double kLeaveX = kL + 0.2;
// The missing map's Download map and Find.
constexpr double kDownloadMapX = kL + 0.12, kFindX = kL + 0.4;

const Rgb kBrightGreen{26, 255, 61}, kGreen{15, 173, 41}, kRed{255, 51, 31};

// Text of a colour on the line at y, from x over the given width.
bool TextAt(const Screenshot& s, double x, double y, double width, Rgb colour) {
    return ShowsIn(s, x, y + 0.012, x + width, y - 0.012, colour, 40);
}
using roomgui::ButtonAt;

class RoomSideColumnProgram : public ProgramTest {};

TEST_F(RoomSideColumnProgram, ShowsTheBattlesContentOptionsAndVotes) {
    const std::string home = std::getenv("HOME");
    const std::string work = std::string(std::getenv("TMPDIR")) + "/content-work";
    const testsupport::CommandResult made = testsupport::RunShell(
        testsupport::ShellQuote((testsupport::SourceDir() / "tests/lobby/window/scan/make-spring-folder.sh").string()) +
        " " + testsupport::ShellQuote(home + "/.spring") + " " + testsupport::ShellQuote(work));
    ASSERT_EQ(made.status, 0) << made.output;

    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddBattle(7, "", "0", "bob");
    server.AddBattle(8, "", "0", "carol");
    server.SetEchoBattleStatus(true);
    for (const std::string& line : std::vector<std::string>{
             "ADDUSER bob ?? 3 SPADS", "ADDUSER carol ?? 4 SPADS",
             "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\tAbsent Map\tMissing Map\tMini Game 1",
             "BATTLEOPENED 8 0 0 carol 127.0.0.1 8453 8 0 0 0 spring\t106.0\tTiny Test 1.0\tAll Here\tMini Game 1"})
        server.AddLoginInfoLine(line);
    WriteAccountSettings(server.Port(), "alice", kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1", 120));

    // Into battle 7, whose map is not here; the host sets two options.
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    ASSERT_TRUE(server.Send("SETSCRIPTTAGS game/mapoptions/size=12x12\tgame/modoptions/maxunits=500"));

    Screenshot shot;
    // Options and the missing item's row in one frame: the option rows sit
    // lower until the battle's missing content is known.
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return TextAt(s, kOptionValueX, OptionY(4), 0.05, kBrightGreen) && TextAt(s, kL + 0.006, kMissingY, 0.1, kRed);
    })) << "the Max Units option and the missing map";
    // The placeholder says the map is missing, in red, and names it.
    EXPECT_TRUE(TextAt(shot, kL + 0.025, kBoxTop - 0.06, 0.15, kRed));
    EXPECT_TRUE(TextAt(shot, kL + 0.025, kBoxTop - 0.095, 0.1, kRed));
    EXPECT_FALSE(TextAt(shot, kL + 0.025, kBoxTop - 0.095, 0.1, kBrightGreen));
    // Engine and game are here, the map is not.
    EXPECT_TRUE(TextAt(shot, kValueX, kEngineY, 0.06, kBrightGreen));
    EXPECT_TRUE(TextAt(shot, kValueX, kModY, 0.06, kBrightGreen));
    EXPECT_TRUE(TextAt(shot, kValueX, kMapY, 0.06, kRed));
    EXPECT_FALSE(TextAt(shot, kValueX, kMapY, 0.06, kBrightGreen));
    // The missing map's line, with Download map and Find beside it.
    EXPECT_TRUE(TextAt(shot, kL + 0.006, kMissingY, 0.1, kRed));
    EXPECT_TRUE(ButtonAt(shot, kDownloadMapX, kFetchY));
    EXPECT_TRUE(ButtonAt(shot, kFindX, kFetchY));
    // Max Units is set; Start Energy is not, and nothing is made up for it
    // (a dash in the dimmer green).
    EXPECT_FALSE(TextAt(shot, kOptionValueX, OptionY(5), 0.1, kBrightGreen));
    // No vote runs: no vote buttons.
    EXPECT_FALSE(ButtonAt(shot, kL + 0.24 * kS, kVoteY));
    KeepShot(shot, "room-side-column");

    // The host opens a vote: Vote Yes and Vote No; Vote Yes sends the vote
    // and the buttons go.
    ASSERT_TRUE(server.Send("SAIDBATTLE bob Vote in progress: \"set map Other\" - say !vote y or !vote n"));
    ASSERT_TRUE(ShotUntil(shot, roomgui::VoteButtonsShown)) << "vote buttons";
    ClickAt(Px(kL + 0.24 * kS), Py(kVoteY));
    ASSERT_TRUE(server.ExpectLine("SAYBATTLE !vote y", 60s));
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return !ButtonAt(s, kL + 0.24 * kS, kVoteY); }));

    // The column's Player/Spec selector: Spec makes the player a spectator.
    ClickAt(Px(kX2 - 0.055), Py(kSelectorY));
    std::optional<springlobby::BattleStatus> sent = NextStatus(server);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->spectator);

    // Leave, then into battle 8, whose content is all here: the map shows
    // as present and nothing is missing.
    ClickAt(Px(kLeaveX), Py(kButtonY));
    ASSERT_TRUE(server.ExpectLine("LEAVEBATTLE", 60s));
    ASSERT_TRUE(server.JoinClientToBattle(8, "e5f6a7b8"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 8$"));
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return TextAt(s, kValueX, kMapY, 0.06, kBrightGreen); }))
        << "the map as present";
    EXPECT_FALSE(TextAt(shot, kValueX, kMapY, 0.06, kRed));
    EXPECT_FALSE(ButtonAt(shot, kDownloadMapX, kFetchY));
    EXPECT_FALSE(TextAt(shot, kL + 0.006, kMissingY, 0.1, kRed));
    // Once the preview has read the map's SMF file, the first option row
    // shows the map's own size (no tag sets it); the wind, which nothing
    // tells, shows no value.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map viewer: loaded 'Tiny Test 1.0", 180));
    const double sizeY = kMapY - kLine - 0.03;
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return TextAt(s, kOptionValueX, sizeY, 0.06, kBrightGreen); }))
        << "no map size";
    EXPECT_FALSE(TextAt(shot, kOptionValueX, sizeY - kLine, 0.1, kBrightGreen));
    KeepShot(shot, "room-side-column-all-here");

    Stop();
}

// A map archive cut short (a download that stopped half way) is no map: the
// scan names it broken with the reason, the room shows the battle's map as
// missing with that reason in the preview's place, and the status sent to
// the server is unsynced.
TEST_F(RoomSideColumnProgram, ACutShortMapIsBrokenAndTheBattleNotReady) {
    const std::string home = std::getenv("HOME");
    const std::string work = std::string(std::getenv("TMPDIR")) + "/content-work";
    const std::string maps = home + "/.spring/maps";
    ASSERT_EQ(MakeSpringFolder(home + "/.spring", work).status, 0);
    const testsupport::CommandResult cut = testsupport::RunShell(
        "cd " + testsupport::ShellQuote(maps) +
        " && head -c 100000 'Tiny Test 1.0.sd7' > cut.part && mv cut.part 'Tiny Test 1.0.sd7'");
    ASSERT_EQ(cut.status, 0) << cut.output;

    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddBattle(8, "", "0", "carol");
    server.SetEchoBattleStatus(true);
    for (const std::string& line : std::vector<std::string>{
             "ADDUSER carol ?? 4 SPADS",
             "BATTLEOPENED 8 0 0 carol 127.0.0.1 8453 8 0 0 0 spring\t106.0\tTiny Test 1.0\tCut Map\tMini Game 1"})
        server.AddLoginInfoLine(line);
    WriteAccountSettings(server.Port(), "alice", kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=1 games=1", 120)) << Log();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: map archive .*/maps/Tiny Test 1\\.0\\.sd7 is broken: cut short "
                           "\\(its 7-Zip header lies past the end of the file\\)"))
        << Log();

    ASSERT_TRUE(server.JoinClientToBattle(8, "e5f6a7b8"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 8$"));
    const std::optional<springlobby::BattleStatus> status = NextStatus(server);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->syncState, springlobby::kUnsynced);
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map viewer: no local archive for 'Tiny Test 1\\.0' \\(Tiny Test 1\\.0\\.sd7 "
                           "is broken: cut short \\(its 7-Zip header lies past the end of the file\\)\\)"))
        << Log();

    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return TextAt(s, kValueX, kMapY, 0.06, kRed) && TextAt(s, kL + 0.006, kMissingY, 0.1, kRed);
    })) << "the map as missing";
    // The preview's place gives the reason, wrapped onto the lines under its
    // first, and names the map in red; the map is not shown as present
    // anywhere in the column.
    EXPECT_TRUE(TextAt(shot, kL + 0.025, kBoxTop - 0.06, 0.3, kRed));
    EXPECT_TRUE(ShowsIn(shot, kL + 0.02, kBoxTop - 0.085, kL + 0.3, kBoxTop - 0.3, kRed, 40));
    EXPECT_FALSE(TextAt(shot, kValueX, kMapY, 0.06, kBrightGreen));
    EXPECT_TRUE(TextAt(shot, kValueX, kEngineY, 0.06, kBrightGreen));
    EXPECT_TRUE(ButtonAt(shot, kDownloadMapX, kFetchY));
    KeepShot(shot, "room-cut-short-map");

    // The Sync page, for the screenshot: the room battle's state and why.
    ClickTab(5);
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return !TextAt(s, kValueX, kMapY, 0.06, kRed); }));
    KeepShot(shot, "sync-cut-short-map");
    Stop();
}

}  // namespace
