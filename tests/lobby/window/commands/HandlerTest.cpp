// The server-command handling called directly: hostile lines, the ring's
// throttle, and a login burst handled as one batch against line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "tests/lobby/window/commands/LiveLobby.h"
#include "tests/support/LoginBurst.h"

namespace {

using lobbytest::FirstDifference;
using lobbytest::StatePicture;

// A logged-in window in the room of battle 7 (founder bob, members alice,
// bob and carol) with a start box, a channel and a chat line.
void Prepare(SpringLobbyWindow& w) {
    w.settings.username = "alice";
    for (const char* line :
         {"ACCEPTED alice", "ADDUSER bob ?? 1 x", "ADDUSER carol ?? 2 y", "CLIENTSTATUS bob 8",
          "BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tTitle\tGame",
          "BATTLEOPENED 8 0 0 dave 1.2.3.5 8452 8 0 0 1 recoil\t2025.01.6\tMap\tOther\tGame", "JOINBATTLE 7 0",
          "JOINEDBATTLE 7 carol", "CLIENTBATTLESTATUS carol 1024 77", "CLIENTBATTLESTATUS alice 1028",
          "ADDSTARTRECT 0 0 0 100 100", "JOIN main", "JOINED main bob", "SAID main bob hello"})
        w.HandleServerCommand(line);
}

TEST(ServerCommandHandling, HostileLinesChangeNothingTheyShouldNot) {
    const std::string huge(1 << 20, 'x');
    const std::string hugeNumber = "9" + std::string(4096, '9');
    // Each line must leave the state exactly as it was.
    const std::vector<std::string> inert = {
        "", "   ", "\t", "accepted alice", "ADDUSER", "REMOVEUSER", "CLIENTSTATUS bob", "JOIN", "CHANNEL",
        "CLIENTS main", "JOINED main", "LEFT main", "SAID main bob", "SAIDEX", "SAIDPRIVATE", "RING",
        "UPDATEBATTLEINFO 7 1 0 hash", "UPDATEBATTLEINFO 4294967303 1 1 h map", "UPDATEBATTLEINFO x 1 1 h map",
        "REMOVEOPENBATTLE 4294967303", "BATTLECLOSED -", "BATTLECLOSED " + hugeNumber, "BATTLECLOSED +-7",
        "JOINEDBATTLE 7", "JOINEDBATTLE x", "LEFTBATTLE 7", "LEFTBATTLE x alice", "LEFTBATTLE 4294967303 carol",
        "CLIENTBATTLESTATUS carol", "FORCETEAMNO", "FORCETEAMNO " + hugeNumber, "FORCETEAMNO -3",
        "FORCEALLYNO x", "FORCETEAMNO carol 3", "FORCEALLYNO bob 1", "ADDSTARTRECT 1 0 0 10",
        "ADDSTARTRECT 1 0 0 10 " + hugeNumber, "ADDSTARTRECT 1 0 x 10 10", "REMOVESTARTRECT " + hugeNumber,
        "REMOVESTARTRECT x", "SAIDBATTLE", "SAIDBATTLE bob", "SETSCRIPTTAGS " + huge,
        "SETSCRIPTTAGS \t\t=\t", "JOINBATTLE", "SAIDPRIVATE " + huge, "REGISTRATIONACCEPTE", huge,
        "\xff\xfe\xfd", "OPENBATTLE 1", "LOGININFOEND", "MOTD " + huge,
        // Names longer than any server's are none the lobby keeps.
        "ADDUSER " + huge, "CLIENTSTATUS " + huge + " 4", "JOINED main " + huge, "CHANNELS " + huge,
        "JOIN " + huge, "SAID " + huge + " bob hi", "SAID main " + huge + " hi", "SAIDPRIVATE " + huge + " hi",
        "SAIDBATTLE " + huge + " hi",
    };
    SpringLobbyWindow w;
    Prepare(w);
    ASSERT_EQ(w.roomBattleId, 7);
    ASSERT_EQ(w.state.roomMembers.size(), 3u);
    const std::string before = StatePicture(w);
    for (const std::string& line : inert) {
        SCOPED_TRACE(line.substr(0, 60));
        EXPECT_NO_THROW(w.HandleServerCommand(line));
        EXPECT_EQ(FirstDifference(before, StatePicture(w)), "");
    }

    // Lines that change the state keep what they carry whole, and treat
    // numbers they cannot read as not given.
    const struct {
        std::string line;
        std::function<void(const SpringLobbyWindow&)> check;
    } changing[] = {
        {"ADDUSER \xc3\x28 bad utf-8 \xff",
         [](const SpringLobbyWindow& s) { EXPECT_EQ(s.state.users.Find("\xc3\x28")->info, "bad utf-8 \xff"); }},
        {"CLIENTSTATUS bob " + hugeNumber,
         [](const SpringLobbyWindow& s) {
             EXPECT_EQ(s.state.users.Find("bob")->rank, 0);
             EXPECT_EQ(s.state.roomMembers.Find("bob")->rank, 0);
         }},
        // A line longer than the cap is kept cut, with a mark.
        {"SAID main bob " + huge,
         [&](const SpringLobbyWindow& s) {
             EXPECT_TRUE(s.state.channels.Find("main")->messages.back().text == springlobby::CutLongText(huge));
             EXPECT_TRUE(s.chatLog.back().text == springlobby::CutLongText(huge));
         }},
        // Control bytes and bytes of no UTF-8 character are kept escaped.
        {"SAID main bob \xe2\x82 cut \x01 bytes",
         [](const SpringLobbyWindow& s) {
             EXPECT_EQ(s.state.channels.Find("main")->messages.back().text, "\\xe2\\x82 cut \\x01 bytes");
         }},
        {"CLIENTBATTLESTATUS carol " + hugeNumber + " " + hugeNumber,
         [](const SpringLobbyWindow& s) {
             const springlobby::RoomMember& carol = *s.state.roomMembers.Find("carol");
             EXPECT_TRUE(carol.spectator);  // status 0
             EXPECT_EQ(carol.colour, 77);   // the colour known before
         }},
        {"UPDATEBATTLEINFO 7 " + hugeNumber + " 1 h " + huge,
         [&](const SpringLobbyWindow& s) {
             EXPECT_EQ(s.state.battles.Find(7)->spectators, 1);  // kept
             EXPECT_EQ(s.state.battles.Find(7)->map, huge);
         }},
        {"JOINBATTLE " + hugeNumber,
         [](const SpringLobbyWindow& s) { EXPECT_EQ(s.roomBattleId, 7); }},
        {"BATTLEOPENED " + huge,
         [](const SpringLobbyWindow& s) {
             EXPECT_TRUE(s.state.battles.Contains(0));  // an id that is not a number reads as 0
             EXPECT_TRUE(s.state.battles.Contains(7));
         }},
        {"SETSCRIPTTAGS game/players/carol/skill=1e300 game/players/bob/skill=1e999 a=" + huge,
         [&](const SpringLobbyWindow& s) {
             EXPECT_EQ(s.state.battles.Find(7)->scriptTags.count("a"), 0u);  // past the value cap
             EXPECT_EQ(s.state.roomMembers.Find("bob")->skill, -1);  // out of range
             EXPECT_DOUBLE_EQ(s.state.roomMembers.Find("carol")->skill, 1e300);
         }},
        // A refused join leaves the room it is in as it is.
        {"JOINBATTLEFAILED " + huge, [](const SpringLobbyWindow& s) { EXPECT_EQ(s.roomBattleId, 7); }},
        {"BATTLECLOSED 7", [](const SpringLobbyWindow& s) { EXPECT_EQ(s.roomBattleId, -1); }},
    };
    for (const auto& c : changing) {
        SCOPED_TRACE(c.line.substr(0, 60));
        EXPECT_NO_THROW(w.HandleServerCommand(c.line));
        c.check(w);
    }
}

// A server that sends script tags without end: a battle keeps at most its
// cap of tags, a key or value past its cap is ignored, a known key still
// changes at the cap, and the first tag past a cap is logged once per battle.
TEST(ServerCommandHandling, ScriptTagsStayWithinTheirCaps) {
    SpringLobbyWindow w;
    Prepare(w);
    const auto tags = [&]() -> const std::map<std::string, std::string>& { return w.state.battles.Find(7)->scriptTags; };
    std::string line = "SETSCRIPTTAGS";
    for (std::size_t i = 0; i < springlobby::kMaxScriptTags + 500; ++i) line += "\tgame/modoptions/k" + std::to_string(i) + "=v";
    w.HandleServerCommand(line);
    EXPECT_EQ(tags().size(), springlobby::kMaxScriptTags);
    const struct {
        std::string tag;
        bool kept;
    } cases[] = {
        {"game/modoptions/k0=changed", true},  // a known key changes at the cap
        {"game/modoptions/new=v", false},
        {"game/modoptions/k1=" + std::string(springlobby::kMaxScriptTagValueBytes, 'v'), true},
        {"game/modoptions/k2=" + std::string(springlobby::kMaxScriptTagValueBytes + 1, 'v'), false},
        {std::string(springlobby::kMaxScriptTagKeyBytes + 1, 'k') + "=v", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.substr(0, 40));
        const std::string key = c.tag.substr(0, c.tag.find('='));
        const std::string value = c.tag.substr(c.tag.find('=') + 1);
        w.HandleServerCommand("SETSCRIPTTAGS " + c.tag);
        const auto found = tags().find(key);
        EXPECT_EQ(found != tags().end() && found->second == value, c.kept);
        EXPECT_LE(tags().size(), springlobby::kMaxScriptTags);
    }
    const auto capLines = std::count_if(w.state.console.begin(), w.state.console.end(), [](const springlobby::ChatMessage& m) {
        return m.text.find("script tags of battle 7 past the caps") != std::string::npos;
    });
    EXPECT_EQ(capLines, 1);
}

// A line of battle chat between battles being opened does not copy the
// battle list: its cost does not grow with the number of battles. The
// list is brought up to date once, at the end of the batch.
TEST(ServerCommandHandling, BattleChatDoesNotCopyTheBattleList) {
    SpringLobbyWindow w;
    Prepare(w);
    w.BeginServerCommandBatch();
    const std::uint64_t revision = w.battleList.revision;
    for (int i = 0; i < 50; ++i) {
        w.HandleServerCommand("BATTLEOPENED " + std::to_string(1000 + i) + " 0 0 host" + std::to_string(i) +
                              " 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tT\tGame");
        w.HandleServerCommand("SAIDBATTLE bob hi " + std::to_string(i));
        w.HandleServerCommand("SAID __battle__7 bob hi " + std::to_string(i));
    }
    EXPECT_EQ(w.battleList.revision, revision);
    w.EndServerCommandBatch();
    EXPECT_NE(w.battleList.revision, revision);
    EXPECT_EQ(w.battleList.battles.size(), w.state.battles.size());
    // The battles opened were resolved all the same.
    EXPECT_NE(w.state.battles.Find(1049)->syncState, springlobby::BattleSyncState::Unknown);
}

TEST(ServerCommandHandling, RingsAreThrottledAndOnlyFromOthers) {
    static std::atomic<std::uint64_t> nowMs{100000};
    SetLobbyClockSource([] { return nowMs.load(); });
    SpringLobbyWindow w;
    w.settings.username = "alice";
    const struct {
        double advance;
        const char* line;
        bool rings;
    } steps[] = {
        {0, "RING bob", true}, {1.5, "RING bob", false}, {0.5, "RING carol", true},
        {5, "RING alice", false}, {0, "RING", false}, {2, "RING bob", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        nowMs += static_cast<std::uint64_t>(s.advance * 1000);
        // Each ring also tries the tone (there is no audio output here).
        const auto rings = [&] {
            return std::count_if(w.state.console.begin(), w.state.console.end(), [](const springlobby::ChatMessage& m) {
                return m.text.rfind("ring notification from ", 0) == 0;
            });
        };
        const auto before = rings();
        w.HandleServerCommand(s.line);
        EXPECT_EQ(rings(), before + (s.rings ? 1 : 0));
        if (s.rings) {
            EXPECT_TRUE(lobbytest::Logged(w, "ring notification from " + std::string(s.line + 5)));
        }
    }
    SetLobbyClockSource(nullptr);
}

TEST(ServerCommandHandling, ABatchLeavesTheStateThatLineByLineLeaves) {
    std::vector<std::string> lines = {"ACCEPTED alice"};
    for (const std::string& line : testsupport::LoginBurstLines({500, 100, 3})) lines.push_back(line);
    // The room, a rehost, a closed battle, chat and tags amid the burst.
    for (const char* line : {"JOINBATTLE 100 7654321 __battle__1", "CLIENTBATTLESTATUS alice 1024",
                             "CLIENTBATTLESTATUS [T26]Player_100 4195330 255", "SAID __battle__1 [T0]Player_0 hi",
                             "SETSCRIPTTAGS game/players/[t26]player_100/skill=[30]\tgame/modoptions/a=b c",
                             "BATTLECLOSED 150", "REMOVEOPENBATTLE 199", "UPDATEBATTLEINFO 101 2 1 5 Map Number 3 v3.0",
                             "BATTLEOPENED 300 0 0 [T0]Player_0 1.1.1.1 8452 4 0 0 1 recoil\t2025.01.6\tMap Number "
                             "5 v1.0\tRehosted\tTest Game test-27005",
                             "JOINEDBATTLE 300 [T3]Player_300", "LEFTBATTLE 101 [T29]Player_103", "REMOVEUSER [T4]Player_4",
                             "ADDSTARTRECT 0 1 2 3 4", "REQUESTBATTLESTATUS"})
        lines.push_back(line);
    for (const std::string& line : testsupport::LoginBurstLines({50, 20, 2})) lines.push_back(line);

    SpringLobbyWindow byLine, batched;
    for (SpringLobbyWindow* w : {&byLine, &batched}) {
        w->settings.username = "alice";
        w->localContent = testsupport::LoginBurstContent();
        w->battleList.selected = 5;
    }
    for (const std::string& line : lines) byLine.HandleServerCommand(line);
    batched.BeginServerCommandBatch();
    for (const std::string& line : lines) batched.HandleServerCommand(line);
    batched.EndServerCommandBatch();

    const std::string expected = StatePicture(byLine);
    EXPECT_EQ(FirstDifference(expected, StatePicture(batched)), "");
    // The rehosts moved the room: to 300, and back to 100 with the second burst.
    EXPECT_TRUE(lobbytest::Logged(byLine, "battle rehost detected for [T0]Player_0: switched room to battle 300"));
    EXPECT_EQ(byLine.roomBattleId, 100);
    EXPECT_GT(byLine.state.battles.size(), 90u);
    EXPECT_NE(expected.find("sync=1"), std::string::npos);  // some battles are ready...
    EXPECT_NE(expected.find("sync=4"), std::string::npos);  // ...some miss their game
    EXPECT_NE(expected.find("sync=5"), std::string::npos);  // ...and some more than that
}

}  // namespace
