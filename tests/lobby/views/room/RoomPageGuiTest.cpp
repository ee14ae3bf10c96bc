// The program under Xvfb against the lobby server stand-in, in a battle room
// of a real game (made by make-test-game.sh and read through the engine's
// content library): the Room page shows the room's members, the founder
// included, with their ready marks, colours, in-game marks, rank icons and
// side pictures, the local player's row and controls, and the content
// badges, checked on screenshots by pixels; clicks on its controls set
// ready, spectator, team, ally and side, checked in the MYBATTLESTATUS
// lines the server receives.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lobby/core/Protocol.h"
#include "lobby/views/RoomLayout.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/battles/BattlesGui.h"
#include "tests/lobby/views/room/RoomGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;
using roomgui::NextStatus;
using battlesgui::LockAt;
using battlesgui::MarkerRows;
using battlesgui::SelectedAt;
using battlesgui::SelectRow;

constexpr const char* kPassword = "room-pw";

// The Room page of a 1600 x 900 window: its rectangle, the left column's
// right edge, the member table's columns and rows, and the split line.
constexpr double kX1 = -0.956, kTop = 0.899;
constexpr double kR = 0.956 - 0.62 - 0.014;
constexpr double kWidth = kR - 0.022 - kX1;
// The font's cell: 15 pixels at the text's 20.
constexpr double kCell = 2.0 * 15 / kW;
// The member table's columns, as the page places them for that cell and the
// room's texts: names and sides of five characters, no skills, no bonuses.
enum Column { kStatus = 0, kIn = 1, kColor = 3, kFaction = 4, kRank = 5, kNickname = 8 };
double Col(Column c) {
    return RoomTableColumns(kX1, kWidth, kCell, RoomTableWidest{.side = 5, .skill = 1, .bonus = 1, .name = 5}).left[c];
}
double RowY(int i) { return kTop - RoomHeaderGrowth(1.0, kTextLine, std::max(0.004, kCell / 4)) - 0.162 - kTextLine * i; }
constexpr double kSplit = kRoomSplit;

const Rgb kBrightGreen{26, 255, 61}, kGreen{15, 173, 41}, kYellow{255, 242, 13}, kRed{255, 51, 31};
const Rgb kLocalRow{15, 46, 51}, kUnchecked{115, 51, 51}, kBadgeOk{5, 26, 13}, kBadgeNo{33, 7, 6};

// A click at a point in normalised units; the pointer then leaves for the
// bottom right, away from the battle chat.
void ClickAt(double x, double y) { programgui::ClickAt(Px(x), Py(y), 1500, 880); }

// Takes the lines the server has received so far.
void Drain(testsupport::LobbyServerStandIn& server) {
    while (server.NextLine(300ms)) {
    }
}

std::string BattleStatusWord(bool ready, bool spectator, int team, int ally, int side) {
    springlobby::BattleStatus status;
    status.ready = ready;
    status.spectator = spectator;
    status.team = team;
    status.allyTeam = ally;
    status.side = side;
    status.syncState = 1;
    return std::to_string(status.ToWord());
}

class RoomPageProgram : public ProgramTest {};

TEST_F(RoomPageProgram, ShowsTheRoomsMembersAndTheLocalControls) {
    const std::string home = std::getenv("HOME");
    const auto made = testsupport::RunShell(
        testsupport::ShellQuote((testsupport::SourceDir() / "tests/lobby/content/make-test-game.sh").string()) + " " +
        testsupport::ShellQuote(home + "/.spring"));
    ASSERT_EQ(made.status, 0) << made.output;

    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddBattle(7, "", "0", "bob");
    server.SetEchoBattleStatus(true);
    springlobby::ClientStatus bobStatus, daveStatus;
    bobStatus.rank = 3;
    daveStatus.inGame = true;
    for (const std::string& line : std::vector<std::string>{
             "ADDUSER bob ?? 3 SPADS", "ADDUSER dave ?? 4 x", "ADDUSER carol ?? 5 y",
          "CLIENTSTATUS bob " + std::to_string(bobStatus.ToWord()),
          "CLIENTSTATUS dave " + std::to_string(daveStatus.ToWord()),
          "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\tMissing Map\tRoom Test\tTest Wars 1.0"})
        server.AddLoginInfoLine(line);
    WriteAccountSettings(server.Port(), "alice", kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 60s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=[0-9]+ maps=[0-9]+ games=[1-9]", 120));

    // The server puts alice into the room; dave and carol join; everyone's
    // status and colour arrive, and a line of chat.
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    for (const std::string& line : std::vector<std::string>{
             "SAIDBATTLE bob welcome to the room", "JOINEDBATTLE 7 dave", "JOINEDBATTLE 7 carol",
          "CLIENTBATTLESTATUS bob " + BattleStatusWord(true, false, 0, 0, 0) + " 16711680",
          "CLIENTBATTLESTATUS dave " + BattleStatusWord(false, false, 1, 1, 1) + " 16711935",
          "CLIENTBATTLESTATUS carol " + BattleStatusWord(false, true, 0, 0, 0) + " 65535"})
        ASSERT_TRUE(server.Send(line));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));

    // Rows in the room's order: bob (the founder), alice, dave, carol. The
    // side pictures come from the game's archive after the statuses, and the
    // columns take their final places with them: the shot waits for both.
    const auto square = [](int row) { return std::make_pair(Col(kColor) + 0.018, RowY(row)); };
    const double badgeX = Col(kFaction) + 0.004;
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        const auto [x, y] = square(3);
        return Near(s.At(Px(x), Py(y)), Rgb{0, 255, 255}, 12) &&
               ShowsIn(s, badgeX, RowY(0) + 0.013, badgeX + 0.022, RowY(0) - 0.013, Rgb{255, 0, 0}, 40) &&
               ShowsIn(s, badgeX, RowY(2) + 0.013, badgeX + 0.022, RowY(2) - 0.013, Rgb{0, 255, 0}, 40);
    })) << "carol's colour square, bob's and dave's side pictures";
    // Colours as 0xRRGGBB.
    {
        const auto [x, y] = square(0);
        EXPECT_TRUE(Near(shot.At(Px(x), Py(y)), Rgb{255, 0, 0}, 12)) << "bob's colour";
        const auto [dx, dy] = square(2);
        EXPECT_TRUE(Near(shot.At(Px(dx), Py(dy)), Rgb{255, 0, 255}, 12)) << "dave's colour";
    }
    // Ready marks: bob ready, dave waiting, carol spectating.
    const double statusX = Col(kStatus);
    EXPECT_TRUE(ShowsIn(shot, statusX, RowY(0) + 0.01, statusX + 0.08, RowY(0) - 0.01, kBrightGreen, 30));
    EXPECT_TRUE(ShowsIn(shot, statusX, RowY(2) + 0.01, statusX + 0.08, RowY(2) - 0.01, kRed, 30));
    EXPECT_FALSE(ShowsIn(shot, statusX, RowY(2) + 0.01, statusX + 0.08, RowY(2) - 0.01, kBrightGreen, 30));
    EXPECT_TRUE(ShowsIn(shot, statusX, RowY(3) + 0.01, statusX + 0.08, RowY(3) - 0.01, kYellow, 30));
    // The local row: its fill, the unchecked Ready box, the name in red.
    EXPECT_TRUE(
        ShowsIn(shot, Col(kNickname) - 0.03, RowY(1) + 0.016, Col(kNickname) - 0.01, RowY(1) + 0.012, kLocalRow, 4));
    EXPECT_TRUE(ShowsIn(shot, statusX, RowY(1) + 0.016, statusX + 0.112, RowY(1) - 0.016, kUnchecked, 6));
    EXPECT_TRUE(ShowsIn(shot, Col(kNickname), RowY(1) + 0.01, Col(kNickname) + 0.06, RowY(1) - 0.01, kRed, 30));
    // dave is in game: an X in his box, none in bob's.
    const double inX = Col(kIn);
    EXPECT_TRUE(ShowsIn(shot, inX + 0.002, RowY(2) + 0.01, inX + 0.02, RowY(2) - 0.008, kBrightGreen, 40));
    EXPECT_FALSE(ShowsIn(shot, inX + 0.002, RowY(0) + 0.01, inX + 0.02, RowY(0) - 0.008, kBrightGreen, 40));
    // Side pictures out of the game's archive: Alpha's red disc for bob
    // (side 0), Beta's green disc for dave (side 1); the side names asked for.
    EXPECT_TRUE(ShowsIn(shot, badgeX, RowY(0) + 0.013, badgeX + 0.022, RowY(0) - 0.013, Rgb{255, 0, 0}, 40));
    EXPECT_TRUE(ShowsIn(shot, badgeX, RowY(2) + 0.013, badgeX + 0.022, RowY(2) - 0.013, Rgb{0, 255, 0}, 40));
    const std::string log = Log();
    EXPECT_NE(log.find("faction icon 'Alpha' source=unitsync:"), std::string::npos);
    EXPECT_NE(log.find("faction icon 'Beta' source=unitsync:"), std::string::npos);
    // bob's rank picture: something bright in his rank cell, where a
    // member without a picture would only have dark fill.
    const double rankX = Col(kRank);
    EXPECT_TRUE(AnyIn(shot, rankX, RowY(0) + 0.014, rankX + 0.026, RowY(0) - 0.012,
                    [](Rgb c) { return std::max({c.r, c.g, c.b}) > 90; }));
    // Header badges: the engine is installed, the map is not.
    EXPECT_TRUE(ShowsIn(shot, kX1 + 0.3, kTop - 0.066, kR, kTop - 0.084, kBadgeOk, 4));
    EXPECT_TRUE(ShowsIn(shot, kX1 + 0.3, kTop - 0.066, kR, kTop - 0.084, kBadgeNo, 4));
    // The controls row's Ready box, and the battle chat's title.
    const RoomControlsPlaces controls = PlaceRoomControls(kX1, kR, kCell, "Alpha");
    EXPECT_EQ(controls.rows, 1);
    EXPECT_TRUE(ShowsIn(shot, controls.ready.x0, kSplit + 0.056, controls.ready.x1, kSplit + 0.02, kUnchecked, 6));
    EXPECT_TRUE(ShowsIn(shot, kX1, kSplit + 0.008, kX1 + 0.12, kSplit - 0.008, kGreen, 30));

    KeepShot(shot, "room-page");

    // The battle chat's first line, bob's, selected by a drag across it
    // and copied with Ctrl+C.
    const double chatY = RoomChatLineY(0);
    testsupport::GuiTest("xdo mousemove " + std::to_string(Px(kX1 + 0.008)) + " " + std::to_string(Py(chatY)));
    testsupport::GuiTest("xdo mousedown 1");
    std::this_thread::sleep_for(1500ms);
    testsupport::GuiTest("xdo mousemove " + std::to_string(Px(kR - 0.03)) + " " + std::to_string(Py(chatY)));
    std::this_thread::sleep_for(1500ms);
    testsupport::GuiTest("xdo mouseup 1");
    std::string copied;
    for (int i = 0; i < 60 && copied.find("bob: welcome to the room") == std::string::npos; ++i) {
        testsupport::GuiTest("key ctrl+c");
        std::this_thread::sleep_for(500ms);
        copied = testsupport::RunShell("xclip -o -selection clipboard").output;
    }
    EXPECT_NE(copied.find("] bob: welcome to the room"), std::string::npos) << copied;
    EXPECT_EQ(copied.front(), '[') << copied;

    // ---- the controls ----
    Drain(server);
    const double rowTop = kSplit + 0.058, rowMid = kSplit + 0.038;
    // The lists' rows: as high as their text where that is more than 0.03
    // (team, ally) and 0.04 (side).
    const double step = std::max(0.03, UiTextCapHeight(13) + 0.008);
    const double sideStep = std::max(0.04, UiTextCapHeight(13) + 0.01);
    const double selectorWidth = controls.selector.x1 - controls.selector.x0;
    // The local row's Ready box: ready, and the box turns green.
    ClickAt(statusX + 0.05, RowY(1));
    std::optional<springlobby::BattleStatus> sent = NextStatus(server);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->ready);
    EXPECT_FALSE(sent->spectator);
    const Rgb kChecked{26, 140, 64};
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, statusX, RowY(1) + 0.016, statusX + 0.112, RowY(1) - 0.016, kChecked, 6);
    }));
    // "Spec" in the selector: a spectator, shown as "spec" in the own row.
    ClickAt(controls.selector.x0 + 0.75 * selectorWidth, rowMid);
    ASSERT_TRUE(sent = NextStatus(server));
    EXPECT_TRUE(sent->spectator);
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, statusX, RowY(1) + 0.01, statusX + 0.08, RowY(1) - 0.01, kYellow, 30) &&
               !ShowsIn(s, statusX, RowY(1) + 0.016, statusX + 0.112, RowY(1) - 0.016, kChecked, 6);
    }));
    // "Player" again.
    ClickAt(controls.selector.x0 + 0.25 * selectorWidth, rowMid);
    ASSERT_TRUE(sent = NextStatus(server));
    EXPECT_FALSE(sent->spectator);
    // The team list opens under the Team button; its fifth row asks for team 5.
    ClickAt(controls.team.x0 + 0.02, rowMid);
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, controls.team.x0 + 0.01, rowTop - step * 4, controls.team.x0 + 0.05, rowTop - step * 5,
                       kBrightGreen, 40);
    })) << "team list";
    ClickAt(controls.team.x0 + 0.02, rowTop + 0.002 - step * 4.5);
    ASSERT_TRUE(sent = NextStatus(server));
    EXPECT_EQ(sent->team, 4);
    // The ally list under the Ally button; its sixth row asks for ally 6.
    // (The server's echo has confirmed the team, so the button is back.)
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local battle status: team=5 ", 60));
    ClickAt(controls.ally.x0 + 0.02, rowMid);
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, controls.ally.x0 + 0.01, rowTop - step * 4, controls.ally.x0 + 0.05, rowTop - step * 5,
                       kBrightGreen, 40);
    })) << "ally list";
    ClickAt(controls.ally.x0 + 0.02, rowTop + 0.002 - step * 5.5);
    ASSERT_TRUE(sent = NextStatus(server));
    EXPECT_EQ(sent->allyTeam, 5);
    EXPECT_EQ(sent->team, 4);
    // The side list names the game's sides; its third row is Gamma.
    ClickAt(controls.side.x0 + 0.075, rowMid);
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, controls.side.x0 + 0.055, rowTop - sideStep * 2, controls.side.x0 + 0.145,
                       rowTop - sideStep * 3, kBrightGreen, 40);
    })) << "side list";
    ClickAt(controls.side.x0 + 0.075, rowTop + 0.002 - sideStep * 2.5);
    ASSERT_TRUE(sent = NextStatus(server));
    EXPECT_EQ(sent->side, 2);
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local side/faction set to Gamma$", 60));

    Stop();
}

TEST_F(RoomPageProgram, ShowsNoRoomAfterItsBattleClosedOrAJoinWasRefused) {
    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    // dave's battle asks for a password the list does not show; erin's
    // shows that it needs one.
    server.AddBattle(9, "secret", "0", "dave");
    server.AddBattle(7, "", "0", "bob");
    server.AddBattle(10, "secret", "0", "erin");
    for (const std::string& line : std::vector<std::string>{
             "ADDUSER bob ?? 3 SPADS", "ADDUSER dave ?? 4 x", "ADDUSER erin ?? 5 x",
             "BATTLEOPENED 9 0 0 dave 127.0.0.1 8453 8 0 0 0 spring\t106.0\tMissing Map\tNine\tTest Wars 1.0",
             "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\tMissing Map\tRoom Test\tTest Wars 1.0",
             "BATTLEOPENED 10 0 0 erin 127.0.0.1 8454 8 1 0 0 spring\t106.0\tMissing Map\tTen\tTest Wars 1.0"})
        server.AddLoginInfoLine(line);
    WriteAccountSettings(server.Port(), "alice", kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(server.Send("SAIDBATTLE bob welcome to the room"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    // The room: its battle chat under the split.
    Screenshot shot;
    const auto chatTitle = [](const Screenshot& s) {
        return ShowsIn(s, kX1, kSplit + 0.008, kX1 + 0.12, kSplit - 0.008, kGreen, 30);
    };
    ASSERT_TRUE(ShotUntil(shot, chatTitle)) << "the room";

    // bob leaves; the server closes his battle: no room, why, and where to go.
    ASSERT_TRUE(server.CloseBattle(7));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] battle 7 hosted by bob was closed; left its room$"));
    const auto noRoom = [&](const Screenshot& s) {
        return !chatTitle(s) && ShowsIn(s, kX1, kTop, kX1 + 0.3, kTop - 0.05, kGreen, 30) &&
               ShowsIn(s, kX1, kTop - 0.055, kX1 + 0.5, kTop - 0.1, kYellow, 30);
    };
    EXPECT_TRUE(ShotUntil(shot, noRoom)) << "no room after the close";
    KeepShot(shot, "room-after-close");
    // A line typed there goes nowhere; the next join asks for nothing to be left.
    Type("anyone here?");
    Key("Return");
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] room chat blocked: not joined to a battle room yet$"));

    // dave's battle, the list's first: joining it is refused by the server.
    Key("Escape");
    Key("4");
    Key("j");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] join battle failed: Incorrect password$"));
    const std::vector<std::string> lines = server.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("JOINBATTLE 9 * ", 0) == 0; }));
    for (const std::string& line : lines) {
        EXPECT_NE(line, "LEAVEBATTLE");
        EXPECT_NE(line.rfind("SAYBATTLE", 0), 0u) << line;
    }
    // Still the Battles page: its rows, dave's and erin's, erin's with a lock.
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return MarkerRows(s).size() == 2; }))
        << MarkerRows(shot).size();
    const std::vector<int> rows = MarkerRows(shot);
    EXPECT_TRUE(SelectedAt(shot, rows[0]));
    EXPECT_FALSE(LockAt(shot, rows[0]));
    EXPECT_TRUE(LockAt(shot, rows[1]));
    KeepShot(shot, "battles-after-refused-join");
    Key("5");
    EXPECT_TRUE(ShotUntil(shot, noRoom)) << "no room after the refusal";
    KeepShot(shot, "room-after-refused-join");

    // erin's battle: refused at once, nothing sent.
    Key("4");
    ASSERT_TRUE(SelectRow(rows[1]));
    Key("j");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] join battle 10 blocked: this battle needs a password; Quenmar does not "
                           "send battle passwords$"));
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return MarkerRows(s).size() == 2; }));
    KeepShot(shot, "battles-passworded-selected");
    for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("JOINBATTLE 10", 0), 0u) << line;
    Stop();
}

}  // namespace
