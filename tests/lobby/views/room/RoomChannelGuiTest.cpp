// The battle room of the program under Xvfb against the lobby server
// stand-in, which names a battle's chat channel as the real server does:
// after the founder's account, not after the battle. In bob's battle 13
// (bob's account is 4, so its channel is "__battle__4") the room shows the
// battle chat, a vote's buttons, and the engine starts on the founder's
// "Launching game..."; after a server restart the room comes back into the
// battle of the same founder under its new number, not into the battle that
// now has the old one; a join waiting for its host says so, and Leave takes
// it back; a kick says who; a battle its host locked is refused before
// anything is sent and marked apart from one that needs a password; the
// side panel shows one battle at a time, its buttons naming it; while
// disconnected, the Battles list and the side panel say they are the last
// connection's.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramEngine.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/battles/BattlesGui.h"
#include "tests/lobby/views/room/RoomGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "pw-room-channel";
const Rgb kYellow{255, 242, 13}, kBrightGreen{26, 255, 61};

fs::path Home() { return fs::path(std::getenv("HOME")); }

// The battle chat's line (0: the first) shows text of the colour right of
// its "[hh:mm:ss] sender: " prefix.
bool RoomChatLineShows(const Screenshot& s, int line, Rgb colour) {
    constexpr double kTextX = -0.956 + 0.008, kRight = 0.956 - 0.62 - 0.014 - 0.03;
    const double body = kTextX + 2.0 * 12 / kW * (11 + 6);
    const double y = RoomChatLineY(line);
    return ShowsIn(s, body, y + 0.01, kRight, y - 0.01, colour, 40);
}

// The whole screen read for the phrases (the window of any size sits in it).
bool Says(const std::string& name, const std::vector<std::string>& phrases, std::string* read) {
    return ScreenSays(name, 0, 0, kW, kH, phrases, read);
}
// The side panel of the 1600 x 900 window (0.546 .. 0.976 across) read for
// the phrases.
bool PanelSays(const std::string& name, const std::vector<std::string>& phrases, std::string* read) {
    return ScreenSays(name, Px(0.546), 0, Px(0.976) - Px(0.546), kH, phrases, read);
}

class RoomChannelProgram : public ProgramTest {
protected:
    // alice's account and bob's (4) and carol's (5) on the stand-in.
    void AddUsers() {
        server_.AddAccount("alice", springlobby::PasswordDigest(kPassword));
        server_.AddLoginInfoLine("ADDUSER bob ?? 4 SPADS");
        server_.AddLoginInfoLine("ADDUSER carol ?? 5 SPADS");
        server_.SetEchoBattleStatus(true);
    }
    // A battle of the founder on the stand-in, in the login's list.
    void OpenBattle(int id, const std::string& founder, const std::string& title, const std::string& map = "Tiny Test 1.0",
                    const std::string& password = "") {
        server_.AddBattle(id, password, std::to_string(id * 101), founder);
        server_.AddLoginInfoLine("BATTLEOPENED " + std::to_string(id) + " 0 0 " + founder + " 127.0.0.1 8452 8 " +
                                 (password.empty() ? "0" : "1") + " 0 0 spring\t106.0\t" + map + "\t" + title +
                                 "\tMini Game 1");
    }
    // Logged in with the battles listed.
    void StartLoggedIn(const std::map<std::string, std::string>& env = {}) {
        WriteAccountSettings(server_.Port(), "alice", kPassword);
        Start(env);
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    }

    testsupport::LobbyServerStandIn server_;
};

TEST_F(RoomChannelProgram, TheFoundersChannelCarriesTheRoomsChatAVoteAndTheLaunch) {
    // The battle's content is here; the engine is one that sleeps.
    const fs::path data = Home() / ".spring";
    const auto made = MakeContentWithSleepingEngine(data, Home() / "make");
    ASSERT_EQ(made.status, 0) << made.output;
    AddUsers();
    OpenBattle(13, "bob", "Thirteen");
    const std::string channel = server_.BattleChannel(13);
    ASSERT_EQ(channel, "__battle__4");
    StartLoggedIn({{"FAKE_ENGINE_SLEEP", "600"}, {"SPRING_LOBBY_WORKDIR", (Home() / "work").string()}});
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$", 120));

    // The Battles page's only battle, joined with its key.
    Key("Escape");
    Key("4");
    Key("j");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 13$"));
    // The room has settled once the program has sent its status.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] > MYBATTLESTATUS "));

    // bob's line, a line in a channel named after the battle's number (some
    // other founder's), and the player's own.
    ASSERT_TRUE(server_.Send("SAID " + channel + " bob Welcome to battle thirteen"));
    ASSERT_TRUE(server_.Send("SAID __battle__13 mallory this is not battle thirteen's chat"));
    Type("hello bob");
    Key("Return");
    ASSERT_TRUE(server_.ExpectLine("SAYBATTLE hello bob", 90s));
    ASSERT_TRUE(WaitForLog("< SAID " + channel + " alice hello bob$"));
    Screenshot shot;
    // The founder's line in yellow, the player's own under it in bright
    // green, and nothing more.
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) {
        return RoomChatLineShows(s, 0, kYellow) && RoomChatLineShows(s, 1, kBrightGreen);
    })) << "bob's line and the player's";
    EXPECT_FALSE(RoomChatLineShows(shot, 2, kBrightGreen));
    std::string read;
    EXPECT_TRUE(Says("room-13-chat", {"welcome to battle thirteen", "hello bob"}, &read)) << read;
    EXPECT_EQ(read.find("not battle thirteen"), std::string::npos) << read;

    // bob calls a vote: its buttons.
    ASSERT_TRUE(server_.Send("SAID " + channel + " bob Vote in progress: \"set map Tiny Test 1.0\" [!vote y, !vote n]"));
    ASSERT_TRUE(ShotUntil(shot, roomgui::VoteButtonsShown)) << "vote buttons";
    KeepShot(shot, "room-13-chat-and-vote");

    // The player asks for the start; the engine starts on bob's word.
    Type("!start");
    Key("Return");
    ASSERT_TRUE(server_.ExpectLine("SAYBATTLE !start", 90s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] start command sent; waiting for SPADS start confirmation before launching$"));
    ASSERT_TRUE(server_.Send("SAID " + channel + " bob Launching game..."));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] SPADS start confirmed: Launching game\\.\\.\\.$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] launched .*/engine/106\\.0/spring to 127\\.0\\.0\\.1:8452 "));
    EXPECT_TRUE(server_.ExpectLine("MYSTATUS 1", 60s));
    // The engine among the program's children, ended by the test.
    const pid_t engine = EngineChildOf(pid_, data);
    ASSERT_GT(engine, 0);
    kill(engine, SIGTERM);
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] engine process [0-9]+ exited signal 15(;|$)"));
    Stop();
}

TEST_F(RoomChannelProgram, AfterAServerRestartTheRoomIsTheSameBattleUnderItsNewNumber) {
    AddUsers();
    OpenBattle(7, "bob", "Sevens Room");
    StartLoggedIn();
    ASSERT_TRUE(server_.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));

    // The server restarts and numbers its battles anew: carol's battle now
    // has bob's old number, bob's battle is battle 1.
    ASSERT_TRUE(server_.SetDown(true));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] room state is stale; will rejoin room 7 after relogin$"));
    server_.ForgetBattles();
    OpenBattle(7, "carol", "Carols Other Room");
    OpenBattle(1, "bob", "Sevens Room");
    ASSERT_TRUE(server_.SetDown(false));
    EXPECT_TRUE(server_.ExpectLine("JOINBATTLE 1 * a1b2c3d4", 120s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] battle 7 of bob is battle 1 now: rejoining it$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 1$"));
    std::string title;
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 1 | ", &title)) << title;
    for (const std::string& line : server_.Lines()) EXPECT_NE(line.rfind("JOINBATTLE 7 ", 0), 0u) << line;
    // bob's channel is the room's still.
    ASSERT_TRUE(server_.Send("SAID " + server_.BattleChannel(1) + " bob welcome back"));
    std::string read;
    EXPECT_TRUE(Says("room-after-restart", {"sevens room", "welcome back"}, &read)) << read;
    EXPECT_EQ(read.find("carols"), std::string::npos) << read;
    Screenshot shot;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "room-after-server-restart");
    Stop();
}

// In a window of 1024 x 640, read on the screen.
TEST_F(RoomChannelProgram, AJoinWaitingForItsHostAndAKickSayWhoInASmallWindow) {
    AddUsers();
    OpenBattle(8, "carol", "Carols Room", "Absent Map");
    server_.SetJoinApproval(8, true);
    server_.AddBattle(7, "", "707", "bob");
    WriteWindowSize(1024, 640);
    StartLoggedIn();

    // carol's battle, the list's only one, joined with its key; she decides.
    Key("Escape");
    Key("4");
    Key("j");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] > JOINBATTLE 8 \\* \\*+$"));
    Key("5");
    std::string read;
    ASSERT_TRUE(Says("room-waiting", {"joining battle 8", "waiting for carol to let you in", "leave"}, &read)) << read;
    Screenshot shot;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "room-waiting-for-host-1024");
    // Leave takes the join back: there is nothing to leave on the server.
    int x = 0, y = 0;
    ASSERT_TRUE(FindScreenWord("room-leave", 0, 0, kW, kH, "Leave", x, y));
    ClickAt(x, y);
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] join of battle 8 taken back$"));
    // carol says yes afterwards: the program leaves at once.
    ASSERT_TRUE(server_.AnswerJoinRequest(true));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] > LEAVEBATTLE$"));
    std::vector<std::string> lines = server_.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LEAVEBATTLE"), 1);

    // In bob's battle, bob kicks the player.
    ASSERT_TRUE(server_.Send("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\tAbsent Map\tBobs Room\tMini Game 1"));
    ASSERT_TRUE(server_.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    ASSERT_TRUE(server_.KickClient());
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] removed from the battle by bob$"));
    EXPECT_TRUE(Says("room-kicked", {"not in a battle room", "removed from the battle by bob"}, &read)) << read;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "room-kicked-1024");
    lines = server_.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "JOINBATTLE 7 * a1b2c3d4"), 0);
    Stop();
}

TEST_F(RoomChannelProgram, ALockedBattleIsRefusedAndTheListSaysWhenItIsTheLastConnections) {
    using battlesgui::LockAt;
    using battlesgui::MarkerRows;
    AddUsers();
    server_.AddLoginInfoLine("ADDUSER dave ?? 6 x");
    // Listed by host: bob's, carol's (locked by carol), dave's (a password).
    OpenBattle(7, "bob", "Bobs Room", "Absent Map");
    OpenBattle(8, "carol", "Carols Room", "Absent Map");
    OpenBattle(9, "dave", "Daves Room", "Absent Map", "secret");
    server_.AddLoginInfoLine("UPDATEBATTLEINFO 8 0 1 0 Absent Map");
    StartLoggedIn();
    ASSERT_TRUE(server_.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    // The Battles page by its key; again where the Room page took the
    // message field's focus after the keys (a loaded machine shows the room
    // a frame late, and the key then goes into the field).
    Screenshot shot;
    bool listed = false;
    for (int attempt = 0; attempt < 5 && !listed; ++attempt) {
        Key("Escape");
        Key("4");
        listed = testsupport::ShotWithin(shot, [](const Screenshot& s) { return MarkerRows(s).size() == 3; }, 30);
    }
    ASSERT_TRUE(listed);
    std::vector<int> rows = MarkerRows(shot);
    // carol's lock is red, dave's yellow, bob's battle has none.
    EXPECT_FALSE(LockAt(shot, rows[0]) || LockAt(shot, rows[0], battlesgui::kLockRed));
    EXPECT_TRUE(LockAt(shot, rows[1], battlesgui::kLockRed));
    EXPECT_FALSE(LockAt(shot, rows[1]));
    EXPECT_TRUE(LockAt(shot, rows[2]));
    EXPECT_FALSE(LockAt(shot, rows[2], battlesgui::kLockRed));
    KeepShot(shot, "battles-locked-and-passworded");

    // carol's battle selected while in bob's room: the side panel is all of
    // carol's battle, its lock and its own users, its buttons naming it,
    // none of the room's.
    ASSERT_TRUE(battlesgui::SelectRow(rows[1]));
    std::string read;
    EXPECT_TRUE(PanelSays("panel-other-battle", {"carols room", "locked by its host", "join 8", "sync 8", "carol"},
                          &read))
        << read;
    for (const char* room : {"alice", "leave", "ready", "spectate", "launch"})
        EXPECT_EQ(read.find(room), std::string::npos) << room << " in: " << read;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "panel-another-battle-than-the-room");
    // carol's battle: refused before anything is sent; still in bob's room.
    Key("j");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] join battle 8 blocked: the battle is locked by its host$"));
    for (const std::string& line : server_.Lines()) {
        EXPECT_NE(line, "LEAVEBATTLE");
        EXPECT_NE(line.rfind("JOINBATTLE 8", 0), 0u) << line;
    }
    std::string title;
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 | ", &title)) << title;

    // The server goes away: the list is the last connection's, and says so;
    // so does the side panel.
    ASSERT_TRUE(server_.SetDown(true));
    EXPECT_TRUE(Says("battles-stale", {"not connected", "last connection"}, &read)) << read;
    EXPECT_TRUE(PanelSays("panel-stale", {"offline", "as last seen"}, &read)) << read;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "battles-last-connection");
    Stop();
}

}  // namespace
