// Sessions recorded from a real lobby server, replayed line by line from the
// stand-in (silent: it only sends what the recording's server sent) into a
// running lobby window; the lobby state is checked after each line.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "lobby/core/Protocol.h"
#include "tests/lobby/window/commands/LiveLobby.h"

namespace {

using lobbytest::ChannelMembers;
using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;
using lobbytest::RoomMemberNames;
using W = SpringLobbyWindow;
using Check = std::function<void(W&, LiveLobby&)>;

// The lines the recording's server sent, in order.
std::vector<std::string> ServerLines(const std::string& file) {
    // Keeps the rows of the recording that the server sent and cuts off what stands before the
    // text. A file that cannot be opened gives an empty list, which Replay refuses by its line
    // count.
    std::ifstream in(std::string(QUENMAR_TEST_DATA_DIR) + "/protocol-transcripts/" + file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A row is a time, then " S " and the text. In " 0.52 S PONG" the time starts at 1, the
        // blank after it is at 5, " S " matches there, and the text from 8 on is kept.
        std::size_t i = line.find_first_not_of(' ');
        i = line.find(' ', i);  // after the time
        // Skips rows of another kind, such as what the client sent. The npos test comes first
        // because compare would throw on a row that has no blank after its time, which includes a
        // row of blanks only.
        if (i == std::string::npos || line.compare(i, 3, " S ") != 0) continue;
        lines.push_back(line.substr(i + 3));
    }
    return lines;
}

// An absent member fails the test without stopping it: the caller gets a default RoomMember
// instead of a null pointer, so the rest of the replay still runs. The empty value is static
// because a reference to it is returned.
const springlobby::RoomMember& Member(const W& w, const std::string& name) {
    static const springlobby::RoomMember none;
    const springlobby::RoomMember* m = w.state.roomMembers.Find(name);
    EXPECT_NE(m, nullptr) << name;
    return m ? *m : none;
}

// Works like Member: an unknown channel or one without messages is reported under its name, and an
// empty message stands in, so back() is not called on an empty list.
const springlobby::ChatMessage& LastMessage(const W& w, const std::string& channel) {
    static const springlobby::ChatMessage none;
    const springlobby::ChatChannel* c = w.state.channels.Find(channel);
    EXPECT_TRUE(c && !c->messages.empty()) << channel;
    return c && !c->messages.empty() ? c->messages.back() : none;
}

// Replays the file; checks[line] runs after each line equal to it, and
// every line is followed by the checks that hold after any line.
void Replay(LiveLobby& lobby, const std::string& file, const std::map<std::string, Check>& checks) {
    const std::vector<std::string> lines = ServerLines(file);
    // Guards against a wrong path or a truncated recording. Without it an empty file would run no
    // per-line expectations at all.
    ASSERT_GT(lines.size(), 40u);
    std::set<std::string> met;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The number counts the server lines kept by ServerLines, not the rows of the file, so a
        // failure is best looked up by the text shown after it.
        SCOPED_TRACE(file + " line " + std::to_string(i + 1) + ": " + lines[i]);
        // One line per Feed, so that a check sees the state just after its own line and before the
        // next one changes it.
        ASSERT_TRUE(lobby.Feed({lines[i]}));
        W& w = lobby.window;
        // Received lines are logged with "< " in front. JOINEDBATTLE is exempt because it can
        // carry a script password, which the log shows as stars; the joining test checks that
        // masked form itself.
        EXPECT_TRUE(Logged(w, "< " + lines[i]) || lines[i].rfind("JOINEDBATTLE", 0) == 0);
        // The battle list on screen must hold the same ids in the same order as the lobby state,
        // after lines that have nothing to do with battles too.
        std::vector<int> listed, shown;
        for (const springlobby::BattleInfo& b : w.state.battles) listed.push_back(b.id);
        for (const springlobby::BattleInfo& b : w.battleList.battles) shown.push_back(b.id);
        EXPECT_EQ(listed, shown);
        // The selection is an index into the list, not a battle id: -1 while the list is empty,
        // and the first row as soon as a battle is there.
        EXPECT_EQ(w.battleList.selected, listed.empty() ? -1 : 0);
        // Checks are found by the whole text of the line, so one blank or tab of difference means
        // no match. If a line occurs twice in the recording, its check runs twice.
        if (const auto it = checks.find(lines[i]); it != checks.end()) {
            it->second(w, lobby);
            met.insert(lines[i]);
        }
    }
    // A check whose line did not come is a failure. Otherwise a typing error in a key, or a new
    // recording with other text, would silently drop the check.
    for (const auto& [line, check] : checks) EXPECT_TRUE(met.count(line)) << "no line " << line;
}

// A window connected to the silent stand-in as user, with a registration
// asked for before the greeting, as the recorded client did.
void Start(LiveLobby& lobby) {
    lobby.server.SetSilent(true);
    lobby.window.settings.registration_email = lobby.window.settings.username + "@example.org";
    lobby.window.Connect();
    // Connecting finishes while events are pumped, so the test waits for the connected state
    // before it asks for the registration.
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return lobby.window.state.connected; }));
    lobby.window.RequestRegistration();
    // With no greeting received yet the request is only remembered. The TASSERVER line later
    // clears the flag and sends the command.
    EXPECT_TRUE(lobby.window.registrationPending);
}

// The session of a player who registers, accepts the terms, chats, joins another user's battle and
// leaves it again. The checks build on each other: later ones count on users, channels and the
// battle set up by earlier lines.
TEST(ServerTranscripts, JoiningClient) {
    LiveLobby lobby("quenmar_d5", "pw");
    Start(lobby);
    // The password goes out as a digest, so the expected command is built with the same function
    // instead of a literal.
    const std::string digest = springlobby::PasswordDigest("pw");
    Replay(lobby, "joining-client.txt",
           {
               {"TASSERVER unknown * 8201 0",
                [&](W& w, LiveLobby& l) {
                    // The greeting releases the registration that Start asked for. The test itself
                    // makes no call here; the line alone causes the command.
                    EXPECT_TRUE(w.handshakeReceived);
                    EXPECT_FALSE(w.registrationPending);
                    EXPECT_EQ(l.NextSent("REGISTER"), "REGISTER quenmar_d5 " + digest + " quenmar_d5@example.org");
                }},
               {"REGISTRATIONACCEPTED",
                [&](W& w, LiveLobby& l) {
                    EXPECT_TRUE(Logged(w, "registration accepted: check your email for the verification code, then "
                                          "enter it and press Confirm Code"));
                    // The window logs in by itself once the account is accepted, without a second
                    // request by the user.
                    EXPECT_EQ(l.NextSent("LOGIN"), springlobby::BuildLoginCommand("quenmar_d5", "pw"));
                }},
               {"AGREEMENTEND",
                [](W& w, LiveLobby& l) {
                    EXPECT_TRUE(Logged(w, "server agreement received"));
                    EXPECT_TRUE(Logged(w, "server agreement complete: read it, enter the e-mailed code if it asks "
                                          "for one, then accept it"));
                    // The terms in the dialog; this server sent no code, and
                    // the accepted terms go back with the code field empty.
                    EXPECT_TRUE(w.agreementOpen);
                    // The collected terms end with a line feed, which is part of the expected
                    // text.
                    EXPECT_EQ(w.agreementText, "No user agreement detected. If this server is in production, please "
                                               "report this issue immediately!\n");
                    // With an empty code field the command must be the bare word, without a blank
                    // or an empty argument after it.
                    w.RequestConfirmation();
                    EXPECT_EQ(l.NextSent("CONFIRMAGREEMENT"), "CONFIRMAGREEMENT");
                }},
               {"DENIED Please take at least a few seconds to read our terms of service!",
                [](W& w, LiveLobby&) {
                    EXPECT_FALSE(w.state.loggedIn);
                    EXPECT_TRUE(Logged(w, "login/confirmation denied: Please take at least a few seconds to read our "
                                          "terms of service!"));
                    // The refusal shows in the dialog, which stays open.
                    EXPECT_TRUE(w.agreementOpen);
                    // The dialog shows the server's words only, while the log puts its own
                    // introduction before them.
                    EXPECT_EQ(w.agreementError, "Please take at least a few seconds to read our terms of service!");
                }},
               {"ACCEPTED quenmar_d5",
                [](W& w, LiveLobby& l) {
                    EXPECT_TRUE(w.state.loggedIn);
                    EXPECT_FALSE(w.agreementOpen);
                    EXPECT_EQ(w.state.userName, "quenmar_d5");
                    // These three commands follow from ACCEPTED alone: the own status, the join of
                    // the main channel and the request for the channel list.
                    EXPECT_EQ(l.NextSent("MYSTATUS"), "MYSTATUS 0");
                    EXPECT_EQ(l.NextSent("JOIN"), "JOIN main");
                    EXPECT_EQ(l.NextSent("CHANNELS"), "CHANNELS");
                }},
               {"ADDUSER ChanServ ?? None ChanServ",
                [](W& w, LiveLobby&) { EXPECT_EQ(w.state.users.Find("ChanServ")->info, "?? None ChanServ"); }},
               {"CLIENTSTATUS ChanServ 64",
                [](W& w, LiveLobby&) {
                    // 64 has only bit 6 set, and neither inGame, away nor rank may be read from
                    // that bit. A wrong shift or mask would show up in one of them.
                    const springlobby::LobbyUser& u = *w.state.users.Find("ChanServ");
                    EXPECT_FALSE(u.inGame);
                    EXPECT_FALSE(u.away);
                    EXPECT_EQ(u.rank, 0);
                    // A status line must leave the info text from ADDUSER as it was.
                    EXPECT_EQ(u.info, "?? None ChanServ");
                }},
               {"ADDUSER rawbob_5 ?? 1 RawClient 1.0",
                [](W& w, LiveLobby&) { EXPECT_EQ(w.state.users.size(), 3u); }},
               {"CLIENTS main quenmar_d5",
                [](W& w, LiveLobby&) { EXPECT_EQ(ChannelMembers(w, "main"), std::vector<std::string>{"quenmar_d5"}); }},
               {"CLIENTS quentest5 quenmar_d5 rawbob_5",
                [](W& w, LiveLobby&) {
                    // Members keep the order in which the CLIENTS line names them.
                    EXPECT_EQ(ChannelMembers(w, "quentest5"), (std::vector<std::string>{"quenmar_d5", "rawbob_5"}));
                }},
               {"SAID quentest5 rawbob_5 hi from the raw client ü",
                [](W& w, LiveLobby&) {
                    // The text is everything after the sender, blanks and UTF-8 included; it is
                    // not split into further words.
                    EXPECT_EQ(LastMessage(w, "quentest5").text, "hi from the raw client ü");
                    EXPECT_EQ(LastMessage(w, "quentest5").sender, "rawbob_5");
                }},
               {"SAIDEX quentest5 rawbob_5 waves ü",
                [](W& w, LiveLobby&) { EXPECT_EQ(LastMessage(w, "quentest5").text, "* waves ü"); }},
               {"BATTLEOPENED 1 0 0 rawbob_5 127.0.0.1 8452 8 0 0 1234567 spring\t105.1.1-2511-g747f18b\tComet "
                "Catcher Redux\tQuen test battle with blanks\tBalanced Annihilation V9.46\t__battle__1",
                [](W& w, LiveLobby&) {
                    // Blanks separate the words up to the engine name, tabs the parts after it.
                    // That is why the map "Comet Catcher Redux" and the title with blanks each
                    // stay whole.
                    const springlobby::BattleInfo& b = *w.state.battles.Find(1);
                    EXPECT_EQ(b.founder, "rawbob_5");
                    EXPECT_EQ(b.engineName, "spring");
                    EXPECT_EQ(b.engineVersion, "105.1.1-2511-g747f18b");
                    EXPECT_EQ(b.map, "Comet Catcher Redux");
                    EXPECT_EQ(b.title, "Quen test battle with blanks");
                    EXPECT_EQ(b.game, "Balanced Annihilation V9.46");
                    // The founder counts as a player from the start, although no join line names
                    // him.
                    EXPECT_EQ(b.players, 1);
                    // A battle that opens is only listed. Being in its room takes a JOINBATTLE
                    // reply.
                    EXPECT_EQ(w.roomBattleId, -1);
                }},
               {"SAID quentest5 quenmar_d5 hello from Quenmar: héllo wörld ✓ 日本  two  blanks\tand a tab",
                [](W& w, LiveLobby&) {
                    // The double blanks and the tab must come through unchanged, so the message
                    // may not be split at blanks and joined again.
                    EXPECT_EQ(LastMessage(w, "quentest5").text, "hello from Quenmar: héllo wörld ✓ 日本  two  blanks\tand a tab");
                }},
               {"JOINBATTLE 1 7654321 __battle__1",
                [](W& w, LiveLobby&) {
                    // The reply to the own join opens the room and brings its tab to the front.
                    EXPECT_EQ(w.roomBattleId, 1);
                    EXPECT_EQ(w.activeTab, kTabRoom);
                    // The hash is the reply's 7654321, not the 1234567 of the line that opened the
                    // battle.
                    EXPECT_EQ(w.state.battles.Find(1)->hashCode, "7654321");
                    // The founder is listed first, and the local user is added after him.
                    EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"rawbob_5", "quenmar_d5"}));
                    EXPECT_TRUE(Logged(w, "joined battle room 1"));
                }},
               {"JOINEDBATTLE 1 quenmar_d5 a1b2c3d4",
                [](W& w, LiveLobby&) {
                    // When the line names the local user, the battle id and the script password go
                    // to the settings as well as to the battle. The hosting test shows the other
                    // case, where the password belongs to someone else.
                    EXPECT_EQ(w.settings.last_battle_id, 1);
                    EXPECT_EQ(w.settings.last_script_password, "a1b2c3d4");
                    EXPECT_EQ(w.state.battles.Find(1)->scriptPassword, "a1b2c3d4");
                    // The log must show stars in place of the password, which is why Replay does
                    // not look for this line as it was sent.
                    EXPECT_TRUE(Logged(w, "< JOINEDBATTLE 1 quenmar_d5 ********"));
                    EXPECT_EQ(w.state.battles.Find(1)->players, 2);
                }},
               {"CLIENTBATTLESTATUS quenmar_d5 0 0",
                [](W& w, LiveLobby&) {
                    // Status 0 has the player bit (1024) clear, so it reads as a spectator.
                    EXPECT_TRUE(Member(w, "quenmar_d5").spectator);
                    EXPECT_EQ(Member(w, "quenmar_d5").colour, 0);
                    // The founder's status not seen yet: the server's count.
                    EXPECT_EQ(w.state.battles.Find(1)->spectators, 0);
                }},
               {"CLIENTBATTLESTATUS rawbob_5 4195330 255",
                [](W& w, LiveLobby&) {
                    // 4195330 is 4194304 + 1024 + 2: sync 1, a player and ready. The team bits are
                    // clear, so the team is 0.
                    const springlobby::RoomMember& bob = Member(w, "rawbob_5");
                    EXPECT_TRUE(bob.ready);
                    EXPECT_FALSE(bob.spectator);
                    EXPECT_EQ(bob.team, 0);
                    EXPECT_EQ(bob.sync, 1);
                    EXPECT_EQ(bob.colour, 255);
                    // Both statuses are known now, so the members are counted: the founder is the
                    // one player, and the local user with status 0 is the one spectator.
                    EXPECT_EQ(w.state.battles.Find(1)->players, 1);
                    EXPECT_EQ(w.state.battles.Find(1)->spectators, 1);
                }},
               {"REQUESTBATTLESTATUS",
                [](W& w, LiveLobby& l) {
                    EXPECT_EQ(w.team, 1);  // team 0 is the founder's
                    EXPECT_EQ(l.NextSent("MYBATTLESTATUS"), springlobby::BuildMyBattleStatusCommand(
                                                                false, false, w.team, w.ally, 0, springlobby::kUnsynced));
                }},
               {"CLIENTBATTLESTATUS quenmar_d5 4195334 0",
                [](W& w, LiveLobby&) {
                    // 4195334 is the founder's 4195330 plus 4, and that 4 is team 1. The same user
                    // was a spectator before, so the flag has to be cleared again.
                    EXPECT_FALSE(Member(w, "quenmar_d5").spectator);
                    EXPECT_TRUE(Member(w, "quenmar_d5").ready);
                    EXPECT_EQ(Member(w, "quenmar_d5").team, 1);
                    EXPECT_EQ(w.state.battles.Find(1)->players, 2);
                }},
               {"SAID __battle__1 quenmar_d5 battle hello ✓",
                [](W& w, LiveLobby&) {
                    // A message to the battle's own channel is also found under "battle", so both
                    // names have to give the same last message.
                    EXPECT_EQ(LastMessage(w, "__battle__1").text, "battle hello ✓");
                    EXPECT_EQ(LastMessage(w, "battle").text, "battle hello ✓");
                }},
               {"SETSCRIPTTAGS game/modoptions/maptitle=Two  Words\tgame/players/quenmar_d5/skill=[25.3]",
                [](W& w, LiveLobby&) {
                    // Tabs separate the tags, so the two blanks inside the title belong to the
                    // value and must stay.
                    EXPECT_EQ(w.state.battles.Find(1)->scriptTags.at("game/modoptions/maptitle"), "Two  Words");
                    // The tag's path names the player, and the number is taken out of its
                    // brackets: "[25.3]" gives 25.3 on that member.
                    EXPECT_DOUBLE_EQ(Member(w, "quenmar_d5").skill, 25.3);
                }},
               {"UPDATEBATTLEINFO 1 1 0 1234567 Comet Catcher Redux",
                [](W& w, LiveLobby&) {
                    // In the room every member's status is known (two
                    // players): they count, not the server's count, which
                    // lags behind the statuses.
                    EXPECT_EQ(w.state.battles.Find(1)->listedSpectators, 1);
                    // The line lists 1 spectator, and that number is kept apart in
                    // listedSpectators, while the count shown comes from the two known statuses.
                    EXPECT_EQ(w.state.battles.Find(1)->spectators, 0);
                    EXPECT_EQ(w.state.battles.Find(1)->players, 2);
                    EXPECT_FALSE(w.state.battles.Find(1)->locked);
                }},
               {"CLIENTBATTLESTATUS quenmar_d5 4194304 0",
                [](W& w, LiveLobby&) { EXPECT_TRUE(Member(w, "quenmar_d5").spectator); }},
               {"LEFTBATTLE 1 quenmar_d5",
                [](W& w, LiveLobby&) {
                    // The own leave closes the room: no room id, no members, and the view goes
                    // back to the battle list. The battle itself stays listed with its founder.
                    EXPECT_EQ(w.roomBattleId, -1);
                    EXPECT_EQ(w.activeTab, kTabBattles);
                    EXPECT_TRUE(w.state.roomMembers.empty());
                    EXPECT_EQ(w.state.battles.Find(1)->players, 1);
                    EXPECT_EQ(w.state.battles.Find(1)->spectators, 0);
                }},
               {"BATTLECLOSED 1", [](W& w, LiveLobby&) { EXPECT_TRUE(w.state.battles.empty()); }},
               {"LEFT quentest5 rawbob_5 disconnected",
                [](W& w, LiveLobby&) { EXPECT_EQ(ChannelMembers(w, "quentest5"), std::vector<std::string>{"quenmar_d5"}); }},
               {"REMOVEUSER rawbob_5",
                [](W& w, LiveLobby&) {
                    // The user has to go from both places. An entry left in userBattles would
                    // still tie a battle to someone who is gone.
                    EXPECT_FALSE(w.state.users.Contains("rawbob_5"));
                    EXPECT_EQ(w.userBattles.Find("rawbob_5"), nullptr);
                }},
           });
}

// The same battle seen by its founder. It covers what differs for a host: the own battle opening,
// others joining and leaving, and the end of the room by BATTLECLOSED.
TEST(ServerTranscripts, HostingClient) {
    LiveLobby lobby("rawbob_5", "pw");
    Start(lobby);
    Replay(lobby, "hosting-client.txt",
           {
               {"TASSERVER unknown * 8201 0", [](W& w, LiveLobby&) { EXPECT_TRUE(w.handshakeReceived); }},
               {"ACCEPTED rawbob_5", [](W& w, LiveLobby&) { EXPECT_EQ(w.state.userName, "rawbob_5"); }},
               {"JOINED quentest5 quenmar_d5",
                [](W& w, LiveLobby&) {
                    // JOINED adds the newcomer at the end, behind the members already there.
                    EXPECT_EQ(ChannelMembers(w, "quentest5"), (std::vector<std::string>{"rawbob_5", "quenmar_d5"}));
                }},
               {"BATTLEOPENED 1 0 0 rawbob_5 127.0.0.1 8452 8 0 0 1234567 spring\t105.1.1-2511-g747f18b\tComet "
                "Catcher Redux\tQuen test battle with blanks\tBalanced Annihilation V9.46\t__battle__1",
                [](W& w, LiveLobby&) {
                    EXPECT_EQ(w.state.battles.Find(1)->players, 1);
                    EXPECT_EQ(w.roomBattleId, -1);  // the room opens with the join reply
                }},
               {"JOINBATTLE 1 7654321 __battle__1",
                [](W& w, LiveLobby&) {
                    EXPECT_EQ(w.roomBattleId, 1);
                    // The founder and the local user are the same person here and must appear
                    // once, not twice.
                    EXPECT_EQ(RoomMemberNames(w), std::vector<std::string>{"rawbob_5"});
                }},
               {"REQUESTBATTLESTATUS",
                [](W& w, LiveLobby& l) {
                    // Team and ally 1 are free: kept as they are.
                    EXPECT_FALSE(Logged(w, "assigned free player slot: team=1 ally=1"));
                    // Nobody else is in the room, so no slot is taken and the reply carries team 0
                    // and ally 0. In the joining test the founder's team 0 moved the player to 1.
                    EXPECT_EQ(l.NextSent("MYBATTLESTATUS"),
                              springlobby::BuildMyBattleStatusCommand(false, false, 0, 0, 0, springlobby::kUnsynced));
                }},
               {"JOINEDBATTLE 1 quenmar_d5 a1b2c3d4",
                [](W& w, LiveLobby&) {
                    // For another user the line adds a member to the open room and raises the
                    // player count to two.
                    EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"rawbob_5", "quenmar_d5"}));
                    // Another player's script password is not the local one.
                    EXPECT_NE(w.settings.last_script_password, "a1b2c3d4");
                    EXPECT_EQ(w.state.battles.Find(1)->players, 2);
                }},
               {"CLIENTBATTLESTATUS quenmar_d5 4195334 0",
                [](W& w, LiveLobby&) {
                    // The same number as in the joining test, 4195334, must give the same team 1
                    // and ready flag for a remote member.
                    EXPECT_EQ(Member(w, "quenmar_d5").team, 1);
                    EXPECT_TRUE(Member(w, "quenmar_d5").ready);
                }},
               {"SETSCRIPTTAGS game/modoptions/maptitle=Two  Words\tgame/players/quenmar_d5/skill=[25.3]",
                [](W& w, LiveLobby&) { EXPECT_DOUBLE_EQ(Member(w, "quenmar_d5").skill, 25.3); }},
               {"LEFTBATTLE 1 quenmar_d5",
                [](W& w, LiveLobby&) {
                    // When someone else leaves, only that member goes and the chat gets a notice.
                    // The host's room stays open.
                    EXPECT_EQ(RoomMemberNames(w), std::vector<std::string>{"rawbob_5"});
                    EXPECT_EQ(w.chatLog.back().text, "quenmar_d5 left the room");
                    EXPECT_EQ(w.roomBattleId, 1);
                }},
               // The host's own leave: the server closes the battle and
               // sends no LEFTBATTLE; the room ends with it.
               {"BATTLECLOSED 1",
                [](W& w, LiveLobby&) {
                    EXPECT_TRUE(w.state.battles.empty());
                    // Without a LEFTBATTLE the closing line has to clear the room id and the
                    // members itself, or the window would stay in a room that no longer exists.
                    EXPECT_EQ(w.roomBattleId, -1);
                    EXPECT_TRUE(w.state.roomMembers.empty());
                    EXPECT_EQ(w.chatLog.back().text, "battle 1 hosted by rawbob_5 was closed");
                }},
           });
}

}  // namespace
