// Scripted server sessions through a running lobby window: the stand-in
// sends each step's lines over a real socket, the window's event pump hands
// them to the server-command handling, and the step checks the lobby state.
#include <gtest/gtest.h>

#include <functional>

#include "lobby/core/Protocol.h"
#include "tests/lobby/window/commands/LiveLobby.h"

namespace {

using lobbytest::ChannelMembers;
using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;
using lobbytest::RoomMemberNames;
using W = SpringLobbyWindow;

// Drives a logged-in lobby window through server sessions, one group of protocol lines at a time,
// and checks what each group leaves in the window. A test logs in first, then RunSteps feeds a
// step's lines and runs its check before the next step. Steps share one window and are not reset,
// so each builds on the users, battles, room and chat left by those before it, and reordering them
// changes the expected values. The last test works without steps, because it has to drop the
// connection and log in a second time.
struct Step {
    const char* what;
    // Fed as one group: the check sees only the state after the last line, so a malformed line
    // placed last also proves that it undid nothing.
    std::vector<std::string> lines;
    // Takes the lobby as well as the window, for checks that read what the window sent back with
    // NextSent.
    std::function<void(W&, LiveLobby&)> check;
};

// Returns void because gtest's ASSERT macros need it. A failed Feed leaves this function and skips
// the remaining steps, while a failed ASSERT inside a check leaves only that lambda, so the next
// step still runs.
void RunSteps(LiveLobby& lobby, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        // Puts the step's name in each failure message; without it a failure in a check would not
        // say which state of the session it saw.
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(lobby.Feed(step.lines));
        step.check(lobby.window, lobby);
    }
}

// The pointer leads into the live member list, so checks look a member up again after each Feed
// instead of keeping it across steps.
const springlobby::RoomMember* Member(const W& w, const std::string& name) { return w.state.roomMembers.Find(name); }

// The fields up to the hash are separated by blanks and those after it by TABs, which is what lets
// the map, title and game contain blanks. The channel's number, 4, differs from the battle's id,
// 7, so mixing up the two would show.
const std::string kBattle7 = "BATTLEOPENED 7 0 0 bob 10.0.0.7 8452 8 0 0 1234567 recoil\t2025.01.6\t"
                             "Comet Catcher Redux\tSeven with blanks\tBalanced Annihilation V9.46\t__battle__4";

// The user and battle lines are queued on the server before LogIn, so they arrive as part of the
// login itself and not as later updates.
TEST(ServerCommandSessions, LoginBurstChannelsAndChat) {
    LiveLobby lobby;
    for (const char* line : {"ADDUSER bob DE 4 Fernclient 0.27", "ADDUSER carol ?? 8 Quenmar 0.1", "ADDUSER dave",
                             kBattle7.c_str(), "JOINEDBATTLE 7 carol", "UPDATEBATTLEINFO 7 1 1 999 Comet Catcher Redux",
                             "CLIENTSTATUS carol 13"})
        lobby.server.AddLoginInfoLine(line);
    ASSERT_TRUE(lobby.LogIn());
    W& w = lobby.window;
    EXPECT_TRUE(w.state.loggedIn);
    EXPECT_EQ(w.state.userName, "alice");
    // NextSent moves past the line it returns, so these four calls also check the order in which
    // the window sends its commands.
    EXPECT_EQ(lobby.NextSent("LOGIN "), "LOGIN alice " + springlobby::PasswordDigest("secret") + " 0 * Quenmar 0.1\t0\tu sp");
    EXPECT_EQ(lobby.NextSent("MYSTATUS"), "MYSTATUS 0");
    EXPECT_EQ(lobby.NextSent("JOIN"), "JOIN main");
    EXPECT_EQ(lobby.NextSent("CHANNELS"), "CHANNELS");
    ASSERT_EQ(w.state.users.size(), 5u);  // ChanServ, alice, bob, carol, dave
    EXPECT_EQ(w.state.users.Find("bob")->info, "DE 4 Fernclient 0.27");
    EXPECT_EQ(w.state.users.Find("dave")->info, "");
    const springlobby::LobbyUser& carol = *w.state.users.Find("carol");
    // Status 13 is binary 1101: bit 0 set is in game, bit 1 clear is not away, and the bits from 2
    // up give rank 13 >> 2 = 3.
    EXPECT_TRUE(carol.inGame);
    EXPECT_FALSE(carol.away);
    EXPECT_EQ(carol.rank, 3);
    EXPECT_EQ(carol.info, "?? 8 Quenmar 0.1");
    ASSERT_EQ(w.state.battles.size(), 1u);
    const springlobby::BattleInfo& b = w.state.battles[0];
    EXPECT_EQ(b.title, "Seven with blanks");
    EXPECT_EQ(b.map, "Comet Catcher Redux");
    EXPECT_EQ(b.game, "Balanced Annihilation V9.46");
    // Two users (the founder and carol), one of them a spectator as the
    // server counts them.
    EXPECT_EQ(b.players, 1);
    // Comes from UPDATEBATTLEINFO "7 1 1 999 ...": one spectator, locked, map hash, then the map
    // name. Players are not sent but derived, here 2 users - 1 spectator = 1.
    EXPECT_EQ(b.spectators, 1);
    EXPECT_TRUE(b.locked);
    EXPECT_EQ(b.syncState, springlobby::BattleSyncState::MissingAll);  // nothing is installed here
    // The battle list shown to the user has to follow the state, with the same derived player
    // count.
    ASSERT_EQ(w.battleList.battles.size(), 1u);
    EXPECT_EQ(w.battleList.selected, 0);
    EXPECT_EQ(w.battleList.battles[0].players, 1);

    RunSteps(lobby,
        {
            {"channels",
             {"JOIN main", "JOINED main alice", "CLIENTS main alice bob carol", "JOINED main dave", "JOINED main bob",
              "LEFT main carol", "CHANNEL dev 3 the topic", "CHANNELS x y", "JOINED", "LEFT main"},
             [](W& w, LiveLobby&) {
                 // CLIENTS names alice, bob and carol; dave joins and carol leaves. The second
                 // JOINED for bob adds no duplicate, and the lines cut short, "JOINED" and "LEFT
                 // main", change nothing.
                 EXPECT_EQ(ChannelMembers(w, "main"), (std::vector<std::string>{"alice", "bob", "dave"}));
                 EXPECT_TRUE(w.state.channels.Contains("dev"));
                 // CHANNELS may list several names in one line, and each becomes a channel.
                 EXPECT_TRUE(w.state.channels.Contains("x"));
                 EXPECT_TRUE(w.state.channels.Contains("y"));
                 // Learning of other channels must not move the user away from the open one.
                 EXPECT_EQ(w.state.currentChannel, "main");
             }},
            {"a second CLIENTS replaces the members",
             {"CLIENTS main carol"},
             [](W& w, LiveLobby&) { EXPECT_EQ(ChannelMembers(w, "main"), std::vector<std::string>{"carol"}); }},
            {"channel chat",
             {"SAID main bob hello  there\tand a tab", "SAIDEX main carol waves", "SAID main bob", "SAIDEX main"},
             [](W& w, LiveLobby&) {
                 const auto& messages = w.state.channels.Find("main")->messages;
                 // Four lines give two messages: a SAID without text and a SAIDEX without a sender
                 // are dropped.
                 ASSERT_EQ(messages.size(), 2u);
                 EXPECT_EQ(messages[0].sender, "bob");
                 // Chat text is taken as the raw rest of the line, so double blanks and TABs
                 // survive.
                 EXPECT_EQ(messages[0].text, "hello  there\tand a tab");
                 EXPECT_FALSE(messages[0].fromServer);
                 // SAIDEX is stored as ordinary text with "* " in front.
                 EXPECT_EQ(messages[1].text, "* waves");
                 ASSERT_EQ(w.chatLog.size(), 2u);
                 EXPECT_EQ(w.chatLog[1].channel, "main");
             }},
            // (In its room it goes to the battle chat too: the battle room tests.)
            {"a battle's channel chat outside its room stays in its channel",
             {"SAID __battle__4 bob !start"},
             [](W& w, LiveLobby&) {
                 // No JOIN for this channel was fed in this session, yet its message is kept under
                 // the channel's own name.
                 EXPECT_EQ(w.state.channels.Find("__battle__4")->messages.back().text, "!start");
                 const springlobby::ChatChannel* battle = w.state.channels.Find("battle");
                 // Both outcomes are right: the "battle" channel may not exist yet, or exist
                 // without messages.
                 EXPECT_TRUE(battle == nullptr || battle->messages.empty());
                 EXPECT_EQ(w.chatLog.size(), 3u);
             }},
            {"a user who leaves the server leaves every channel",
             {"REMOVEUSER carol", "REMOVEUSER nobody"},
             [](W& w, LiveLobby&) {
                 EXPECT_FALSE(w.state.users.Contains("carol"));
                 // The step before left carol as the only member, so removing her empties the
                 // channel. REMOVEUSER for an unknown name is harmless.
                 EXPECT_TRUE(ChannelMembers(w, "main").empty());
                 // carol has left battle 7 as well: bob, the spectator the
                 // server counted, is alone in it.
                 EXPECT_EQ(w.state.battles[0].players, 0);
             }},
        });
}

// Follows one room from joining to leaving. Bob's status 8 gives him rank 8 >> 2 = 2, which the
// room's member entry must show later.
TEST(ServerCommandSessions, BattlesAndTheBattleRoom) {
    LiveLobby lobby;
    lobby.server.AddLoginInfoLine("ADDUSER bob ?? 7 Host 1.0");
    lobby.server.AddLoginInfoLine("ADDUSER carol ?? 8 Quenmar 0.1");
    lobby.server.AddLoginInfoLine("CLIENTSTATUS bob 8");
    ASSERT_TRUE(lobby.LogIn());
    RunSteps(lobby,
        {
            {"a battle opened, updated and closed outside the room",
             {"BATTLEOPENED 8 0 0 erin 1.2.3.4 8452 4 1 0 42 recoil\t2025.01.6\tMap A\tEight\tGame",
              "UPDATEBATTLEINFO 8 2 1 999 Other  Map v2", "UPDATEBATTLEINFO 8 3 0 1"},
             [](W& w, LiveLobby&) {
                 const springlobby::BattleInfo* b = w.state.battles.Find(8);
                 ASSERT_NE(b, nullptr);
                 EXPECT_TRUE(b->passworded);
                 // Still 2 and still locked: the second UPDATEBATTLEINFO, "8 3 0 1", lacks a map
                 // name and is ignored as a whole, not applied in part.
                 EXPECT_EQ(b->spectators, 2);
                 EXPECT_TRUE(b->locked);
                 EXPECT_EQ(b->mapHash, "999");
                 // Unlike chat text, the map name has its double blank reduced to one.
                 EXPECT_EQ(b->map, "Other Map v2");
                 // The server counts two spectators; the lobby knows one
                 // user in it, its founder: no player.
                 EXPECT_EQ(b->players, 0);
                 // -1 stands for being in no room.
                 EXPECT_EQ(w.roomBattleId, -1);
             }},
            {"closing it",
             {"BATTLECLOSED 8", kBattle7},
             [](W& w, LiveLobby&) {
                 EXPECT_FALSE(w.state.battles.Contains(8));
                 ASSERT_EQ(w.battleList.battles.size(), 1u);
                 EXPECT_EQ(w.battleList.battles[0].id, 7);
                 EXPECT_TRUE(w.state.roomMembers.empty());
             }},
            {"the server's join reply, in a real server's order",
             {"JOINBATTLE 7 7654321 __battle__4", "JOIN __battle__4", "JOINED __battle__4 alice",
              "CLIENTS __battle__4 alice bob", "JOINEDBATTLE 7 alice a1b2c3d4", "SETSCRIPTTAGS ",
              "CLIENTBATTLESTATUS alice 0 0", "CLIENTBATTLESTATUS bob 4195330 255", "REQUESTBATTLESTATUS"},
             [](W& w, LiveLobby& lobby) {
                 EXPECT_EQ(w.roomBattleId, 7);
                 EXPECT_EQ(w.activeTab, kTabRoom);
                 EXPECT_EQ(w.focusedField, 9);
                 EXPECT_TRUE(Logged(w, "joined battle room 7"));
                 EXPECT_TRUE(Logged(w, "server-confirmed script password received for battle 7"));
                 EXPECT_EQ(w.settings.last_battle_id, 7);
                 EXPECT_EQ(w.settings.last_script_password, "a1b2c3d4");
                 const springlobby::BattleInfo& b = *w.state.battles.Find(7);
                 // The hash of the JOINBATTLE reply, not the 1234567 that BATTLEOPENED carried.
                 EXPECT_EQ(b.hashCode, "7654321");
                 // The password is the last word of the JOINEDBATTLE that names the local user; it
                 // is kept with the battle and in the settings.
                 EXPECT_EQ(b.scriptPassword, "a1b2c3d4");
                 // The founder is in the room although no JOINEDBATTLE named it.
                 EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"bob", "alice"}));
                 const springlobby::RoomMember& bob = *Member(w, "bob");
                 // Status 4195330 is 4194304 + 1024 + 2: bit 1 is ready, bit 10 marks a player,
                 // and the team and ally bits between them are 0.
                 EXPECT_TRUE(bob.ready);
                 EXPECT_FALSE(bob.spectator);
                 EXPECT_EQ(bob.colour, 255);
                 EXPECT_EQ(bob.rank, 2);
                 // Status 0 lacks bit 10, which makes alice a spectator.
                 EXPECT_TRUE(Member(w, "alice")->spectator);
                 EXPECT_EQ(b.players, 1);
                 // No UPDATEBATTLEINFO was sent for battle 7 here, so inside the room the
                 // spectators are counted from the members' statuses.
                 EXPECT_EQ(b.spectators, 1);
                 // Asked for its status, the window restores "player, not
                 // ready" and takes the first team and ally that bob leaves free.
                 EXPECT_TRUE(w.restoreSavedStatus);
                 // Depends on the order of the lines: bob's status, with team 0 and ally 0, comes
                 // before REQUESTBATTLESTATUS, so 1 is the first free number.
                 EXPECT_EQ(w.team, 1);
                 EXPECT_EQ(w.ally, 1);
                 EXPECT_EQ(lobby.NextSent("MYBATTLESTATUS"),
                           springlobby::BuildMyBattleStatusCommand(false, false, 1, 1, 0, springlobby::kUnsynced));
             }},
            {"the server shows the status the window asked for",
             {"CLIENTBATTLESTATUS alice 4195396 0", "JOINEDBATTLE 7 carol", "CLIENTBATTLESTATUS carol 1024"},
             [](W& w, LiveLobby&) {
                 // The flag stays set after the request is answered and is cleared once the server
                 // shows alice's status as a player.
                 EXPECT_FALSE(w.restoreSavedStatus);
                 EXPECT_FALSE(Member(w, "alice")->spectator);
                 // 4195396 is 4194304 + 1024 + 64 + 4: a player, not ready, with ally 1 in the
                 // bits from 6 and team 1 in the bits from 2.
                 EXPECT_EQ(Member(w, "alice")->team, 1);
                 EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"bob", "alice", "carol"}));
                 const springlobby::RoomMember& carol = *Member(w, "carol");
                 EXPECT_FALSE(carol.spectator);
                 EXPECT_EQ(carol.team, 0);
                 EXPECT_FALSE(carol.ready);
                 // Her first status came without a colour, and -1 marks it as unknown.
                 EXPECT_EQ(carol.colour, -1);
                 // All three members are players now, so no spectator is taken off.
                 EXPECT_EQ(w.state.battles.Find(7)->players, 3);
             }},
            {"script tags: TAB-separated pairs, values with blanks, skills and autobalance",
             {"SETSCRIPTTAGS game/modoptions/maptitle=Two  Words\tgame/players/carol/skill=[25.3]\t"
              "game/hosts/autobalance=Enabled",
              "SETSCRIPTTAGS game/players/bob/skill=~(12,] noequals game/modoptions/x=1"},
             [](W& w, LiveLobby&) {
                 const auto& tags = w.state.battles.Find(7)->scriptTags;
                 // A line containing a TAB is split at TABs only, so blanks stay in the value. The
                 // second line has none and is split at blanks.
                 EXPECT_EQ(tags.at("game/modoptions/maptitle"), "Two  Words");
                 EXPECT_EQ(tags.at("game/modoptions/x"), "1");
                 // A piece without "=" is skipped, and the pairs after it are still read.
                 EXPECT_EQ(tags.count("noequals"), 0u);
                 EXPECT_DOUBLE_EQ(Member(w, "carol")->skill, 25.3);
                 // The skill is stored in the user's battle status as well as in the room member,
                 // and both have to agree.
                 EXPECT_DOUBLE_EQ(w.userBattleStatuses.at("carol").skill, 25.3);
                 // The signs around the number are ignored: "~(12,]" gives 12.
                 EXPECT_DOUBLE_EQ(Member(w, "bob")->skill, 12);
                 EXPECT_TRUE(w.autobalanceOn);
                 EXPECT_EQ(w.battleList.battles[0].scriptTags.at("game/modoptions/maptitle"), "Two  Words");
             }},
            {"autobalance values",
             {"SETSCRIPTTAGS game/autobalancer=2"},
             [](W& w, LiveLobby&) { EXPECT_TRUE(w.autobalanceOn); }},
            {"autobalance off",
             {"SETSCRIPTTAGS game/autobalance=Off"},
             [](W& w, LiveLobby&) { EXPECT_FALSE(w.autobalanceOn); }},
            {"a later status keeps the skill and colour",
             {"CLIENTBATTLESTATUS bob 4195334"},
             [](W& w, LiveLobby&) {
                 // 4195334 is bob's earlier 4195330 + 4, which raises only the team, from 0 to 1.
                 EXPECT_EQ(Member(w, "bob")->team, 1);
                 // A status without a colour keeps a known one; -1 is only for a member who never
                 // had any.
                 EXPECT_EQ(Member(w, "bob")->colour, 255);
                 EXPECT_DOUBLE_EQ(Member(w, "bob")->skill, 12);
             }},
            {"start boxes",
             {"ADDSTARTRECT 0 -10 0 250 200", "ADDSTARTRECT 1 1 2 3 4", "ADDSTARTRECT 1 5 6 7 8",
              "ADDSTARTRECT 2 0 0 x 5", "ADDSTARTRECT 3 0 0 5"},
             [](W& w, LiveLobby&) {
                 // Two boxes from five lines: the second line for ally 1 replaces the first, and
                 // the lines with "x" or a missing number add nothing.
                 ASSERT_EQ(w.startRects.size(), 2u);
                 // Coordinates are limited to 0..200: the line's -10 becomes 0 and its 250 becomes
                 // 200.
                 EXPECT_EQ(w.startRects[0].left, 0);
                 EXPECT_EQ(w.startRects[0].right, 200);
                 EXPECT_EQ(w.startRects[1].ally, 1);
                 EXPECT_EQ(w.startRects[1].left, 5);
             }},
            {"removing a start box",
             {"REMOVESTARTRECT 0", "REMOVESTARTRECT x"},
             [](W& w, LiveLobby&) {
                 ASSERT_EQ(w.startRects.size(), 1u);
                 EXPECT_EQ(w.startRects[0].ally, 1);
             }},
            {"forced numbers for the local user only",
             {"FORCETEAMNO 3", "FORCETEAMNO carol 5", "FORCEALLYNO alice 2", "FORCEALLYNO bob 9", "FORCETEAMNO x",
              "FORCEALLYNO -4"},
             [](W& w, LiveLobby& lobby) {
                 // A forced number applies without a name or with alice's. Those for carol and
                 // bob, the "x" and the -4 leave team and ally alone.
                 EXPECT_EQ(w.team, 3);
                 EXPECT_EQ(w.ally, 2);
                 EXPECT_EQ(Member(w, "alice")->team, 3);
                 EXPECT_EQ(Member(w, "alice")->ally, 2);
                 // The log counts from 1, so team 3 is shown as 4 and ally 2 as 3.
                 EXPECT_TRUE(Logged(w, "local team forced to 4"));
                 EXPECT_TRUE(Logged(w, "local ally team forced to 3"));
                 // Each accepted force is answered at once with a full status: this first one
                 // still has ally 1, and the next has both new numbers.
                 EXPECT_EQ(lobby.NextSent("MYBATTLESTATUS"),
                           springlobby::BuildMyBattleStatusCommand(false, false, 3, 1, 0, springlobby::kUnsynced));
                 EXPECT_EQ(lobby.NextSent("MYBATTLESTATUS"),
                           springlobby::BuildMyBattleStatusCommand(false, false, 3, 2, 0, springlobby::kUnsynced));
             }},
            {"a room member leaves the server",
             {"REMOVEUSER carol"},
             [](W& w, LiveLobby&) {
                 // No LEFTBATTLE is sent for carol: REMOVEUSER alone has to take her out of the
                 // room, the user-to-battle map and the player count.
                 EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"bob", "alice"}));
                 EXPECT_EQ(w.userBattles.Find("carol"), nullptr);
                 EXPECT_EQ(w.state.battles.Find(7)->players, 2);
             }},
            {"another member leaves the battle",
             {"JOINEDBATTLE 7 dave", "LEFTBATTLE 7 dave"},
             [](W& w, LiveLobby&) {
                 EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"bob", "alice"}));
                 // The notice goes to the chat log and to the "battle" channel, and the member
                 // list ends as it was before dave came.
                 EXPECT_EQ(w.chatLog.back().text, "dave left the room");
                 EXPECT_EQ(w.chatLog.back().sender, "system");
                 EXPECT_EQ(w.state.channels.Find("battle")->messages.back().text, "dave left the room");
             }},
            {"the founder rehosts the room's battle",
             {"BATTLEOPENED 9 0 0 bob 10.0.0.7 8452 8 0 0 1 recoil\t2025.01.6\tMap B\tNine\tGame"},
             [](W& w, LiveLobby&) {
                 // No BATTLECLOSED came for 7. A new battle by the room's founder replaces the old
                 // one, and the room moves along with its members.
                 EXPECT_FALSE(w.state.battles.Contains(7));
                 EXPECT_EQ(w.roomBattleId, 9);
                 EXPECT_TRUE(Logged(w, "battle rehost detected for bob: switched room to battle 9"));
                 EXPECT_EQ(w.chatLog.back().text, "battle rehosted by bob");
                 EXPECT_EQ(RoomMemberNames(w), (std::vector<std::string>{"bob", "alice"}));
                 // Start boxes belong to the old battle and must not carry over to the new one.
                 EXPECT_TRUE(w.startRects.empty());
                 EXPECT_EQ(w.state.battles.Find(9)->players, 2);
             }},
            {"a founder whose name normalises like bob's hosts another battle",
             {"BATTLEOPENED 10 0 0 [b]ob 10.0.0.8 8452 8 0 0 1 recoil\t2025.01.6\tMap C\tTen\tGame"},
             [](W& w, LiveLobby&) {
                 // A rehost is recognised by the founder's exact name; matching normalised names
                 // would close bob's battle and move the room to 10.
                 EXPECT_TRUE(w.state.battles.Contains(9));
                 EXPECT_TRUE(w.state.battles.Contains(10));
                 EXPECT_EQ(w.roomBattleId, 9);
             }},
            {"the local user leaves the room",
             {"LEFTBATTLE 9 alice"},
             [](W& w, LiveLobby&) {
                 EXPECT_EQ(w.roomBattleId, -1);
                 EXPECT_EQ(w.activeTab, kTabBattles);
                 EXPECT_TRUE(w.state.roomMembers.empty());
                 // Only the room is cleared. The battle stays listed with bob as its one player.
                 EXPECT_EQ(w.state.battles.Find(9)->players, 1);
             }},
            {"a join refused",
             {"JOINBATTLEFAILED Battle is locked", "JOINBATTLEFAILED"},
             [](W& w, LiveLobby&) {
                 EXPECT_TRUE(Logged(w, "join battle failed: Battle is locked"));
                 // A refusal without a reason is still logged, with nothing after the colon.
                 EXPECT_TRUE(Logged(w, "join battle failed: "));
                 EXPECT_EQ(w.roomBattleId, -1);
                 EXPECT_FALSE(w.restoreSavedStatus);
             }},
            {"a refusal of the login",
             {"DENIED Bad password", "DENIED"},
             [](W& w, LiveLobby&) {
                 EXPECT_FALSE(w.state.loggedIn);
                 EXPECT_TRUE(Logged(w, "login/confirmation denied: Bad password"));
                 // DENIED without a reason gets a default text instead.
                 EXPECT_TRUE(Logged(w, "login/confirmation denied: server denied request"));
             }},
        });
}

// Fills users, battles, statuses, a channel and the room, drops the connection from the server's
// side, and checks that a second login starts from the new server data alone.
TEST(ServerCommandSessions, ANewLoginLeavesNoGhostsOfThePreviousOne) {
    LiveLobby lobby;
    ASSERT_TRUE(lobby.LogIn());
    W& w = lobby.window;
    ASSERT_TRUE(lobby.Feed({"ADDUSER bob", "ADDUSER carol", kBattle7, "JOINEDBATTLE 7 carol",
                            "CLIENTBATTLESTATUS carol 1024", "JOINED main carol", "JOINBATTLE 7 0"}));
    ASSERT_EQ(w.roomBattleId, 7);
    // Bob, alice and carol: carol joined the battle before the local user did, so the room takes
    // her from what was already known of the battle.
    ASSERT_EQ(w.state.roomMembers.size(), 3u);
    lobby.server.CloseClient();
    // The window learns of the closed socket only through its event pump; logging in again before
    // that would not test a lost session.
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return !w.state.connected; }));
    EXPECT_TRUE(Logged(w, "room state is stale; will rejoin room 7 after relogin"));
    // The console keeps its lines across logins, so the search for ACCEPTED starts here and cannot
    // match the first login's line.
    const std::size_t before = w.state.console.size();
    ASSERT_TRUE(lobby.LogIn());
    EXPECT_NE(lobbytest::LogSince(w, before).find("< ACCEPTED alice"), std::string::npos);
    std::vector<std::string> users;
    for (const springlobby::LobbyUser& u : w.state.users) users.push_back(u.name);
    EXPECT_EQ(users, (std::vector<std::string>{"ChanServ", "alice"}));
    EXPECT_TRUE(w.state.battles.empty());
    EXPECT_TRUE(w.userBattles.empty());
    EXPECT_TRUE(w.userBattleStatuses.empty());
    EXPECT_TRUE(w.state.roomMembers.empty());
    // bob's battle is not in the new login's list: the room waits for it to
    // reopen (the restarts: LostSession), and no battle that may have its
    // number now is joined.
    EXPECT_TRUE(Logged(w, "battle 7 of bob is not open yet: waiting up to 120 s for it to reopen"));
    // Waiting for the battle is not the end of the room, so no end notice may appear yet.
    EXPECT_EQ(w.roomEndNotice, "");
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_TRUE(w.rejoinAwaitingBattle);
    // An empty result means that no such line came within the 500 ms, which this check waits out
    // in full when it passes.
    EXPECT_EQ(lobby.NextSent("JOINBATTLE", std::chrono::milliseconds(500)), "");
    // Carol had joined main in the lost session and must not reappear in it.
    EXPECT_EQ(ChannelMembers(w, "main"), std::vector<std::string>{"alice"});
}

}  // namespace
