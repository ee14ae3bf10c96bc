// The battle room through a running lobby window and the lobby server
// stand-in over a real socket: joining, leaving and hosting, the local battle
// status (each MYBATTLESTATUS word read bit by bit), and the talk with a
// battle founder that answers as a SPADS autohost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lobby/core/Protocol.h"
#include "lobby/core/Settings.h"
#include "tests/lobby/window/commands/LiveLobby.h"
#include "tests/support/SpadsAutohost.h"

namespace {

using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;
using lobbytest::RoomMemberNames;
using Lines = std::vector<std::string>;
using W = SpringLobbyWindow;

const char* const kGame = "Balanced Annihilation V9.46";

// A lobby logged in as alice, with bob's battle 7 and carol's battle 8 open.
struct Room {
    LiveLobby lobby;
    W& w = lobby.window;

    Room() {
        // Their accounts are not numbered as their battles are: a battle's
        // channel is named after its founder's account.
        lobby.server.AddLoginInfoLine("ADDUSER bob ?? 4 Host 1.0");
        lobby.server.AddLoginInfoLine("ADDUSER carol ?? 5 Host 1.0");
        OpenBattle(7, "bob", "Seven");
        OpenBattle(8, "carol", "Eight");
        lobby.server.SetEchoBattleStatus(true);
        // The sides of the battles' game, as the content library would read them.
        w.sideNamesGame = kGame;
        w.sideNamesCache = {"Arm", "Core", "Legion"};
        w.sideNamesValid = true;
    }

    // A battle of the host on the stand-in, in the login's battle list, of
    // the game and the usual map and engine; with a password, one the list
    // shows as such where it says so.
    void OpenBattle(int id, const std::string& host, const std::string& title, const std::string& password = "",
                    bool listedWithPassword = false) {
        lobby.server.AddLoginInfoLine("BATTLEOPENED " + std::to_string(id) + " 0 0 " + host + " 10.0.0." +
                                      std::to_string(id) + " 8452 8 " + (listedWithPassword ? "1" : "0") +
                                      " 0 1234567 recoil\t2025.01.6\tComet Catcher Redux\t" + title + "\t" + kGame);
        lobby.server.AddBattle(id, password, "7654321", host);
    }

    // The chat channel of the battle, as the server names it.
    std::string Channel(int id) { return lobby.server.BattleChannel(id); }

    // The lines the window sends for the action and for the server's
    // answers to them.
    Lines Sent(const std::function<void()>& action) { return lobby.SentFor(action); }

    // Logs in and lets the login's own requests go out.
    bool LogIn() {
        if (!lobby.LogIn()) return false;
        Sent([] {});
        return true;
    }

    void Join(int row) {
        w.battleList.selected = row;
        Sent([&] { w.JoinSelectedBattle(); });
    }
};

// The fields of a "MYBATTLESTATUS <word> <colour>" line, bit by bit.
struct Word {
    bool ready, spectator;
    int team, ally, side, sync, handicap;
    bool operator==(const Word&) const = default;
};

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// The script password of a "JOINBATTLE <id> * <password>" line: eight
// lower-case hexadecimal digits, else empty.
std::string JoinPassword(const std::string& line, int id) {
    const std::string head = "JOINBATTLE " + std::to_string(id) + " * ";
    if (!StartsWith(line, head) || line.size() != head.size() + 8) return {};
    const std::string password = line.substr(head.size());
    return password.find_first_not_of("0123456789abcdef") == std::string::npos ? password : std::string();
}

std::ostream& operator<<(std::ostream& out, const Word& w) {
    return out << "{ready " << w.ready << " spec " << w.spectator << " team " << w.team << " ally " << w.ally
               << " side " << w.side << " sync " << w.sync << " handicap " << w.handicap << "}";
}

Word ReadStatusLine(const std::string& line) {
    const std::string head = "MYBATTLESTATUS ", tail = " 0";
    const bool form = line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size() &&
                      line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    const std::string digits = form ? line.substr(head.size(), line.size() - head.size() - tail.size()) : "";
    EXPECT_TRUE(!digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos)
        << line;
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return {};
    const std::uint32_t v = static_cast<std::uint32_t>(std::stoul(digits));
    EXPECT_EQ(v & ~((1u << 1) | (0xFu << 2) | (0xFu << 6) | (1u << 10) | (0x7Fu << 11) | (3u << 22) | (0xFu << 24)),
              0u)
        << "unused bits set in " << v;
    return Word{(v >> 1 & 1) != 0, (v >> 10 & 1) == 0, static_cast<int>(v >> 2 & 0xF), static_cast<int>(v >> 6 & 0xF),
                static_cast<int>(v >> 24 & 0xF), static_cast<int>(v >> 22 & 3), static_cast<int>(v >> 11 & 0x7F)};
}

// The battles here name content this machine does not have: every status
// says unsynced.
Word Player(bool ready, int team, int ally, int side) {
    return {ready, false, team, ally, side, springlobby::kUnsynced, 0};
}
Word Spectator(bool ready, int team, int ally, int side) {
    return {ready, true, team, ally, side, springlobby::kUnsynced, 0};
}

// The Log page's lines from index on, without the logged protocol lines.
std::string LogSince(const W& w, std::size_t index) {
    std::string out;
    for (std::size_t i = index; i < w.state.console.size(); ++i) {
        const std::string& text = w.state.console[i].text;
        if (text.rfind("> ", 0) != 0 && text.rfind("< ", 0) != 0) out += text + "\n";
    }
    return out;
}

std::size_t CountLogged(const W& w, const std::string& line) {
    std::size_t n = 0;
    for (const springlobby::ChatMessage& m : w.state.console) n += m.text == line;
    return n;
}

TEST(BattleRoomActions, EveryRoomActionNeedsALogin) {
    W w;
    const struct {
        const char* gate;
        std::function<void(W&)> action;
    } cases[] = {
        {"join battle", [](W& w) { w.JoinSelectedBattle(); }},
        {"leave battle", [](W& w) { w.LeaveBattle(); }},
        {"host battle", [](W& w) { w.HostBattle(); }},
        {"battle status update", [](W& w) { w.SetLocalBattleStatus(true, false); }},
        {"battle status update", [](W& w) { w.ToggleReady(); }},
        {"battle status update", [](W& w) { w.ToggleSpectator(); }},
        {"team edit", [](W& w) { w.RequestTeam(4); }},
        {"ally edit", [](W& w) { w.RequestAlly(4); }},
        {"faction edit", [](W& w) { w.SetLocalSide(1); }},
        {"faction edit", [](W& w) { w.CycleLocalSide(true); }},
        {"start/launch", [](W& w) { w.StartOrLaunch(); }},
        {"game reconnect", [](W& w) { w.RequestGameReconnect(false); }},
        {"vote", [](W& w) { w.SendVote(true); }},
    };
    w.sideNamesValid = true;  // no side names
    w.activeTab = kTabLog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate);
        const std::size_t from = w.state.console.size();
        c.action(w);
        EXPECT_EQ(LogSince(w, from), std::string(c.gate) + " blocked: " + w.ConnectionSummary() + "\n");
        EXPECT_EQ(w.activeTab, kTabLog);
        EXPECT_FALSE(w.ready);
        EXPECT_FALSE(w.spectator);
        EXPECT_EQ(w.team, 0);
        EXPECT_EQ(w.sideIndex, 0);
        EXPECT_FALSE(w.pendingSide);
        EXPECT_FALSE(w.teamAllyChangePending);
        EXPECT_FALSE(w.awaitingAutohostStart);
        EXPECT_EQ(w.rejoinBattleId, -1);
    }
}

TEST(BattleRoomSession, JoinLeaveAndHost) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    ASSERT_EQ(w.battleList.battles.size(), 2u);

    for (const int row : {-1, 2}) {
        SCOPED_TRACE(row);
        w.battleList.selected = row;
        const std::size_t from = w.state.console.size();
        EXPECT_EQ(r.Sent([&] { w.JoinSelectedBattle(); }), Lines{});
        EXPECT_EQ(LogSince(w, from), "no selected battle to join\n");
    }

    // The first join makes a script password and keeps it in the settings.
    // The room is shown once the server has answered.
    w.battleList.selected = 0;
    w.settings.last_ready = false;
    w.settings.last_spectator = false;
    w.activeTab = kTabBattles;
    std::string password;
    Lines sent = r.Sent([&] {
        w.JoinSelectedBattle();
        EXPECT_EQ(w.activeTab, kTabBattles);
        EXPECT_EQ(w.rejoinBattleId, 7);
        EXPECT_EQ(w.roomBattleId, -1);  // until the server answers
        EXPECT_EQ(w.RoomBattle(), nullptr);
    });
    EXPECT_EQ(w.activeTab, kTabRoom);
    ASSERT_GE(sent.size(), 1u);
    password = JoinPassword(sent[0], 7);
    ASSERT_NE(password, "") << sent[0];
    EXPECT_EQ(w.settings.last_battle_id, 7);
    EXPECT_EQ(w.settings.last_script_password, password);
    w.FlushSettings();
    const springlobby::Settings saved = springlobby::LoadSettings();
    EXPECT_EQ(saved.last_battle_id, 7);
    EXPECT_EQ(saved.last_script_password, password);
    // The server's reply puts the window into the room; asked for its status,
    // it sends the saved one (a player, not ready) on the first free team.
    EXPECT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(RoomMemberNames(w), (Lines{"bob", "alice"}));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ReadStatusLine(sent[1]), Player(false, 1, 1, 0));
    EXPECT_FALSE(w.restoreSavedStatus);  // the server showed it back

    // Joining the room's battle again: the same password, no leave.
    EXPECT_EQ(r.Sent([&] { w.JoinSelectedBattle(); }).front(), "JOINBATTLE 7 * " + password);
    EXPECT_EQ(w.roomBattleId, 7);

    // Joining another battle leaves the room first, at once.
    ASSERT_TRUE(r.lobby.Feed({"ADDSTARTRECT 0 0 0 100 100"}));
    ASSERT_EQ(w.startRects.size(), 1u);
    w.battleList.selected = 1;
    std::size_t from = w.state.console.size();
    sent = r.Sent([&] {
        w.JoinSelectedBattle();
        EXPECT_EQ(w.roomBattleId, -1);
        EXPECT_TRUE(w.state.roomMembers.empty());
        EXPECT_TRUE(w.startRects.empty());
    });
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "LEAVEBATTLE");
    const std::string second = JoinPassword(sent[1], 8);
    ASSERT_NE(second, "") << sent[1];
    EXPECT_NE(second, password);
    EXPECT_EQ(w.settings.last_battle_id, 8);
    EXPECT_NE(LogSince(w, from).find("leaving current battle before joining 8\n"), std::string::npos);
    EXPECT_EQ(w.roomBattleId, 8);
    EXPECT_EQ(RoomMemberNames(w), (Lines{"carol", "alice"}));

    // Leaving resets the room at once; leaving again still asks the server.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        w.awaitingRejoinAuthorization = true;
        w.authorizedLaunchPending = true;
        w.pendingMapDownload = true;
        w.pendingMapName = "Comet Catcher Redux";
        EXPECT_EQ(r.Sent([&] {
                      w.LeaveBattle();
                      EXPECT_EQ(w.roomBattleId, -1);
                      EXPECT_TRUE(w.state.roomMembers.empty());
                  }),
                  Lines{"LEAVEBATTLE"});
        EXPECT_EQ(w.activeTab, kTabBattles);
        EXPECT_EQ(w.rejoinBattleId, -1);
        EXPECT_FALSE(w.awaitingRejoinAuthorization);
        EXPECT_FALSE(w.authorizedLaunchPending);
        EXPECT_FALSE(w.pendingMapDownload);
        EXPECT_EQ(w.pendingMapName, "");
    }

    // Hosting with no local content; the server refuses a battle without a
    // game hash, and its answer shows on the Log page.
    EXPECT_EQ(r.Sent([&] { w.HostBattle(); }),
              Lines{"OPENBATTLE 0 0 * 8452 8 0 0 0 recoil\tMissingEngine\tMissingMap\tVelloc hosted battle\tMissingGame"});
    EXPECT_TRUE(Logged(w, "< OPENBATTLEFAILED Invalid game hash 0"));
    EXPECT_EQ(w.roomBattleId, -1);

    // After a restart the stored password of the battle is used again, and
    // nothing is saved.
    springlobby::Settings settings = springlobby::LoadSettings();
    settings.last_battle_id = 7;
    settings.last_script_password = "0badc0de";
    ASSERT_TRUE(settings.Save());
    w.settings = springlobby::LoadSettings();
    w.settings.server_port = r.lobby.server.Port();
    w.battleList.selected = 0;
    EXPECT_EQ(r.Sent([&] { w.JoinSelectedBattle(); }).front(), "JOINBATTLE 7 * 0badc0de");
    EXPECT_EQ(w.state.battles.Find(7)->scriptPassword, "0badc0de");
}

TEST(BattleRoomSession, LocalStatusWordsBitByBit) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    w.settings.last_ready = false;
    w.settings.last_spectator = true;
    r.Join(0);
    ASSERT_EQ(w.roomBattleId, 7);
    ASSERT_TRUE(w.spectator);
    ASSERT_FALSE(w.restoreSavedStatus);

    const struct {
        const char* what;
        std::function<void(W&)> action;
        Lines sentBefore;   // other lines, before the status
        std::vector<Word> words;
        Lines logs;
        Word after;  // the window's status once the server has shown it
    } steps[] = {
        {"a spectator becomes a ready player on the first free team and ally",
         [](W& w) { w.SetLocalBattleStatus(true, false); },
         {},
         {Player(true, 1, 1, 0)},
         {"assigned free player slot: team=2 ally=2", "local battle status requested: player ready team=2 ally=2"},
         Player(true, 1, 1, 0)},
        {"ready toggled off", [](W& w) { w.ToggleReady(); }, {}, {Player(false, 1, 1, 0)},
         {"local battle status requested: player wait team=2 ally=2"}, Player(false, 1, 1, 0)},
        {"bob's team is refused here", [](W& w) { w.RequestTeam(0); }, {}, {},
         {"team 1 is already occupied; choose a free team id"}, Player(false, 1, 1, 0)},
        {"the own team asks nothing", [](W& w) { w.RequestTeam(1); }, {}, {}, {}, Player(false, 1, 1, 0)},
        {"a team beyond 16 asks for team 16",
         [](W& w) {
             w.RequestTeam(20);
             EXPECT_EQ(w.team, 1);  // until the server shows it
             EXPECT_TRUE(w.teamAllyChangePending);
         },
         {}, {Player(false, 15, 1, 0)}, {"requested team 16; waiting for host confirmation"}, Player(false, 15, 1, 0)},
        {"a second request while one is on its way",
         [](W& w) {
             w.RequestAlly(3);
             w.RequestTeam(4);
         },
         {}, {Player(false, 15, 3, 0)},
         {"requested ally 4; waiting for host confirmation", "team edit ignored: waiting for host confirmation"},
         Player(false, 15, 3, 0)},
        {"bob's ally team may be shared", [](W& w) { w.RequestAlly(0); }, {}, {Player(false, 15, 0, 0)},
         {"requested ally 1; waiting for host confirmation"}, Player(false, 15, 0, 0)},
        // A player who does not host the battle says its side in its status
        // alone: the server lets only the host set script tags.
        {"the side before the first wraps to the last", [](W& w) { w.SetLocalSide(-1); }, {},
         {Player(false, 15, 0, 2)}, {"local side/faction set to Legion"}, Player(false, 15, 0, 2)},
        {"the next side after the last", [](W& w) { w.CycleLocalSide(true); }, {}, {Player(false, 15, 0, 0)},
         {"local side/faction set to Arm"}, Player(false, 15, 0, 0)},
        {"back to a spectator", [](W& w) { w.ToggleSpectator(); }, {}, {Spectator(false, 15, 0, 0)},
         {"local battle status requested: spectator wait team=16 ally=1"}, Spectator(false, 15, 0, 0)},
        {"a spectator asked to spectate sends nothing", [](W& w) { w.SetSpectator(true); }, {}, {}, {},
         Spectator(false, 15, 0, 0)},
        {"a ready spectator", [](W& w) { w.SetLocalBattleStatus(true, true); }, {}, {Spectator(true, 15, 0, 0)},
         {"local battle status requested: spectator ready team=16 ally=1"}, Spectator(true, 15, 0, 0)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t from = w.state.console.size();
        const Lines sent = r.Sent([&] { step.action(w); });
        ASSERT_EQ(sent.size(), step.sentBefore.size() + step.words.size()) << ::testing::PrintToString(sent);
        for (std::size_t i = 0; i < step.sentBefore.size(); ++i) EXPECT_EQ(sent[i], step.sentBefore[i]);
        for (std::size_t i = 0; i < step.words.size(); ++i)
            EXPECT_EQ(ReadStatusLine(sent[step.sentBefore.size() + i]), step.words[i]);
        const std::string log = LogSince(w, from);
        std::size_t at = 0;
        for (const std::string& line : step.logs) {
            const std::size_t found = log.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << line << " in\n" << log;
            if (found != std::string::npos) at = found;
        }
        EXPECT_EQ(Word({w.ready, w.spectator, w.team, w.ally, w.sideIndex, springlobby::kUnsynced, 0}), step.after);
        EXPECT_FALSE(w.teamAllyChangePending);
        EXPECT_FALSE(w.pendingSide);
        EXPECT_EQ(w.settings.last_ready, w.ready);
        EXPECT_EQ(w.settings.last_spectator, w.spectator);
        const springlobby::RoomMember* own = w.state.roomMembers.Find("alice");
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->spectator, w.spectator);
        EXPECT_EQ(own->team, w.team);
    }

    // A host that balances teams itself refuses a team change: the team and
    // ally as they were come back, here and in the own room member.
    r.Sent([&] { w.SetLocalBattleStatus(false, false); });
    const int team = w.team, ally = w.ally;
    r.lobby.server.SetEchoBattleStatus(false);
    EXPECT_EQ(ReadStatusLine(r.Sent([&] { w.RequestTeam(9); }).at(0)).team, 9);
    ASSERT_TRUE(w.teamAllyChangePending);
    w.state.roomMembers.Find("alice")->team = 9;  // as a server report would
    ASSERT_TRUE(r.lobby.Feed({"SAID " + r.Channel(7) + " bob Cannot change team: autobalance is enabled."}));
    EXPECT_TRUE(w.autobalanceOn);
    EXPECT_FALSE(w.teamAllyChangePending);
    EXPECT_TRUE(Logged(w, "team/ally edit rejected by host; local value restored"));
    EXPECT_EQ(w.team, team);
    EXPECT_EQ(w.ally, ally);
    EXPECT_EQ(w.state.roomMembers.Find("alice")->team, team);
    // A forced number ends the request first: a refusal then restores nothing.
    r.Sent([&] { w.RequestTeam(11); });
    ASSERT_TRUE(r.lobby.Feed({"FORCETEAMNO 12", "SAID " + r.Channel(7) + " bob Unable to change team: autobalance is on."}));
    EXPECT_EQ(w.team, 12);
    EXPECT_EQ(w.ally, ally);
    EXPECT_EQ(CountLogged(w, "team/ally edit rejected by host; local value restored"), 2u);
}

TEST(BattleRoomSession, TalkWithTheAutohost) {
    Room r;
    W& w = r.w;
    testsupport::SpadsAutohost spads(r.lobby.server, 7, "bob");
    ASSERT_TRUE(r.LogIn());
    w.settings.last_ready = true;
    w.settings.last_spectator = false;
    r.Join(0);
    ASSERT_EQ(w.roomBattleId, 7);
    ASSERT_EQ(w.team, 1);
    const std::string confirmed = "SPADS start confirmed: Starting game...";

    // !start, and the autohost starts at once.
    std::size_t from = w.state.console.size();
    EXPECT_EQ(r.Sent([&] { w.StartOrLaunch(); }), Lines{"SAYBATTLE !start"});
    EXPECT_TRUE(StartsWith(LogSince(w, from),
                           "requested SPADS !start; waiting for start confirmation before launching\n"));
    EXPECT_EQ(CountLogged(w, confirmed), 1u);
    EXPECT_FALSE(w.awaitingAutohostStart);
    EXPECT_TRUE(w.IsBattleRunning());
    ASSERT_TRUE(r.lobby.Feed({"CLIENTSTATUS bob 0"}));

    // Refused for too few players.
    spads.SetTooFewPlayers(true);
    EXPECT_EQ(r.Sent([&] { w.StartOrLaunch(); }), Lines{"SAYBATTLE !start"});
    EXPECT_TRUE(Logged(w, "SPADS did not start the game: Unable to start game: not enough players (minimum 2)"));
    EXPECT_FALSE(w.awaitingAutohostStart);
    spads.SetTooFewPlayers(false);

    // Through a vote: the prompt opens; "yes" closes it and the vote passes.
    spads.SetStartVote(true);
    r.Sent([&] { w.StartOrLaunch(); });
    EXPECT_TRUE(w.awaitingAutohostStart);
    EXPECT_TRUE(w.votePromptShown);
    EXPECT_GT(w.votePromptUntil, 0);
    EXPECT_EQ(r.Sent([&] {
                  w.SendVote(true);
                  EXPECT_FALSE(w.votePromptShown);
                  EXPECT_GT(w.votesSuppressedUntil, 0);
              }),
              Lines{"SAYBATTLE !vote y"});
    EXPECT_TRUE(Logged(w, "sent vote: yes"));
    EXPECT_FALSE(w.votePromptShown);
    EXPECT_EQ(w.votesSuppressedUntil, 0);  // the vote has ended
    EXPECT_EQ(CountLogged(w, confirmed), 2u);
    EXPECT_FALSE(w.awaitingAutohostStart);
    ASSERT_TRUE(r.lobby.Feed({"CLIENTSTATUS bob 0"}));

    // A vote that fails closes the prompt and ends the wait for the start.
    r.Sent([&] { w.StartOrLaunch(); });
    EXPECT_TRUE(w.votePromptShown);
    EXPECT_EQ(r.Sent([&] { w.SendVote(false); }), Lines{"SAYBATTLE !vote n"});
    EXPECT_TRUE(Logged(w, "sent vote: no"));
    EXPECT_TRUE(Logged(w, "SPADS did not start the game: Vote for command \"start\" failed."));
    EXPECT_FALSE(w.awaitingAutohostStart);
    EXPECT_FALSE(w.votePromptShown);
    EXPECT_EQ(CountLogged(w, confirmed), 2u);

    // A running game with in-game ids 0 and 1: rejoining on team 1 (shown
    // as 2) asks for in-game id #1.
    spads.SetRunningGame(2);
    ASSERT_TRUE(r.lobby.Feed({"CLIENTSTATUS bob 1"}));
    from = w.state.console.size();
    Lines sent = r.Sent([&] { w.RequestGameReconnect(false); });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ReadStatusLine(sent[0]), Player(w.ready, 1, 1, 0));
    EXPECT_EQ(sent[1], "SAYBATTLE !joinAs #1");
    std::string log = LogSince(w, from);
    EXPECT_NE(log.find("requested SPADS reconnect as #2; waiting for authorization response\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("SPADS reconnect authorized; launching locally\n"), std::string::npos) << log;
    EXPECT_FALSE(w.awaitingRejoinAuthorization);

    // Team 2 has no in-game id here: the autohost refuses.
    ASSERT_TRUE(r.lobby.Feed({"FORCETEAMNO 2"}));
    EXPECT_EQ(r.Sent([&] { w.RequestGameReconnect(false); }).back(), "SAYBATTLE !joinAs #2");
    EXPECT_TRUE(Logged(w, "SPADS reconnect rejected: Invalid in-game ID \"#2\" (see !status)"));
    EXPECT_FALSE(w.awaitingRejoinAuthorization);
    EXPECT_FALSE(w.authorizedLaunchPending);

    // As a spectator: once let in, the spectator status goes out again.
    sent = r.Sent([&] { w.RequestGameReconnect(true); });
    ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
    EXPECT_TRUE(ReadStatusLine(sent[0]).spectator);
    EXPECT_EQ(sent[1], "SAYBATTLE !joinAs spec");
    EXPECT_EQ(ReadStatusLine(sent[2]), Spectator(w.ready, 2, 1, 0));
    EXPECT_TRUE(w.settings.last_spectator);
    EXPECT_EQ(CountLogged(w, "SPADS reconnect authorized; launching locally"), 2u);

    // Start/Launch while the room's game runs asks to rejoin.
    from = w.state.console.size();
    EXPECT_EQ(r.Sent([&] { w.StartOrLaunch(); }).at(1), "SAYBATTLE !joinAs spec");
    EXPECT_TRUE(StartsWith(LogSince(w, from),
                           "battle already running; requesting SPADS authorization before local launch\n"
                           "requested SPADS reconnect as spec; waiting for authorization response\n"))
        << LogSince(w, from);

    // Outside the room, a running battle cannot be rejoined.
    r.Sent([&] { w.LeaveBattle(); });
    w.battleList.selected = 0;
    from = w.state.console.size();
    EXPECT_EQ(r.Sent([&] { w.StartOrLaunch(); }), Lines{});
    EXPECT_EQ(LogSince(w, from),
              "battle already running; requesting SPADS authorization before local launch\n"
              "reconnect blocked: not in a battle room\n");

    // In a room whose game does not run, a rejoin is refused too.
    r.Join(1);
    ASSERT_EQ(w.roomBattleId, 8);
    from = w.state.console.size();
    EXPECT_EQ(r.Sent([&] { w.RequestGameReconnect(false); }), Lines{});
    EXPECT_EQ(LogSince(w, from), "reconnect blocked: battle is not running; use Start/Launch\n");
    EXPECT_EQ(r.Sent([&] { w.SendVote(true); }), Lines{"SAYBATTLE !vote y"});
    r.Sent([&] { w.LeaveBattle(); });
    from = w.state.console.size();
    EXPECT_EQ(r.Sent([&] { w.SendVote(true); }), Lines{});  // no room: dropped
    EXPECT_EQ(LogSince(w, from), "");
}

// The row of a battle in the battle list.
int RowOf(const W& w, int id) {
    for (std::size_t i = 0; i < w.battleList.battles.size(); ++i)
        if (w.battleList.battles[i].id == id) return static_cast<int>(i);
    return -1;
}

// The messages of a chat channel, as "sender: text".
Lines ChatOf(const W& w, const std::string& channel) {
    Lines out;
    if (const springlobby::ChatChannel* chat = w.state.channels.Find(channel))
        for (const springlobby::ChatMessage& m : chat->messages) out.push_back(m.sender + ": " + m.text);
    return out;
}

bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(BattleRoomSession, AClosedBattleEndsTheRoomAsALeaveDoes) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    const std::string seven = r.Channel(7), eight = r.Channel(8);
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    ASSERT_TRUE(r.lobby.Feed({"SAID " + seven + " bob Vote in progress: \"set map\" [!vote y, !vote n]",
                              "ADDSTARTRECT 0 0 0 100 100"}));
    ASSERT_TRUE(w.votePromptShown);
    r.Sent([&] { w.SetLocalBattleStatus(true, false); });
    ASSERT_TRUE(w.ready);
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in | room 7");

    // bob leaves: the server closes his battle.
    const std::size_t from = w.state.console.size();
    ASSERT_TRUE(r.lobby.server.CloseBattle(7));
    ASSERT_TRUE(lobbytest::PumpUntil(r.lobby.window, Pump::Events, [&] { return Logged(w, "< BATTLECLOSED 7"); }));
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_EQ(w.RoomBattle(), nullptr);
    EXPECT_EQ(w.state.battles.Find(7), nullptr);
    EXPECT_TRUE(w.state.roomMembers.empty());
    EXPECT_TRUE(w.startRects.empty());
    EXPECT_FALSE(w.votePromptShown);
    EXPECT_FALSE(w.restoreSavedStatus);
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in");
    EXPECT_EQ(w.roomEndNotice, "battle 7 hosted by bob was closed");
    EXPECT_EQ(ChatOf(w, "battle").back(), "system: battle 7 hosted by bob was closed");
    EXPECT_EQ(LogSince(w, from), "battle 7 hosted by bob was closed; left its room\n");

    // A line typed on the Room page goes nowhere and stays in the field.
    w.SetActiveTab(kTabRoom);
    w.chatInput = "anyone still here?";
    EXPECT_EQ(r.Sent([&] { w.SendChat(); }), Lines{});
    EXPECT_EQ(w.chatInput, "anyone still here?");
    EXPECT_TRUE(Logged(w, "room chat blocked: not joined to a battle room yet"));

    // The next join asks for the join alone: there is no room to leave.
    w.battleList.selected = RowOf(w, 8);
    const Lines sent = r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(JoinPassword(sent[0], 8), "") << sent[0];
    EXPECT_FALSE(Contains(sent, "LEAVEBATTLE")) << ::testing::PrintToString(sent);
    EXPECT_FALSE(Logged(w, "< FAILED msg=not in battle\tcmd=LEAVEBATTLE"));
    EXPECT_EQ(w.roomBattleId, 8);
    EXPECT_EQ(w.roomEndNotice, "");
    EXPECT_EQ(RoomMemberNames(w), (Lines{"carol", "alice"}));
    // The closed battle's channel is no conversation of the Chat page:
    // choosing it changes nothing. This room's channel is the Room page.
    w.SetActiveTab(kTabChat);
    const std::string shown = w.state.currentChannel;
    w.SelectChatChannel(seven);
    EXPECT_EQ(w.activeTab, kTabChat);
    EXPECT_EQ(w.state.currentChannel, shown);
    w.SelectChatChannel(eight);
    EXPECT_EQ(w.activeTab, kTabRoom);
    w.chatInput = "still there?";
    EXPECT_EQ(r.Sent([&] { w.SendChat(); }), Lines{"SAYBATTLE still there?"});
}

TEST(BattleRoomSession, ARefusedJoinLeavesTheLobbyWhereItWas) {
    Room r;
    W& w = r.w;
    // dave's battle asks for a password that the list does not show.
    r.OpenBattle(9, "dave", "Nine", "secret");
    ASSERT_TRUE(r.LogIn());
    w.settings.last_ready = true;
    w.settings.last_spectator = false;

    // From the Battles page, outside a room: still there, in no room.
    w.activeTab = kTabBattles;
    w.battleList.selected = RowOf(w, 9);
    Lines sent = r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
    EXPECT_NE(JoinPassword(sent[0], 9), "");
    EXPECT_TRUE(Logged(w, "join battle failed: Incorrect password"));
    EXPECT_EQ(w.activeTab, kTabBattles);
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_EQ(w.RoomBattle(), nullptr);
    EXPECT_TRUE(w.state.roomMembers.empty());
    EXPECT_FALSE(w.restoreSavedStatus);
    EXPECT_FALSE(w.ready);
    EXPECT_EQ(w.roomEndNotice, "join battle failed: Incorrect password");
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in");

    // In a room, a refused join of the room's own battle leaves the room as
    // it is; the next room clears the notice of the refusal.
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(w.roomEndNotice, "");
    const std::string members = ::testing::PrintToString(RoomMemberNames(w));
    ASSERT_TRUE(r.lobby.Feed({"JOINBATTLEFAILED You are already in a battle"}));
    EXPECT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(::testing::PrintToString(RoomMemberNames(w)), members);
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in | room 7");
}

TEST(BattleRoomSession, ChatVotesAndTheStartBelongToTheirBattle) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    r.Join(RowOf(w, 7));
    ASSERT_TRUE(r.lobby.Feed({"SAID " + r.Channel(7) + " bob welcome to seven", "SAIDBATTLE bob Vote in progress: \"kick\""}));
    ASSERT_TRUE(Contains(ChatOf(w, "battle"), "bob: welcome to seven"));
    ASSERT_TRUE(w.votePromptShown);
    // Nobody answers the start here: it is still awaited when the room changes.
    EXPECT_EQ(r.Sent([&] { w.StartOrLaunch(); }), Lines{"SAYBATTLE !start"});
    ASSERT_TRUE(w.awaitingAutohostStart);

    r.Join(RowOf(w, 8));
    ASSERT_EQ(w.roomBattleId, 8);
    EXPECT_EQ(ChatOf(w, "battle"), Lines{});
    EXPECT_FALSE(w.votePromptShown);
    EXPECT_FALSE(w.awaitingAutohostStart);
    // A late line of battle 7 stays in its own channel; battle 8's are the room's.
    ASSERT_TRUE(r.lobby.Feed({"SAID " + r.Channel(7) + " bob late in seven", "SAID " + r.Channel(8) + " carol hello from eight"}));
    EXPECT_EQ(ChatOf(w, "battle"), Lines{"carol: hello from eight"});
    EXPECT_TRUE(Contains(ChatOf(w, r.Channel(7)), "bob: late in seven"));

    // Back in battle 7 (a room of its own again), nothing of 8 follows.
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(ChatOf(w, "battle"), Lines{});
}

TEST(BattleRoomSession, ReadyIsForgottenOnLeavingAndABattleJoinedByHandStartsNotReady) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    w.settings.last_ready = false;
    w.settings.last_spectator = false;
    // The first status sent in the room after each join.
    const auto joinStatus = [&](int id) {
        Lines sent;
        const Lines joined = r.Sent([&] {
            w.battleList.selected = RowOf(w, id);
            w.JoinSelectedBattle();
        });
        for (const std::string& line : joined)
            if (StartsWith(line, "MYBATTLESTATUS ")) return ReadStatusLine(line);
        ADD_FAILURE() << "no status after joining " << id << ": " << ::testing::PrintToString(joined);
        return Word{};
    };
    EXPECT_FALSE(joinStatus(7).ready);
    r.Sent([&] { w.SetLocalBattleStatus(true, false); });
    ASSERT_TRUE(w.ready);
    w.FlushSettings();
    ASSERT_TRUE(springlobby::LoadSettings().last_ready);
    // Leaving forgets it, in the settings file too: the same battle joined
    // again by hand starts not ready.
    r.Sent([&] { w.LeaveBattle(); });
    EXPECT_FALSE(w.settings.last_ready);
    w.FlushSettings();
    EXPECT_FALSE(springlobby::LoadSettings().last_ready);
    EXPECT_FALSE(joinStatus(7).ready);
    EXPECT_FALSE(w.ready);

    // Ready in battle 7, then another battle joined by hand: not ready, and
    // battle 7 after it neither.
    r.Sent([&] { w.SetLocalBattleStatus(true, false); });
    EXPECT_FALSE(joinStatus(8).ready);
    EXPECT_FALSE(w.ready);
    EXPECT_FALSE(w.settings.last_ready);
    EXPECT_FALSE(joinStatus(7).ready);

    // Ready in battle 7 when its host closes it: forgotten.
    r.Sent([&] { w.SetLocalBattleStatus(true, false); });
    ASSERT_TRUE(r.lobby.server.CloseBattle(7));
    ASSERT_TRUE(lobbytest::PumpUntil(r.lobby.window, Pump::Events, [&] { return Logged(w, "< BATTLECLOSED 7"); }));
    EXPECT_FALSE(w.settings.last_ready);

    // The server puts the player into battle 8 without a request: not ready.
    const Lines sent = r.Sent([&] { ASSERT_TRUE(r.lobby.server.JoinClientToBattle(8, "0badc0de")); });
    ASSERT_FALSE(sent.empty());
    EXPECT_FALSE(ReadStatusLine(sent[0]).ready) << sent[0];
    EXPECT_EQ(w.roomBattleId, 8);
    EXPECT_EQ(w.settings.last_battle_id, 8);
    EXPECT_FALSE(w.settings.last_ready);

    // Ready chosen in a room whose script password comes after it: kept
    // for that battle, in the settings file too.
    r.Sent([&] { w.LeaveBattle(); });
    w.HandleServerCommand("JOINBATTLE 7 0 " + r.Channel(7));
    ASSERT_EQ(w.roomBattleId, 7);
    r.Sent([&] { w.SetLocalBattleStatus(true, false); });
    w.HandleServerCommand("JOINEDBATTLE 7 " + w.state.userName + " feedface");
    EXPECT_EQ(w.settings.last_battle_id, 7);
    EXPECT_EQ(w.settings.last_script_password, "feedface");
    EXPECT_TRUE(w.settings.last_ready);
    w.FlushSettings();
    EXPECT_TRUE(springlobby::LoadSettings().last_ready);
}

TEST(BattleRoomSession, APasswordedBattleIsRefusedWithoutAsking) {
    Room r;
    W& w = r.w;
    r.OpenBattle(10, "erin", "Locked away", "secret", true);
    ASSERT_TRUE(r.LogIn());
    ASSERT_TRUE(w.state.battles.Find(10)->passworded);
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    w.activeTab = kTabBattles;
    const int lastBattle = w.settings.last_battle_id;

    // Nothing goes out, not even the leave of the room.
    w.battleList.selected = RowOf(w, 10);
    const std::size_t from = w.state.console.size();
    EXPECT_EQ(r.Sent([&] { w.JoinSelectedBattle(); }), Lines{});
    EXPECT_EQ(LogSince(w, from),
              "join battle 10 blocked: this battle needs a password; Quenmar does not send battle passwords\n");
    EXPECT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_EQ(w.activeTab, kTabBattles);
    EXPECT_EQ(RoomMemberNames(w), (Lines{"bob", "alice"}));
    EXPECT_EQ(w.settings.last_battle_id, lastBattle);
}

// The real server names a battle's channel after its founder's account, not
// after the battle: bob's battle 7 talks in "__battle__4". The room's chat,
// votes and the autohost's words come from that channel only.
TEST(BattleRoomSession, TheRoomsChatIsTheChannelTheServerNamed) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    const std::string seven = r.Channel(7), eight = r.Channel(8);
    ASSERT_EQ(seven, "__battle__4");
    ASSERT_EQ(eight, "__battle__5");
    // The list tells each battle's channel (BATTLEOPENED's last field).
    EXPECT_EQ(w.state.battles.Find(7)->channel, seven);
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(w.roomChannel, seven);
    EXPECT_EQ(w.RoomChatChannel(), seven);

    // The founder's lines, a vote and the player's own line are the room's;
    // a channel named after the battle's id is another battle's.
    w.activeTab = kTabRoom;
    w.chatInput = "hi all";
    EXPECT_EQ(r.Sent([&] { w.SendChat(); }), Lines{"SAYBATTLE hi all"});
    ASSERT_TRUE(r.lobby.Feed({"SAID " + seven + " bob welcome",
                              "SAID __battle__7 mallory another battle's line",
                              "SAID " + seven + " bob Vote in progress: \"set map\" [!vote y, !vote n]"}));
    EXPECT_EQ(ChatOf(w, "battle"),
              (Lines{"alice: hi all", "bob: welcome", "bob: Vote in progress: \"set map\" [!vote y, !vote n]"}));
    EXPECT_TRUE(w.votePromptShown);
    EXPECT_TRUE(Contains(ChatOf(w, "__battle__7"), "mallory: another battle's line"));
    // Typed on the Chat page into the room's channel, it is battle chat.
    w.SelectChatChannel(seven);
    w.chatInput = "from the chat page";
    EXPECT_EQ(r.Sent([&] { w.SendChat(); }), Lines{"SAYBATTLE from the chat page"});

    // A server that names no channel in its join reply: the one its list
    // named for the battle.
    ASSERT_TRUE(r.lobby.Feed({"JOINBATTLE 8 7654321"}));
    ASSERT_EQ(w.roomBattleId, 8);
    EXPECT_EQ(w.roomChannel, "");
    EXPECT_EQ(w.RoomChatChannel(), eight);
    ASSERT_TRUE(r.lobby.Feed({"SAID " + eight + " carol in eight", "SAID " + seven + " bob in seven"}));
    EXPECT_EQ(ChatOf(w, "battle"), Lines{"carol: in eight"});
}

// A battle its host has locked is refused on screen before anything is
// sent: the player stays in the room it is in. One whose player slots are
// full is joined as a spectator (the server would keep a player who asks
// for a full battle's slot a spectator anyway), and the room says so.
TEST(BattleRoomSession, ALockedBattleIsRefusedAndAFullOneJoinedAsASpectator) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    w.settings.last_spectator = false;
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    const auto tryJoin = [&](int id) {
        w.battleList.selected = RowOf(w, id);
        const std::size_t from = w.state.console.size();
        const Lines sent = r.Sent([&] { w.JoinSelectedBattle(); });
        return std::make_pair(sent, LogSince(w, from));
    };

    // carol locks battle 8.
    ASSERT_TRUE(r.lobby.Feed({"UPDATEBATTLEINFO 8 0 1 0 Comet Catcher Redux"}));
    ASSERT_TRUE(w.state.battles.Find(8)->locked);
    auto [sent, log] = tryJoin(8);
    EXPECT_EQ(sent, Lines{});
    EXPECT_EQ(log, "join battle 8 blocked: the battle is locked by its host\n");
    EXPECT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_EQ(RoomMemberNames(w), (Lines{"bob", "alice"}));

    // Unlocked, and its eight slots taken: carol and seven players (their
    // statuses told, so that the stand-in counts them as the server does).
    Lines joined = {"UPDATEBATTLEINFO 8 0 0 0 Comet Catcher Redux", "CLIENTBATTLESTATUS carol 1024 0"};
    for (int i = 1; i <= 7; ++i) {
        joined.push_back("JOINEDBATTLE 8 p" + std::to_string(i));
        joined.push_back("CLIENTBATTLESTATUS p" + std::to_string(i) + " 1024 0");
    }
    ASSERT_TRUE(r.lobby.Feed(joined));
    ASSERT_EQ(w.state.battles.Find(8)->players, 8);
    std::tie(sent, log) = tryJoin(8);
    ASSERT_GE(sent.size(), 2u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0], "LEAVEBATTLE");
    EXPECT_NE(JoinPassword(sent[1], 8), "");
    EXPECT_EQ(w.roomBattleId, 8);
    EXPECT_NE(log.find("battle 8 is full (8 of 8 players): joining it as a spectator\n"), std::string::npos) << log;
    EXPECT_NE(log.find("the battle is full: you joined as a spectator\n"), std::string::npos) << log;
    EXPECT_EQ(ChatOf(w, "battle").back(), "system: the battle is full: you joined as a spectator");
    // Its status is a spectator's; the player's own choice stays a player's.
    const auto status = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& line) {
        return StartsWith(line, "MYBATTLESTATUS ");
    });
    ASSERT_NE(status, sent.rend()) << ::testing::PrintToString(sent);
    EXPECT_TRUE(ReadStatusLine(*status).spectator) << *status;
    EXPECT_TRUE(w.spectator);
    EXPECT_FALSE(w.settings.last_spectator);
    // Asking for a player's slot there: the server keeps the spectator.
    sent = r.Sent([&] { w.SetLocalBattleStatus(false, false); });
    ASSERT_FALSE(sent.empty());
    EXPECT_FALSE(ReadStatusLine(sent.back()).spectator) << sent.back();
    EXPECT_TRUE(w.spectator);
    // Another battle with room is joined as the player chose.
    std::tie(sent, log) = tryJoin(7);
    EXPECT_EQ(w.roomBattleId, 7);
    EXPECT_EQ(log.find("full"), std::string::npos) << log;

    // A lock the list did not show yet: the server refuses, and the lobby,
    // which had to leave its room to ask, goes back into it.
    ASSERT_EQ(w.roomBattleId, 7);
    ASSERT_TRUE(r.lobby.server.Send("UPDATEBATTLEINFO 8 0 1 0 Comet Catcher Redux"));
    w.state.battles.Find(8)->locked = false;  // as if the update were still on its way
    std::tie(sent, log) = tryJoin(8);
    EXPECT_TRUE(Logged(w, "join battle failed: Battle is locked"));
    EXPECT_NE(log.find("carol refused: going back to battle 7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("carol refused: back in battle 7\n"), std::string::npos) << log;
    EXPECT_EQ(w.roomBattleId, 7);
}

// The host removes the player: the Room page and a notice say by whom, and
// the lobby does not go back into the battle by itself, not even after a
// lost connection.
TEST(BattleRoomSession, KickedOutOfTheRoomByItsHost) {
    Room r;
    W& w = r.w;
    ASSERT_TRUE(r.LogIn());
    r.Join(RowOf(w, 7));
    r.Sent([&] { w.SetLocalBattleStatus(true, false); });
    ASSERT_TRUE(w.settings.last_ready);
    w.activeTab = kTabRoom;

    ASSERT_TRUE(r.lobby.server.KickClient());
    ASSERT_TRUE(lobbytest::PumpUntil(r.lobby.window, Pump::Events, [&] { return Logged(w, "< LEFTBATTLE 7 alice"); }));
    EXPECT_TRUE(Logged(w, "removed from the battle by bob"));
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_EQ(w.roomEndNotice, "removed from the battle by bob");
    EXPECT_EQ(w.activeTab, kTabRoom);  // where the notice is
    EXPECT_FALSE(w.settings.last_ready);
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in");

    // A lost connection restores no room.
    r.lobby.server.CloseClient();
    ASSERT_TRUE(lobbytest::PumpUntil(r.lobby.window, Pump::Events, [&] { return !w.state.connected; }));
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_FALSE(w.roomRejoinPending);
    EXPECT_EQ(w.ConnectionSummary().find("rejoin"), std::string::npos) << w.ConnectionSummary();
}

// A host that decides who comes in answers when it has decided: the Room
// page says so meanwhile, and Leave takes the join back (the server's late
// yes is left at once).
TEST(BattleRoomSession, AJoinThatWaitsForItsHostAndIsTakenBack) {
    Room r;
    W& w = r.w;
    r.lobby.server.SetJoinApproval(8, true);
    ASSERT_TRUE(r.LogIn());
    w.battleList.selected = RowOf(w, 8);
    Lines sent = r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
    EXPECT_NE(JoinPassword(sent[0], 8), "");
    EXPECT_TRUE(r.lobby.server.JoinWaiting());
    EXPECT_EQ(w.roomBattleId, -1);
    ASSERT_NE(w.WaitedForBattle(), nullptr);
    EXPECT_EQ(w.WaitedForBattle()->founder, "carol");
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in | joining room 8");

    // Leave: nothing to leave on the server yet.
    EXPECT_EQ(r.Sent([&] { w.LeaveBattle(); }), Lines{});
    EXPECT_EQ(w.rejoinBattleId, -1);
    EXPECT_EQ(w.WaitedForBattle(), nullptr);
    EXPECT_TRUE(Logged(w, "join of battle 8 taken back"));
    // The host says yes afterwards: out again at once.
    sent = r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(true)); });
    EXPECT_EQ(sent, Lines{"LEAVEBATTLE"});
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_EQ(w.ConnectionSummary(), "connected | logged in");

    // Asked again, and refused by the host: said as the server words it.
    w.battleList.selected = RowOf(w, 8);
    r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_TRUE(r.lobby.server.JoinWaiting());
    r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(false, "not now")); });
    EXPECT_TRUE(Logged(w, "join battle failed: Access denied by host (not now)"));
    EXPECT_EQ(w.roomEndNotice, "join battle failed: Access denied by host (not now)");
    EXPECT_EQ(w.rejoinBattleId, -1);

    // Let in: the room, as any join.
    r.Sent([&] { w.JoinSelectedBattle(); });
    r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(true)); });
    EXPECT_EQ(w.roomBattleId, 8);
    EXPECT_EQ(RoomMemberNames(w), (Lines{"carol", "alice"}));
}

// A request taken back is still the server's (it has no command to take
// one back): asked again before the host answered, the lobby says so in
// words and sends nothing, and the host's late yes lets the player in. A
// join refused by the host of another battle, for which the player left
// its room, goes back into that room and says so.
TEST(BattleRoomSession, AHeldRequestIsWaitedForAndARefusalGoesBackToTheRoom) {
    Room r;
    W& w = r.w;
    r.lobby.server.SetJoinApproval(8, true);
    ASSERT_TRUE(r.LogIn());
    w.battleList.selected = RowOf(w, 8);
    r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_TRUE(r.lobby.server.JoinWaiting());
    r.Sent([&] { w.LeaveBattle(); });
    // Asked again: nothing sent, no "Waiting for JOINBATTLEACCEPT" in raw
    // words, the join waits.
    std::size_t from = w.state.console.size();
    w.battleList.selected = RowOf(w, 8);
    EXPECT_EQ(r.Sent([&] { w.JoinSelectedBattle(); }), Lines{});
    EXPECT_EQ(LogSince(w, from), "join battle 8: still waiting for carol to answer the earlier request\n");
    ASSERT_NE(w.WaitedForBattle(), nullptr);
    EXPECT_EQ(w.WaitedForBattle()->id, 8);
    // The late yes: in, and staying.
    Lines sent = r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(true)); });
    EXPECT_FALSE(Contains(sent, "LEAVEBATTLE")) << ::testing::PrintToString(sent);
    EXPECT_EQ(w.roomBattleId, 8);

    // Where the lobby did not know of a request held, the server's raw
    // refusal reads the same words, and the join still waits.
    r.Sent([&] { w.LeaveBattle(); });
    w.battleList.selected = RowOf(w, 8);
    r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_TRUE(r.lobby.server.JoinWaiting());
    from = w.state.console.size();
    w.cancelledJoinBattleId = -1;  // as if the lobby had forgotten it
    r.Sent([&] { w.JoinSelectedBattle(); });
    EXPECT_NE(LogSince(w, from).find("join battle 8: still waiting for carol to answer the earlier request\n"),
              std::string::npos)
        << LogSince(w, from);
    EXPECT_EQ(w.rejoinBattleId, 8);
    r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(false, "no room")); });
    EXPECT_EQ(w.rejoinBattleId, -1);

    // In bob's room, carol's battle asked for and refused by carol: back
    // in bob's battle, said in the room, not a second time.
    r.Join(RowOf(w, 7));
    ASSERT_EQ(w.roomBattleId, 7);
    w.battleList.selected = RowOf(w, 8);
    sent = r.Sent([&] { w.JoinSelectedBattle(); });
    EXPECT_EQ(sent.front(), "LEAVEBATTLE");
    EXPECT_EQ(w.roomBattleId, -1);
    from = w.state.console.size();
    sent = r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(false, "private game")); });
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(JoinPassword(sent.front(), 7), "") << sent.front();
    EXPECT_EQ(w.roomBattleId, 7);
    const std::string log = LogSince(w, from);
    EXPECT_NE(log.find("join battle failed: Access denied by host (private game)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("carol refused: back in battle 7\n"), std::string::npos) << log;
    EXPECT_EQ(ChatOf(w, "battle").back(), "system: carol refused: back in battle 7");
    EXPECT_EQ(w.roomEndNotice, "");
    // Closed meanwhile: nothing to go back to; the lobby is in no room.
    w.battleList.selected = RowOf(w, 8);
    r.Sent([&] { w.JoinSelectedBattle(); });
    ASSERT_TRUE(r.lobby.Feed({"BATTLECLOSED 7"}));
    r.Sent([&] { ASSERT_TRUE(r.lobby.server.AnswerJoinRequest(false)); });
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_EQ(w.rejoinBattleId, -1);
    const Lines lines = r.lobby.server.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("JOINBATTLE 7 ", 0) == 0; }),
              2);  // the join by hand and the one back
}

}  // namespace
