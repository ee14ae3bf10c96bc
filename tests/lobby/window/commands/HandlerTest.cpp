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
        "REMOVESTARTRECT x", "SAIDBATTLE", "SAIDBATTLE bob",
        // Only the ally teams a battle can have (0 to 15) get a box.
        "ADDSTARTRECT -1 0 0 10 10", "ADDSTARTRECT 16 0 0 10 10", "ADDSTARTRECT 2147483647 0 0 10 10", "SETSCRIPTTAGS " + huge,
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
             EXPECT_EQ(s.state.battles.Find(7)->listedSpectators, 0);  // kept
             EXPECT_EQ(s.state.battles.Find(7)->map, springlobby::CutLongText(huge, springlobby::kMaxBattleTextBytes));
         }},
        {"ADDSTARTRECT 15 10 20 30 40",
         [](const SpringLobbyWindow& s) {
             ASSERT_EQ(s.startRects.size(), 2u);
             EXPECT_EQ(s.startRects.back().ally, 15);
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

// A server that opens battles without end, from ever new founders, with
// fields as long as a line can hold: the lobby keeps at most its cap of
// battles, each text cut to its cap, and says once that it stops there. A
// battle replaces the one of its id or founder at the cap too; a founder's
// name too long to hold opens none.
TEST(ServerCommandHandling, BattlesStayWithinTheirBounds) {
    using springlobby::kMaxBattles;
    using springlobby::kMaxBattleTextBytes;
    SpringLobbyWindow w;
    Prepare(w);
    const auto opened = [](int id, const std::string& founder, const std::string& text = "t") {
        return "BATTLEOPENED " + std::to_string(id) + " 0 0 " + founder + " 1.2.3.4 8452 8 0 0 1 " + text +
               "\t2025.01.6\t" + text + "\t" + text + "\t" + text;
    };
    const std::string wide(300 * 1024, 'w');
    w.HandleServerCommand(opened(9, "wide", wide));
    const springlobby::BattleInfo* cut = w.state.battles.Find(9);
    ASSERT_NE(cut, nullptr);
    for (const std::string* text : {&cut->engineName, &cut->map, &cut->title, &cut->game}) {
        EXPECT_EQ(*text, springlobby::CutLongText(wide, kMaxBattleTextBytes));
        EXPECT_LE(text->capacity(), kMaxBattleTextBytes + springlobby::kCutMarkRoom);
    }
    // The same battle updated keeps its cut texts as they are.
    w.HandleServerCommand("UPDATEBATTLEINFO 9 0 0 h " + cut->map);
    EXPECT_EQ(w.state.battles.Find(9)->map, springlobby::CutLongText(wide, kMaxBattleTextBytes));

    w.BeginServerCommandBatch();
    for (int i = 0; i < static_cast<int>(kMaxBattles) + 50; ++i)
        w.HandleServerCommand(opened(100 + i, "founder" + std::to_string(i)));
    w.EndServerCommandBatch();
    EXPECT_EQ(w.state.battles.size(), kMaxBattles);
    EXPECT_EQ(w.battleList.battles.size(), kMaxBattles);
    // Every listed battle's founder, and the room's members alice and carol.
    EXPECT_EQ(w.userBattles.size(), kMaxBattles + 2);
    const auto told = [&] {
        return std::count_if(w.state.console.begin(), w.state.console.end(), [](const springlobby::ChatMessage& m) {
            return m.text.find("battles past " + std::to_string(kMaxBattles)) != std::string::npos;
        });
    };
    EXPECT_EQ(told(), 1);
    const std::string last = "founder" + std::to_string(kMaxBattles + 49);
    EXPECT_EQ(w.state.BattleOfFounder(last), nullptr);
    EXPECT_EQ(w.userBattles.Find(last), nullptr);

    // At the cap: a listed founder's new battle replaces its old one, and a
    // listed id opened by another founder replaces the battle of that id.
    w.HandleServerCommand(opened(90000, "founder5"));
    EXPECT_FALSE(w.state.battles.Contains(105));
    EXPECT_EQ(w.state.BattleOfFounder("founder5")->id, 90000);
    w.HandleServerCommand(opened(106, "newcomer"));
    EXPECT_EQ(w.state.battles.Find(106)->founder, "newcomer");
    EXPECT_EQ(w.state.BattleOfFounder("founder6"), nullptr);
    EXPECT_EQ(w.state.battles.size(), kMaxBattles);
    // The room's battle rehosted under a new id at the cap is followed.
    w.HandleServerCommand(opened(90001, "bob"));
    EXPECT_EQ(w.roomBattleId, 90001);
    // Closed battles make room again.
    w.HandleServerCommand("BATTLECLOSED 107");
    w.HandleServerCommand(opened(90002, "latecomer"));
    EXPECT_TRUE(w.state.battles.Contains(90002));
    w.HandleServerCommand(opened(90003, "onemore"));
    EXPECT_EQ(w.state.battles.size(), kMaxBattles);
    EXPECT_EQ(told(), 1);

    // A founder's name longer than any server's opens nothing.
    w.HandleServerCommand("BATTLECLOSED 108");
    w.HandleServerCommand(opened(90004, std::string(springlobby::kMaxNameBytes + 1, 'f')));
    EXPECT_FALSE(w.state.battles.Contains(90004));
    EXPECT_EQ(w.state.battles.size(), kMaxBattles - 1);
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

// A battle's numbers are the server's: its users are its founder and those
// it said joined and did not leave, its spectators the count the server
// sends (the founder among them when it watches, as autohosts do), its
// players the rest; a user whose status the lobby never saw (every user
// outside its own room) is not taken for a player. Only the room's battle
// is counted from its members' statuses, once every one of them is known.
TEST(ServerCommandHandling, ABattlesNumbersAreTheServers) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int battle, players, spectators;
        bool full;
    };
    const std::string opened8 = "BATTLEOPENED 3 0 0 autohost 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tBusy\tGame";
    const std::string opened2 = "BATTLEOPENED 9 0 0 watcher 1.2.3.5 8452 2 0 0 1 recoil\t2025.01.6\tMap\tDuel\tGame";
    std::vector<std::string> busy = {"ACCEPTED alice", opened8};
    for (int i = 1; i <= 7; ++i) busy.push_back("JOINEDBATTLE 3 p" + std::to_string(i));
    busy.push_back("UPDATEBATTLEINFO 3 4 0 0 Map");
    const auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const Case cases[] = {
        {"eight slots: four players, four spectators (the host one of them)", busy, 3, 4, 4, false},
        {"the server's count changes", with(busy, {"UPDATEBATTLEINFO 3 3 0 0 Map"}), 3, 5, 3, false},
        {"a player leaves", with(busy, {"LEFTBATTLE 3 p7"}), 3, 3, 4, false},
        {"a newcomer counts as the server counts it, a player until its status",
         with(busy, {"JOINEDBATTLE 3 p8", "JOINEDBATTLE 3 p9"}), 3, 6, 4, false},
        {"full as the server counts it", with(busy, {"UPDATEBATTLEINFO 3 0 0 0 Map"}), 3, 8, 0, true},
        {"two slots, three users all watching",
         {"ACCEPTED alice", opened2, "JOINEDBATTLE 9 s1", "JOINEDBATTLE 9 s2", "UPDATEBATTLEINFO 9 3 0 0 Map"}, 9, 0,
         3, false},
        {"a count above the users leaves no player",
         {"ACCEPTED alice", opened2, "UPDATEBATTLEINFO 9 5 0 0 Map"}, 9, 0, 5, false},
        // In the room: its members' statuses, once all of them came.
        {"the room before every status came",
         with(busy, {"JOINBATTLE 3 0", "CLIENTBATTLESTATUS autohost 0", "CLIENTBATTLESTATUS p1 1024"}), 3, 5, 4,
         false},
        {"the room with every status",
         with(busy, {"JOINBATTLE 3 0", "CLIENTBATTLESTATUS autohost 0", "CLIENTBATTLESTATUS p1 1024",
                     "CLIENTBATTLESTATUS p2 1024", "CLIENTBATTLESTATUS p3 1024", "CLIENTBATTLESTATUS p4 0",
                     "CLIENTBATTLESTATUS p5 0", "CLIENTBATTLESTATUS p6 0", "CLIENTBATTLESTATUS p7 0",
                     "CLIENTBATTLESTATUS alice 0"}),
         3, 3, 6, false},
        {"a status seen before the room says nothing of it",
         with(busy, {"CLIENTBATTLESTATUS p1 1024", "JOINBATTLE 3 0", "CLIENTBATTLESTATUS autohost 0",
                     "CLIENTBATTLESTATUS p2 1024", "CLIENTBATTLESTATUS p3 1024", "CLIENTBATTLESTATUS p4 0",
                     "CLIENTBATTLESTATUS p5 0", "CLIENTBATTLESTATUS p6 0", "CLIENTBATTLESTATUS p7 0",
                     "CLIENTBATTLESTATUS alice 0"}),
         3, 5, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpringLobbyWindow w;
        w.settings.username = "alice";
        for (const std::string& line : c.lines) w.HandleServerCommand(line);
        const springlobby::BattleInfo* battle = w.state.battles.Find(c.battle);
        ASSERT_NE(battle, nullptr);
        EXPECT_EQ(battle->players, c.players);
        EXPECT_EQ(battle->spectators, c.spectators);
        EXPECT_EQ(SpringLobbyWindow::IsBattleFull(*battle), c.full);
        // The pages' copy shows the same numbers.
        const springlobby::BattleInfo* shown = w.battleList.battles.Find(c.battle);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->players, c.players);
        EXPECT_EQ(shown->spectators, c.spectators);
        EXPECT_EQ(w.JoinRefusal(*battle), "");
    }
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
